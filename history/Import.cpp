#include "history/Import.h"

namespace orvanedec::history {

ImportSummary ImportFiles(Database&, const QStringList&, const ImportProgress&)
{
    return {};
}

} // namespace orvanedec::history
