// SPDX-License-Identifier: GPL-3.0-or-later
// Starts orvanedec: the main window, centred, writing into the output directory.
#include "report/OutputDirectory.h"
#include "ui/features/FeaturesMenu.h"
#include "ui/main/Form1.h"
#include "ui/main/OutputFolderMenu.h"
#include "ui/main/PasteFile.h"
#include "ui/main/Quitting.h"
#include "ui/receiver/ReceiverMenu.h"
#include "ui/station/StationMenu.h"
#include "ui/toolkit/Fonts.h"
#include "ui/toolkit/ProgramImages.h"
#include "ui/toolkit/ProgramStyle.h"
#include "ui/toolkit/Toolkit.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// --help and --version answer without a display, so they need no windowing.
bool OnlyAnswers(int argc, char* argv[])
{
    // Counting starts at 1 to skip the program name. Only exact spellings match, so a compacted
    // "-hv" returns false and takes the QApplication path.
    for (int i = 1; i < argc; ++i)
        for (const char* option : { "-h", "-?", "--help", "--help-all", "-v", "--version" })
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

} // namespace

// Arguments are checked twice: first by hand with no application object, then by process() once
// one exists. Wrong arguments exit with 2; otherwise the status comes from the save-all run or
// from the event loop.
int main(int argc, char* argv[])
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Decodes the CW telemetry beacon of the Orvane satellite."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption saveAll(QStringLiteral("save-all"),
        QStringLiteral("Open FILE, save the all-data report, print the status line and quit, without showing a "
                       "window; messages go to standard error."));
    parser.addOption(saveAll);
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("A saved paste to open into the CW box, as if pasted."), "[FILE]");

    // Wrong arguments are answered before any display is needed: a window
    // system that cannot start must not hide the usage error.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // parse() only reports failure, whereas process() would print and exit by itself. The list
    // keeps argv[0] because parse() expects the program name first.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", argv[0], qPrintable(parser.errorText()),
            argv[0]);
        return 2;
    }
    const qsizetype fileCount = parser.positionalArguments().size();
    // Two names give a count of 2 and are refused, as is --save-all with 0; a plain start with 0
    // goes on to an empty window. The files.first() of the save-all branch relies on this check.
    if (fileCount > 1 || (parser.isSet(saveAll) && fileCount == 0)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", argv[0],
            fileCount > 1 ? "At most one FILE." : "--save-all needs a FILE.", argv[0]);
        return 2;
    }

    // Declared ahead of the console and the window, so it is destroyed after both.
    const std::unique_ptr<QCoreApplication> app = OnlyAnswers(argc, argv)
        ? std::make_unique<QCoreApplication>(argc, argv)
        : std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvanedec"));
    QApplication::setApplicationVersion(QStringLiteral(ORVANEDEC_VERSION));
    // Name and version must be set by now, since --version prints them. For help and version this
    // call ends the process.
    parser.process(*app);
    const QStringList files = parser.positionalArguments();

    QGuiApplication::setDesktopFileName(QStringLiteral("org.orvanedec.Orvanedec"));
    // QApplication takes ownership of the style.
    QApplication::setStyle(new orvanedec::ProgramStyle);
    QApplication::setWindowIcon(orvanedec::ProgramIcon());
    orvanedec::InstallFontSubstitutes();
    orvanedec::ConsoleToolkit console;
    // Held so that it goes, with every feature, before the program leaves.
    std::optional<orvanedec::Form1> window;
    // The cast gives both branches the type Toolkit&, so a reference is chosen and nothing is
    // copied.
    orvanedec::Form1& form = window.emplace(orvanedec::ResolveOutputDirectory(),
        parser.isSet(saveAll) ? static_cast<orvanedec::Toolkit&>(console) : orvanedec::Toolkit::standard());
    orvanedec::ReceiverMenu* receiver = orvanedec::AttachReceiver(form);
    orvanedec::FeaturesMenu* features = orvanedec::AttachFeatures(form);
    // The lambda keeps the pointer and asks for the module at each call, not once here.
    features->entries.receiver = [receiver] { return receiver->module(); };
    // Returns before the window is shown or the event loop starts.
    if (parser.isSet(saveAll))
        return orvanedec::SaveAllFromFile(form, files.first());
    orvanedec::AttachOutputFolderMenu(form);
    features->attachSharing();
    orvanedec::AttachStation(form);
    form.show();
    QString error;
    // A file that fails to open leaves the window running, with the reason in its status.
    if (!files.isEmpty() && !orvanedec::OpenPasteFile(form, files.first(), &error))
        form.showStatus(error);
    const int status = QApplication::exec();
    // Destroys the form while the application and console still exist.
    window.reset();
    return orvanedec::LeaveWithoutWaiting(status);
}
