// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/passes/PassesFeature.h"

#include "ui/history/HistoryFeature.h"
#include "ui/history/HistoryRecorder.h"
#include "ui/main/Form1.h"
#include "ui/passes/PassesWindow.h"

#include <QAction>
#include <QPointer>
#include <QSettings>

#include <memory>

namespace orvanedec {

// Makes the Passes window the first time the entry is chosen and shows the same one again after
// that. The window pointer and any settings made here sit in shared pointers captured by the
// handler, so they last as long as the connection; form and history are captured by reference and
// must outlive it.
void AttachPasses(Form1& form, HistoryFeature& history, QAction* entry, QSettings* settings,
    std::function<ReceiverModule*()> receiver)
{
    if (!entry) {
        entry = form.addMenuEntry(Form1::Menu::View, PassesEntryText);
        entry->setObjectName(QStringLiteral("passesEntry"));
    }
    // The QPointer turns null when the window is destroyed, so the next click makes a new one.
    auto window = std::make_shared<QPointer<PassesWindow>>();
    auto own = std::make_shared<std::unique_ptr<QSettings>>();
    QObject::connect(entry, &QAction::triggered, &form, [&form, &history, settings, window, own, receiver] {
        if (!*window) {
            // Without a database no window is made, and the next click tries again.
            history::Database* db = history.recorder().database();
            if (!db) {
                form.showStatus(history.recorder().notKeptMessage());
                return;
            }
            QSettings* used = settings;
            if (!used) {
                *own = std::make_unique<QSettings>(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
                used = own->get();
            }
            *window = new PassesWindow(*db, *used, &form);
            QObject::connect(*window, &PassesWindow::statusMessage, &form, &Form1::showStatus);
            if (receiver)
                (*window)->setReceiver(receiver);
            (*window)->reload(); // once more, now that its messages reach the status
        }
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
    });
}

} // namespace orvanedec
