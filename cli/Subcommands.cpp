// The table of subcommands; each lives in a file of its own.
#include "cli/Subcommands.h"

namespace orvanedec::cli {

int DecodeAudio(const QStringList& arguments); // DecodeAudio.cpp

const QList<Subcommand>& Subcommands()
{
    static const QList<Subcommand> table {
        { "decode-audio", "decode the beacon's frames from a recording", &DecodeAudio },
    };
    return table;
}

} // namespace orvanedec::cli
