// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a file to import: the first line is its name, the rest
// its content. Whatever comes in, the parser either names the file in an
// error or gives frames whose fields and values agree.
#include "FuzzCheck.h"
#include "history/Import.h"
#include "history/Stamps.h"
#include "report/ShownText.h"

#include "core/Channels.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using orvanedec::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace orvanedec;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype end = input.indexOf('\n');
    const QString name = QString::fromUtf8(end < 0 ? input : input.left(end)).left(200);
    const QByteArray content = end < 0 ? QByteArray() : input.mid(end + 1);
    const QDateTime modified(QDate(2009, 11, 1), QTime(12, 30, 6), Qt::LocalTime);

    const history::ParsedFile parsed = history::ParseImportFile(content, name, modified);
    check(parsed.error.isEmpty() != parsed.frames.isEmpty());
    check(parsed.frames.size() <= FrameTable::MaxFrames || parsed.kind == history::ImportKind::Report);
    for (const history::FrameRecord& frame : parsed.frames) {
        check(frame.receivedUtc.isValid());
        // The source is the file's name as messages show it: control characters escaped.
        check(frame.source == EscapeControls(QFileInfo(name).fileName()));
        for (int c = 0; c < history::ChannelCount; ++c) {
            const auto i = static_cast<std::size_t>(c);
            check(std::isfinite(frame.values[i]));
            if (!frame.raw[i].isEmpty())
                check(frame.values[i] == ChannelValue(c, frame.raw[i].toStdString()));
        }
    }
    if (const auto stamped = history::ParseStampedName(name))
        check(history::ResolveStamp(*stamped, modified).has_value());
    return 0;
}
