// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the main window with a paste and the list window beside it, and
// saves the screen as a PNG (run under Xvfb): orvanedec_screenshot OUT.png
#include "SamplePaste.h"
#include "ui/history/HistoryFeature.h"
#include "ui/main/Form1.h"
#include "ui/main/Form2.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/share/ShareScheduler.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/ProgramStyle.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QApplication::setStyle(new orvanedec::ProgramStyle);
    orvanedec::InstallFontSubstitutes();
    QApplication::setWindowIcon(orvanedec::ProgramIcon());

    // Every feature attached as main() attaches it, so the menu bar is the
    // user's; the database and settings are throwaway ones.
    QTemporaryDir files;
    orvanedec::Form1 form(files.path());
    QSettings settings(files.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    orvanedec::AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::HistoryOptions history;
    history.databasePath = files.filePath(QStringLiteral("history.sqlite"));
    history.settings = &settings;
    orvanedec::HistoryFeature* recorder = orvanedec::AttachHistory(form, history);
    orvanedec::AttachOutputFolderMenu(form);
    orvanedec::SharingOptions sharing;
    sharing.settings = &settings;
    orvanedec::AttachSharing(form, *recorder, sharing);
    form.move(8, 8);
    form.show();
    form.cwText->setPlainText(orvanedec::bench::SamplePaste(7));
    form.frameScroll->setValue(2);
    form.listButton->click();
    orvanedec::Form2* list = form.listWindow();
    list->move(form.geometry().right() + 16, 8);

    int status = 1;
    QTimer::singleShot(800, &app, [&] {
        const QPixmap shot = form.screen()->grabWindow(0);
        const QRect area(0, 0, list->geometry().right() + 9, form.geometry().bottom() + 9);
        status = shot.copy(area).save(out) ? 0 : 1;
        QApplication::exit(status);
    });
    QApplication::exec();
    return status;
}
