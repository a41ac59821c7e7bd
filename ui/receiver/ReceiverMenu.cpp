// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverMenu.h"

#include "ui/main/Form1.h"
#include "ui/receiver/ReceiverModule.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <algorithm>

namespace orvanedec {

ReceiverMenu::ReceiverMenu(Form1& form, const QString& moduleDirectory)
    : QObject(&form)
    , form_(form)
    , library_(QDir(moduleDirectory).filePath(QStringLiteral("orvanedec_receiver")))
{
    connect(
        form.addMenuEntry(Form1::Menu::File, QStringLiteral("Open &recording…")), &QAction::triggered, this, [this] {
            if (ReceiverModule* receiver = module())
                receiver->openRecording();
        });
    connect(form.addMenuEntry(Form1::Menu::File, QStringLiteral("&Listen…")), &QAction::triggered, this, [this] {
        if (ReceiverModule* receiver = module())
            receiver->listen();
    });
}

// The window is a child of the main window and goes with it; the library stays loaded until the process ends.
ReceiverMenu::~ReceiverMenu() = default;

ReceiverModule* ReceiverMenu::module()
{
    if (module_)
        return module_;
    auto create = reinterpret_cast<CreateReceiver>(library_.resolve(CreateReceiverSymbol));
    if (!create) {
        form_.showStatus(QStringLiteral("The receiver could not be loaded: %1").arg(library_.errorString()));
        return nullptr;
    }
    module_ = create(&form_, [this](const QString& text, const PasteOrigin& origin) { form_.pasteText(text, origin); });
    QObject::connect(module_->widget(), &QObject::destroyed, this, [this] { module_ = nullptr; });
    return module_;
}

namespace {

// Beside the program in a build tree or a portable copy; in the library
// directory once installed.
QString InstalledModuleDirectory()
{
    const QDir programDirectory(QCoreApplication::applicationDirPath());
    const QStringList beside = programDirectory.entryList({ QStringLiteral("*orvanedec_receiver*") }, QDir::Files);
    if (std::any_of(beside.begin(), beside.end(), [](const QString& name) { return QLibrary::isLibrary(name); }))
        return programDirectory.path();
    return QDir::cleanPath(programDirectory.filePath(QStringLiteral(ORVANEDEC_INSTALLED_MODULE_DIR)));
}

} // namespace

ReceiverMenu* AttachReceiver(Form1& form, const QString& moduleDirectory)
{
    return new ReceiverMenu(form, moduleDirectory.isEmpty() ? InstalledModuleDirectory() : moduleDirectory);
}

} // namespace orvanedec
