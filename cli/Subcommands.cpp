// SPDX-License-Identifier: GPL-3.0-or-later
// The table of subcommands; each lives in a file of its own.
#include "cli/Subcommands.h"

#include "cli/HistoryCommands.h"

namespace orvanedec::cli {

int DecodeAudio(const QStringList& arguments); // DecodeAudio.cpp

const QList<Subcommand>& Subcommands()
{
    static const QList<Subcommand> table {
        { "decode-audio", "Decode the beacon's frames from a recording", &DecodeAudio },
        { "import", "Import earlier paste logs and all-data reports into the history", RunImport },
        { "export", "Write stored frames as CSV or JSON", RunExport },
        { "decode-text", "Decode a paste file, store its frames and print their readings", RunDecodeText },
        { "share", "Send the frames queued for the telemetry servers now", RunShare },
    };
    return table;
}

} // namespace orvanedec::cli
