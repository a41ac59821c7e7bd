// Starts orvanedec: the main window, centred, with the files beside the program.
#include "report/OutputFiles.h"
#include "ui/Fonts.h"
#include "ui/Form1.h"
#include "ui/ProgramImages.h"
#include "ui/ReceiverMenu.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvanedec"));
    QApplication::setWindowIcon(orvanedec::ProgramIcon());
    orvanedec::InstallFontSubstitutes();

    orvanedec::Form1 form(orvanedec::AppDirectory());
    orvanedec::AttachReceiver(form);
    form.show();
    return QApplication::exec();
}
