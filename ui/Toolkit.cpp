#include "ui/Toolkit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace orvanedec {

int TwipsToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / TwipsPerPixel));
}

QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

void InstallFontSubstitutes()
{
    // IPA Gothic is drawn to the metrics of the fixed and proportional Gothic
    // faces; DejaVu is there on every Debian desktop.
    QFont::insertSubstitutions(FixedGothic, { QStringLiteral("IPAGothic"), QStringLiteral("DejaVu Sans Mono") });
    QFont::insertSubstitutions(ProportionalGothic, { QStringLiteral("IPAPGothic"), QStringLiteral("DejaVu Sans") });
    QFont::insertSubstitutions(SansSerif, { QStringLiteral("DejaVu Sans") });
}

namespace {

// The named family where it is installed, else its first installed
// substitute, picked once per family from the font list. Asking the font
// matcher instead would load a face for every family it is asked about.
QString installedFamily(const QString& family)
{
    // The substitutes must be in place before the first pick is remembered.
    static const bool substitutesInstalled = (InstallFontSubstitutes(), true);
    Q_UNUSED(substitutesInstalled);
    static QHash<QString, QString> chosen;
    if (const auto found = chosen.constFind(family); found != chosen.cend())
        return *found;
    const QStringList installed = QFontDatabase::families();
    auto installedName = [&](const QString& name) {
        const auto match = std::find_if(installed.begin(), installed.end(),
            [&](const QString& face) { return face.compare(name, Qt::CaseInsensitive) == 0; });
        return match == installed.end() ? QString() : *match;
    };
    QString pick = installedName(family);
    const QStringList substitutes = QFont::substitutes(family);
    for (auto it = substitutes.begin(); pick.isEmpty() && it != substitutes.end(); ++it)
        pick = installedName(*it);
    if (pick.isEmpty())
        pick = family;
    chosen.insert(family, pick);
    return pick;
}

} // namespace

QFont NamedFont(const QString& family, double points, bool bold)
{
    const QString face = installedFamily(family);
    QFont font(face);
    font.setPointSizeF(points);
    font.setBold(bold);
    if (family == FixedGothic) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    if (face != family) {
        // The proportional stand-in runs wider than the face it replaces;
        // narrowed a little, the captions and six-character readings fit.
        if (family == ProportionalGothic)
            font.setStretch(90);
        // Hinting the stand-ins (by the autohinter) takes most of the first
        // paint and hardly shows at these sizes.
        font.setHintingPreference(QFont::PreferNoHinting);
    }
    return font;
}

void SetFieldLook(QLineEdit* field)
{
    field->setFrame(false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
}

void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPushButton* PlainButton(const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QString TextWithCrLf(const QPlainTextEdit* box)
{
    QString text = box->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return text;
}

namespace {

// Our own images are PNG: read as such, they need no search through the
// image and icon plugins, which would load every one of them at start-up.
QPixmap builtInPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

QIcon ProgramIcon()
{
    static const QIcon icon(builtInPng(QStringLiteral(":/orvanedec/orvanedec.png")));
    return icon;
}

QPixmap SatellitePicture()
{
    return builtInPng(QStringLiteral(":/orvanedec/satellite.png"));
}

void CentreOnScreen(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = window->frameGeometry().size();
    const double top = (area.height() - outer.height()) / 2.0;
    const double left = (area.width() - outer.width()) / 2.0;
    window->move(area.x() + static_cast<int>(left), area.y() + static_cast<int>(top));
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

FrameScrollBar::FrameScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setRange(0, max_);
    setSingleStep(1);
    setPageStep(1);
}

void FrameScrollBar::setMax(int max)
{
    max_ = max;
    setMaximum(std::max(max, 0));
}

void Toolkit::messageBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, MessageCaption, text, QMessageBox::Ok, parent);
    box.exec();
}

void Toolkit::beep()
{
    QApplication::beep();
}

void Toolkit::endProgram()
{
    QCoreApplication::exit(0);
}

bool Toolkit::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool Toolkit::startProgram(const QString& program, const QStringList& arguments, bool maximized)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
#ifdef Q_OS_WIN
    process.setCreateProcessArgumentsModifier([maximized](QProcess::CreateProcessArguments* args) {
        args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
        args->startupInfo->wShowWindow = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    });
#else
    // X11 and Wayland leave the first window state to the program itself.
    Q_UNUSED(maximized);
#endif
    return process.startDetached();
}

bool Toolkit::programExists(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

Toolkit& Toolkit::standard()
{
    static Toolkit toolkit;
    return toolkit;
}

} // namespace orvanedec
