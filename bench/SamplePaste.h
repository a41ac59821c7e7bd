// SPDX-License-Identifier: GPL-3.0-or-later
// Beacon text that looks like a real pass: frames that drift slowly.
#pragma once

#include <QString>
#include <QStringList>

namespace orvanedec::bench {

inline QString SampleFrame(int n)
{
    // Header groups, then the eleven analog channels, then the status groups.
    const int channels[11] = { 0xC4 - n % 7, 0x5E + n % 5, 0x80 + n % 3, 0xF2 - n % 4, 0x8E + n % 2, 0x9C - n % 6,
        0x98 + n % 4, 0x93 + n % 3, 0x9B - n % 5, 0x96 + n % 2, 0x8A + n % 3 };
    QString line = QStringLiteral("HI HI 4F 52 56 41 4E 45 20 31 %1 3C 01 7E").arg(n % 256, 2, 16, QChar(u'0'));
    for (int value : channels)
        line += QStringLiteral(" %1").arg(value, 2, 16, QChar(u'0'));
    line += QStringLiteral(" 14 02");
    return line.toUpper();
}

inline QString SamplePaste(int frames, int first = 0)
{
    QStringList lines;
    for (int n = first; n < first + frames; ++n)
        lines << SampleFrame(n);
    return lines.join(u'\n');
}

} // namespace orvanedec::bench
