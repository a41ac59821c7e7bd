// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up as main() makes it (style, icon, fonts, the main
// window with every feature's entries, linked as the program is linked), with
// files and settings in a directory of its own; says when the window is
// shown and quits. Timed beside StartupProbe, the bare window.
#include "SayShown.h"
#include "ui/features/FeaturesMenu.h"
#include "ui/main/Form1.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/station/StationMenu.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/ProgramStyle.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir files;
    QApplication::setStyle(new orvanedec::ProgramStyle);
    QApplication::setWindowIcon(orvanedec::ProgramIcon());
    orvanedec::InstallFontSubstitutes();
    orvanedec::Form1 form(files.path());
    orvanedec::AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::FeaturesMenu* features = orvanedec::AttachFeatures(form, QStringLiteral(ORVANEDEC_MODULE_DIR));
    orvanedec::AttachOutputFolderMenu(form);
    features->attachSharing();
    orvanedec::AttachStation(form, { QStringLiteral(ORVANEDEC_MODULE_DIR) });
    orvanedec::bench::ShowAndSayShown(form);
    return 0;
}
