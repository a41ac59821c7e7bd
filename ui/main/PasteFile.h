// SPDX-License-Identifier: GPL-3.0-or-later
// A saved paste opened from the command line, and Save all run for a script.
#pragma once

#include "ui/toolkit/Toolkit.h"

#include <QString>

namespace orvanedec {

class Form1;

// Reads a saved paste (a paste log, or any text file of beacon lines) and puts
// it into the CW box as if the user had pasted it. Reading back a paste log
// gives the text it was written from, so its new log equals the old one.
// False, with error set, when the file cannot be read.
bool OpenPasteFile(Form1& form, const QString& path, QString* error);

// For a run without a user: message boxes go to standard error instead of
// waiting for a click.
class ConsoleToolkit : public Toolkit {
public:
    void messageBox(QWidget* parent, const QString& text) override;
    void beep() override { }
};

// Opens path, presses Save all, and prints the status line to standard
// output: 0 when the report was saved, 1 when not.
int SaveAllFromFile(Form1& form, const QString& path);

} // namespace orvanedec
