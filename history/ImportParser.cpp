#include "history/Import.h"

namespace orvanedec::history {

ParsedFile ParseImportFile(const QByteArray&, const QString&, const QDateTime&)
{
    return {};
}

} // namespace orvanedec::history
