// SPDX-License-Identifier: GPL-3.0-or-later
// Failure messages show Qt texts as text, with their line breaks visible.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Escapes CR and LF and passes other bytes on as they are; strings go through here as UTF-8, list
// items through the string overload. GoogleTest finds these by argument-dependent lookup, hence
// the global namespace, where the Qt types live.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"';
    for (char ch : bytes) {
        if (ch == '\r')
            *os << "\\r";
        else if (ch == '\n')
            *os << "\\n";
        else
            *os << ch;
    }
    *os << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    PrintTo(text.toUtf8(), os);
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}
