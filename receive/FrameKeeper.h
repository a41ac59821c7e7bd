// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the receiver's frames in the history as they are decoded: each
// recording or listening is one pass, each frame at its start's UTC time,
// cut-off frames marked partial. Opens the database on first use.
#pragma once

#include "cw/StreamDecoder.h"
#include "history/Database.h"
#include "history/Store.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace orvanedec::receive {

class FrameKeeper {
public:
    explicit FrameKeeper(QString databasePath = history::DefaultDatabasePath());
    ~FrameKeeper();

    // A new pass: source is the file's name or the input's; start is when the
    // audio's first sample was captured (invalid: unknown, then the frames are
    // kept at the time they are decoded, marked estimated).
    void begin(const QString& source, const QDateTime& startUtc, bool estimated = false);
    // The start known better after begin(): the frames that follow are timed from it.
    void setStart(const QDateTime& startUtc);

    struct Outcome {
        bool stored = false; // the frame is in the history (new or seen again)
        QString message; // what the user should know: trouble, or a damaged file moved aside
    };
    Outcome add(const cw::DecodedFrame& frame);

    int whole() const { return whole_; }
    int partial() const { return partial_; }
    // The open database after the first add(); null when it cannot be used.
    history::Database* database() { return db_.get(); }
    const QString& path() const { return path_; }

private:
    bool open(QString* message);

    QString path_;
    std::unique_ptr<history::Database> db_;
    std::unique_ptr<history::PassRecorder> passes_;
    history::PassFrames pass_;
    quint64 passNumber_ = 0;
    double shift_ = 0.0; // seconds from the pass's start to the one frames are timed from now
    int whole_ = 0;
    int partial_ = 0;
    bool told_ = false; // the current trouble was said; said again only after a success
};

// "History is not being kept: " and why.
QString NotKeptMessage(const QString& trouble);

} // namespace orvanedec::receive
