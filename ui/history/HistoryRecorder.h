// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps every decode of the main window in the history: opens the database
// on first use, stores each decode as part of its pass, and says once in the
// main window's status field when history is not being kept and why.
#pragma once

#include "history/Database.h"
#include "history/Store.h"
#include "ui/main/AcceptedFrames.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvanedec {

class Form1;

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    HistoryRecorder(Form1& form, QString databasePath, QObject* parent = nullptr);
    ~HistoryRecorder() override;

    // The open database, opened now if this is its first use; nothing when it
    // cannot be used (trouble() says why).
    history::Database* database();
    const QString& trouble() const { return trouble_; }
    // "History is not being kept: " and the trouble.
    QString notKeptMessage() const;

    void record(const AcceptedFrames& frames);

    static history::PassFrames PassOf(const AcceptedFrames& frames);

signals:
    // Frames were stored, raised, changed or removed.
    void stored();

private:
    void tell(const QString& problem);

    Form1& form_;
    QString path_;
    std::unique_ptr<history::Database> db_;
    std::unique_ptr<history::PassRecorder> passes_;
    bool opened_ = false;
    QString trouble_;
    bool told_ = false; // the current trouble was shown; said again only after a success
};

} // namespace orvanedec
