// SPDX-License-Identifier: GPL-3.0-or-later
// File ▸ Open recording… and Listen… on the main window; loads the receive
// window's module on first use.
#pragma once

#include <QLibrary>
#include <QObject>
#include <QString>

namespace orvanedec {

class Form1;
class ReceiverModule;

class ReceiverMenu : public QObject {
    Q_OBJECT
public:
    // The module is looked for in moduleDirectory; empty: beside the program,
    // or where it is installed, looked up on first use.
    ReceiverMenu(Form1& form, const QString& moduleDirectory);
    ~ReceiverMenu() override;

    // Loads the module and builds the window the first time; null (with a
    // message in the main window) when the module cannot be loaded.
    ReceiverModule* module();

private:
    Form1& form_;
    QString moduleDirectory_;
    QLibrary library_;
    ReceiverModule* module_ = nullptr; // a child window of form_, owned through Qt
};

// Adds the entries to form; the program calls this once at start-up.
ReceiverMenu* AttachReceiver(Form1& form, const QString& moduleDirectory = {});

} // namespace orvanedec
