// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows ask of the desktop: message boxes, the beep, the end of
// the program and starting other programs. Tests install their own to record it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace orvanedec {

inline const QString MessageCaption = QStringLiteral("orvanedec");

class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Modal, the given text, one OK button, no icon, caption "orvanedec".
    virtual void messageBox(QWidget* parent, const QString& text);
    virtual void beep();
    // Ends the program at once, whatever windows are open.
    virtual void endProgram();
    // Opens a web page or mail address with the desktop's default handler.
    virtual bool openUrl(const QUrl& url);
    // Starts a program from an argument list (never through a shell).
    virtual bool startProgram(const QString& program, const QStringList& arguments, bool maximized);
    // Whether a program exists at a fixed path.
    virtual bool programExists(const QString& path);

    static Toolkit& standard();
};

} // namespace orvanedec
