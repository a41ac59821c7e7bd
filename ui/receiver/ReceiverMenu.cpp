// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverMenu.h"

#include "ui/main/Form1.h"
#include "ui/receiver/ReceiverModule.h"
#include "ui/toolkit/ModuleDirectory.h"

#include <QAction>
#include <QDir>
#include <QWidget>

namespace orvanedec {

ReceiverMenu::ReceiverMenu(Form1& form, const QString& moduleDirectory)
    : QObject(&form)
    , form_(form)
    , moduleDirectory_(moduleDirectory)
{
    connect(
        form.addMenuEntry(Form1::Menu::File, QStringLiteral("Open &recording…")), &QAction::triggered, this, [this] {
            // Null needs no message here, as module() has already shown one.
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
    // The name is set once, so after a failed load the next menu choice tries the same place
    // again.
    if (library_.fileName().isEmpty()) {
        // Looking for the module lists the program's directory: not at start-up.
        const QString name = QStringLiteral("orvanedec_receiver");
        // The bare name is enough: QLibrary also tries the platform's own prefix and suffix, such
        // as lib and .so.
        library_.setFileName(
            QDir(moduleDirectory_.isEmpty() ? ProgramModuleDirectory(name) : moduleDirectory_).filePath(name));
    }
    // resolve() loads the library if it is not loaded yet, so null means either that loading
    // failed or that the symbol is absent.
    auto create = reinterpret_cast<CreateReceiver>(library_.resolve(CreateReceiverSymbol));
    if (!create) {
        form_.showStatus(QStringLiteral("The receiver could not be loaded: %1").arg(library_.errorString()));
        return nullptr;
    }
    module_ = create(&form_, [this](const QString& text, const PasteOrigin& origin) { form_.pasteText(text, origin); });
    // The window can be destroyed before this object. Clearing the pointer makes the next module()
    // build a new window instead of using the dead one.
    QObject::connect(module_->widget(), &QObject::destroyed, this, [this] { module_ = nullptr; });
    return module_;
}

ReceiverMenu* AttachReceiver(Form1& form, const QString& moduleDirectory)
{
    // Not leaked: the constructor makes form the parent, and form deletes it.
    return new ReceiverMenu(form, moduleDirectory);
}

} // namespace orvanedec
