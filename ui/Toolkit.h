// The few places where the program's windows need more than plain Qt: twips,
// scroll bars whose Max may fall below Min, clickable labels, and the
// message box, beep, launchers and program end, which tests replace.
#pragma once

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace orvanedec {

inline constexpr int TwipsPerPixel = 15;
inline const QString MessageCaption = QStringLiteral("orvanedec");

int TwipsToPixels(double twips);
QRect TwipsRect(int left, int top, int width, int height);

// Family names as the windows ask for them; InstallFontSubstitutes maps
// them to the closest fonts this machine has.
inline const QString FixedGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString ProportionalGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString SansSerif = QStringLiteral("MS Sans Serif");
void InstallFontSubstitutes();
QFont NamedFont(const QString& family, double points, bool bold = false);

// Names a control (its objectName, which tests and readers look for) and
// places it at a rectangle given in pixels.
template <class Widget> Widget* Place(Widget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// A borderless text box on the button-face colour.
void SetFieldLook(QLineEdit* field);
// A label's text colour, as for the blue links and credit.
void SetTextColour(QWidget* widget, const QColor& colour);
inline const QColor LinkBlue(0, 0, 192);
// No button of the program is a default button that Enter would press.
QPushButton* PlainButton(const QString& caption, QWidget* parent);

// A text box's text with every line break written as CR LF.
QString TextWithCrLf(const QPlainTextEdit* box);

// The program's icon (a satellite above a globe) and its picture of the satellite.
QIcon ProgramIcon();
QPixmap SatellitePicture();

// A window's Load placement: its outer frame centred on its screen.
void CentreOnScreen(QWidget* window);

// Top-level windows of the program: a frame with minimise and close but no
// maximise button.
inline constexpr Qt::WindowFlags FixedLayoutWindow = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

class ClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Min is 0 and Max starts at 32767. A Max below Min is remembered as such
// (max() returns it) while the bar itself stays at position 0, so Value can
// never leave the range. Change is QScrollBar::valueChanged: synchronous,
// also when a lower Max pulls Value down.
class FrameScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit FrameScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    int max() const { return max_; }
    void setMax(int max);

private:
    int max_ = 32767;
};

// What the windows ask of the desktop; tests install their own to record it.
class Toolkit {
public:
    virtual ~Toolkit() = default;
    // Modal, the given text, one OK button, no icon, caption "orvanedec".
    virtual void messageBox(QWidget* parent, const QString& text);
    virtual void beep();
    // Ends the program at once, whatever windows are open.
    virtual void endProgram();
    // Opens a web page or mail address with the desktop's default handler.
    virtual bool openUrl(const QUrl& url);
    // Starts a program from an argument list (never through a shell).
    virtual bool startProgram(const QString& program, const QStringList& arguments, bool maximized);
    // Whether a program exists at a fixed path.
    virtual bool programExists(const QString& path);

    static Toolkit& standard();
};

} // namespace orvanedec
