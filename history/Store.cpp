#include "history/Store.h"

namespace orvanedec::history {

PassRecorder::PassRecorder(Database& db)
    : db_(db)
{
}
StoreResult PassRecorder::record(const PassFrames&)
{
    return {};
}
StoreResult StoreImportedFrames(Database&, const QList<FrameRecord>&, const QString&)
{
    return {};
}

} // namespace orvanedec::history
