// SPDX-License-Identifier: GPL-3.0-or-later
// A main window with the history attached, writing into a temporary folder
// and keeping its database and settings there too.
#pragma once

#include "WindowTestSupport.h"
#include "history/Queries.h"
#include "ui/history/HistoryFeature.h"
#include "ui/history/HistoryRecorder.h"

#include <QPushButton>
#include <QSettings>
#include <QTimeZone>

namespace orvanedec::test {

inline QDateTime Utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// A paste that came from a recording: frames one minute apart from start.
inline PasteOrigin Recording(const char* source, const char* startIso, int frames)
{
    PasteOrigin origin;
    origin.source = QString::fromLatin1(source);
    origin.startUtc = Utc(startIso);
    for (int i = 0; i < frames; ++i)
        origin.frameOffsets << 60.0 * i;
    return origin;
}

// Lines of frames first to first + n - 1, as a paste.
inline QString FramesText(int first, int n)
{
    std::vector<std::string> lines;
    for (int i = first; i < first + n; ++i)
        lines.push_back(CwLine(FrameFields(i)));
    return JoinLines(lines);
}

class HistoryTest : public MainWindowTest {
protected:
    QString databasePath() const { return dir.filePath("history.sqlite"); }

    QSettings settings { dir.filePath("settings.ini"), QSettings::IniFormat };
    HistoryFeature* feature = AttachHistory(form, { databasePath(), &settings, &toolkit });

    history::Database& db()
    {
        history::Database* open = feature->recorder().database();
        EXPECT_NE(open, nullptr) << feature->recorder().trouble().toStdString();
        return *open;
    }

    qint64 storedRows(const history::RowFilter& filter = {}) { return history::CountRows(db(), filter); }

    QList<history::StoredFrame> storedFrames(const history::RowFilter& filter = {})
    {
        return history::QueryRows(db(), filter, 1000).rows;
    }
};

} // namespace orvanedec::test
