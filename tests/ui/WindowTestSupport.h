// SPDX-License-Identifier: GPL-3.0-or-later
// A main window writing into a temporary folder, and what the window tests read back.
#pragma once

#include "FakeToolkit.h"
#include "support/CwLines.h"
#include "support/QtPrinters.h"
#include "ui/main/Form1.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orvanedec::test {

// The lines as the text box holds them: LF between lines, none after the last.
inline QString JoinLines(const std::vector<std::string>& lines)
{
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += QString::fromStdString(lines[i]);
    }
    return text;
}

// Readings of GoodLines frames 1, 2 and 3 (fields 00..0A, 03..0D and 06..10).
inline const QStringList Frame1Readings
    = { ".0", "1980.4", ".2", ".1", ".4", "-65.6", "79.6", "79.2", "78.8", "78.4", "78.0" };
inline const QStringList Frame2Readings
    = { "29.4", "1921.6", ".5", ".3", ".7", "-46.1", "78.4", "78.0", "77.6", "77.2", "76.8" };
inline const QStringList Frame3Readings
    = { "58.8", "1862.8", ".9", ".4", "1.0", "-26.6", "77.2", "76.8", "76.4", "76.1", "75.7" };

// A listing or report line: the name padded to 21 columns, the reading
// right-justified in six, then the unit.
inline QStringList ChannelLines(const QStringList& readings)
{
    static const char* const names[]
        = { "Solar Current", "Battery Current", "Battery Voltage", "Middle Voltage", "Bus Voltage", "DUD Tx Power",
              "Structure1 Temp", "Structure2 Temp", "Structure3 Temp", "Structure4 Temp", "Battery Cell Temp" };
    static const char* const units[] = { "mA", "mA", "V", "V", "V", "mW", "C", "C", "C", "C", "C" };
    QStringList lines;
    for (int c = 0; c < FrameTable::ChannelCount; ++c)
        lines << QString::fromLatin1(names[c]).leftJustified(21) + readings.value(c).rightJustified(6)
                + QStringLiteral(" [%1]").arg(QLatin1String(units[c]));
    return lines;
}

// The eleven value fields of the main window, channel 0 first.
inline QStringList Readings(const Form1& form)
{
    QStringList out;
    for (const QLineEdit* field : form.valueFields)
        out << field->text();
    return out;
}

inline void ClickArrow(QAbstractSlider* bar)
{
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

// Processes events until window is the application's active window. Not
// QTest::qWaitForWindowActive: it counts a window as active while its
// transient parent is, so for the list and about windows it returns before
// their own activation has arrived.
inline bool WaitUntilActive(QWidget* window)
{
    return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

// The pixels a bar covers: a hidden bar covers none.
inline int BarPixels(const QLabel* bar)
{
    return bar->isHidden() ? 0 : bar->width();
}

// Every printable ASCII character takes the same width, so columns line up.
// QFontInfo::fixedPitch() is no test of that: it says false for IPA Gothic,
// whose Latin half is fixed but whose full-width half is twice as wide.
inline bool HasFixedPitchAscii(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(u'0');
    for (char16_t c = u' '; c <= u'~'; ++c)
        if (metrics.horizontalAdvance(QChar(c)) != width)
            return false;
    return width > 0;
}

// Remembers the files of a folder, so a test can ask which ones a step added.
class FolderWatch {
public:
    explicit FolderWatch(QString path)
        : path_(std::move(path))
    {
    }

    QStringList all() const { return QDir(path_).entryList(QDir::Files, QDir::Name); }

    QStringList added()
    {
        QStringList fresh;
        for (const QString& name : all())
            if (!seen_.contains(name)) {
                fresh << name;
                seen_.insert(name);
            }
        return fresh;
    }

    QByteArray bytes(const QString& name) const
    {
        QFile file(QDir(path_).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private:
    QString path_;
    QSet<QString> seen_;
};

// An output folder base/parent/out, and two ways to make it unwritable that
// stop root as well (chmod does not).
inline QString OutputFolder(const QTemporaryDir& base)
{
    const QString path = base.filePath("parent/out");
    QDir().mkpath(path);
    return path;
}

struct FolderBreak {
    const char* name;
    void (*apply)(const QTemporaryDir& base);
};

inline const FolderBreak FolderBreaks[] = {
    { "folder removed", [](const QTemporaryDir& base) { QDir(base.filePath("parent/out")).removeRecursively(); } },
    { "path through a file",
        [](const QTemporaryDir& base) {
            QDir(base.filePath("parent")).removeRecursively();
            QFile file(base.filePath("parent"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        } },
};

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeToolkit toolkit;
    Form1 form { dir.path(), toolkit };
    FolderWatch folder { dir.path() };

    void paste(const std::vector<std::string>& lines) { form.cwText->setPlainText(JoinLines(lines)); }

    QStringList readings() const { return Readings(form); }

    std::array<QLabel*, FrameTable::ChannelCount> bars() const { return form.bars; }

    std::vector<int> barPixels() const
    {
        std::vector<int> out;
        for (const QLabel* bar : bars())
            out.push_back(BarPixels(bar));
        return out;
    }
};

} // namespace orvanedec::test
