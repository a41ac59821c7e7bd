// SPDX-License-Identifier: GPL-3.0-or-later
// Records what the windows ask of the desktop instead of doing it.
#pragma once

#include "ui/toolkit/Toolkit.h"

#include <QStringList>
#include <QUrl>

#include <vector>

namespace orvanedec::test {

// Notes each request in a public list or counter, or answers it from fields that the test sets
// beforehand. Tests may also reset these fields between rounds.
class FakeToolkit : public Toolkit {
public:
    void messageBox(QWidget*, const QString& text) override { messages << text; }
    void beep() override { ++beeps; }
    // Returns to the caller, so a test can go on after an exit and count another.
    void endProgram() override { ++ends; }
    bool openUrl(const QUrl& url) override
    {
        urls.push_back(url);
        return urlsOpen;
    }
    bool startProgram(const QString& program, const QStringList& arguments, bool maximized) override
    {
        started.push_back({ program, arguments, maximized });
        return programsStart;
    }
    bool programExists(const QString& path) override { return existingPrograms.contains(path); }

    struct Start {
        QString program;
        QStringList arguments;
        bool maximized;
    };

    QStringList messages;
    int beeps = 0;
    int ends = 0;
    std::vector<QUrl> urls;
    std::vector<Start> started;
    // Empty at first, so programExists() finds nothing until a test adds paths.
    QStringList existingPrograms;
    // The answer openUrl() gives; the address is recorded either way.
    bool urlsOpen = true;
    bool programsStart = true;
};

} // namespace orvanedec::test
