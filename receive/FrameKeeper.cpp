// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/FrameKeeper.h"

namespace orvanedec::receive {

// Gathers decoded frames into one growing pass and hands all of it to the history store at each
// add(). begin() starts the pass afresh, and setStart() changes the time base of the frames that
// follow. Frames that could not be stored stay in the pass, so a later add() offers them again
// until the next begin().
QString NotKeptMessage(const QString& trouble)
{
    return QStringLiteral("History is not being kept: %1").arg(trouble);
}

FrameKeeper::FrameKeeper(QString databasePath)
    : path_(std::move(databasePath))
{
}

FrameKeeper::~FrameKeeper() = default;

// The database and told_ outlast the pass, so a trouble already said is not repeated for the next
// one.
void FrameKeeper::begin(const QString& source, const QDateTime& startUtc, bool estimated)
{
    pass_ = {};
    // A number of its own per pass: the store then starts a pass for it.
    pass_.pass = ++passNumber_;
    pass_.source = source;
    pass_.startUtc = startUtc.toUTC();
    pass_.estimatedTime = estimated || !startUtc.isValid();
    shift_ = 0.0;
    whole_ = 0;
    partial_ = 0;
}

void FrameKeeper::setStart(const QDateTime& startUtc)
{
    if (!startUtc.isValid())
        return;
    // The frames stored so far keep their times; the pass keeps its start.
    if (pass_.lines.isEmpty() || !pass_.startUtc.isValid()) {
        // No frame has been timed from the old start yet, or it was unknown, so the pass can
        // simply take the new one.
        pass_.startUtc = startUtc.toUTC();
        pass_.estimatedTime = false;
        shift_ = 0.0;
        return;
    }
    // Offsets stay relative to the pass's own start: with a pass from 12:00:00 and a new start of
    // 12:10:00 the shift is 600, and a frame at 5 s is kept at 605.
    shift_ = static_cast<double>(pass_.startUtc.msecsTo(startUtc)) / 1000.0;
}

bool FrameKeeper::open(QString* message)
{
    if (db_)
        return true;
    auto db = std::make_unique<history::Database>();
    const history::Status status = db->open(path_);
    if (!status.ok()) {
        *message = status.message;
        return false;
    }
    if (!status.movedAside.isEmpty())
        *message = status.message;
    // Set only after a successful open, so a failed one is tried again at the next add().
    db_ = std::move(db);
    passes_ = std::make_unique<history::PassRecorder>(*db_);
    return true;
}

FrameKeeper::Outcome FrameKeeper::add(const cw::DecodedFrame& frame)
{
    Outcome outcome;
    (frame.partial ? partial_ : whole_) += 1;
    // Lines, offsets and partial flags are parallel lists: each frame must append one entry to all
    // three.
    pass_.lines << QString::fromStdString(frame.text).remove(u' ');
    pass_.frameOffsets << frame.start + shift_;
    pass_.partial << frame.partial;
    pass_.decodedUtc = QDateTime::currentDateTimeUtc();
    QString trouble;
    if (!open(&trouble)) {
        if (!told_)
            outcome.message = NotKeptMessage(trouble);
        told_ = true;
        return outcome;
    }
    // The whole pass each time: the store adds what is new and leaves the rest.
    const history::StoreResult result = passes_->record(pass_);
    if (!result.status.ok()) {
        if (!told_)
            outcome.message = NotKeptMessage(result.status.message);
        told_ = true;
        return outcome;
    }
    told_ = false;
    // Here trouble is no failure: open() succeeded but moved a file aside.
    if (!trouble.isEmpty())
        outcome.message = trouble;
    else if (!result.status.movedAside.isEmpty())
        outcome.message = result.status.message;
    outcome.stored = result.inserted + result.raised + result.updated > 0;
    return outcome;
}

} // namespace orvanedec::receive
