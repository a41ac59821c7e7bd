// The table of subcommands; each lives in a file of its own.
#include "cli/Subcommands.h"

namespace orvanedec::cli {

const QList<Subcommand>& Subcommands()
{
    static const QList<Subcommand> table {};
    return table;
}

} // namespace orvanedec::cli
