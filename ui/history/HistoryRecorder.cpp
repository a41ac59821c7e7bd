// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/history/HistoryRecorder.h"

#include "ui/main/Form1.h"

namespace orvanedec {

namespace {

const QString NotKept = QStringLiteral("History is not being kept: %1");

} // namespace

HistoryRecorder::HistoryRecorder(Form1& form, QString databasePath, QObject* parent)
    : QObject(parent)
    , form_(form)
    , path_(std::move(databasePath))
{
    connect(&form_, &Form1::framesAccepted, this, &HistoryRecorder::record);
}

HistoryRecorder::~HistoryRecorder() = default;

history::Database* HistoryRecorder::database()
{
    if (!opened_) {
        opened_ = true;
        auto db = std::make_unique<history::Database>();
        const history::Status status = db->open(path_);
        if (!status.ok()) {
            tell(status.message);
            return nullptr;
        }
        if (!status.movedAside.isEmpty())
            form_.showStatus(status.message);
        db_ = std::move(db);
        passes_ = std::make_unique<history::PassRecorder>(*db_);
    }
    return db_.get();
}

history::PassFrames HistoryRecorder::PassOf(const AcceptedFrames& frames)
{
    history::PassFrames pass;
    pass.pass = frames.pass;
    pass.newPass = frames.newPass;
    pass.source = frames.origin.source;
    pass.startUtc = frames.origin.startUtc;
    pass.frameOffsets = frames.origin.frameOffsets;
    pass.estimatedTime = frames.origin.estimatedTime;
    pass.decodedUtc = frames.decodedUtc;
    pass.lines = frames.lines;
    return pass;
}

void HistoryRecorder::record(const AcceptedFrames& frames)
{
    // A decode without frames before anything was stored has nothing to say;
    // the database stays closed until there is.
    if (!opened_ && frames.lines.isEmpty())
        return;
    // An edit of such a paste afterwards is stored as any edit is.
    if (frames.newPass && frames.origin.alreadyKept)
        return;
    if (!database())
        return;
    const history::StoreResult result = passes_->record(PassOf(frames));
    if (!result.status.ok()) {
        tell(result.status.message);
        return;
    }
    told_ = false;
    // A damaged file found by this store was moved aside and the decode stored in a new one.
    if (!result.status.movedAside.isEmpty())
        form_.showStatus(result.status.message);
    if (result.inserted + result.raised + result.updated + result.removed > 0)
        emit stored();
}

QString HistoryRecorder::notKeptMessage() const
{
    return NotKept.arg(trouble_);
}

void HistoryRecorder::tell(const QString& problem)
{
    trouble_ = problem;
    if (told_)
        return;
    told_ = true;
    form_.showStatus(notKeptMessage());
}

} // namespace orvanedec
