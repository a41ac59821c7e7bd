// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: takes a paste, logs and decodes it, and shows one frame
// at a time as readings and bars.
#pragma once

#include "core/CwParser.h"
#include "core/FrameTable.h"
#include "ui/main/AcceptedFrames.h"
#include "ui/main/CwTextBox.h"
#include "ui/toolkit/ClickLabel.h"
#include "ui/toolkit/FrameScrollBar.h"
#include "ui/toolkit/Toolkit.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace orvanedec {

class Form2;
class Form3;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    // Files go to outputDirectory; the program passes AppDirectory().
    explicit Form1(const QString& outputDirectory, Toolkit& toolkit = Toolkit::standard(), QWidget* parent = nullptr);
    ~Form1() override;

    // The menu bar: features add their own entries. An entry goes above the
    // menu's closing entry (File ends with Exit, Help with About); a menu
    // without entries stays hidden.
    enum class Menu { File, View, Settings, Help };
    QMenu* menu(Menu which);
    QAction* addMenuEntry(Menu which, const QString& text);

    // Replaces the CW box's text as a paste would (log, decode, display) and
    // starts a new pass from origin.
    void pasteText(const QString& text, const PasteOrigin& origin);
    // A message in the status field; the whole text is also its tooltip.
    void showStatus(const QString& text);

    QString outputDirectory() const;
    void setOutputDirectory(const QString& directory);

    // The fixed-layout area below the menu bar.
    QWidget* clientArea() const { return clientArea_; }

    void DisplayFrame(int frame);
    void ResetDisplay();

    // Writes a stamped file and tells the user where it went or why it did not.
    bool saveStampedText(const QString& suffix, const QString& text);

    FrameTable& table() { return table_; }
    Form2* listWindow() const;
    Form3* aboutWindow() const;

    // CW input
    QLabel* cwCaption;
    QLabel* pasteCaption;
    CwTextBox* cwText;
    QLabel* satellitePicture;

    // Channel rows, indexed by channel: caption, value field, track and bar
    std::array<QLabel*, FrameTable::ChannelCount> channelCaptions {};
    std::array<QLineEdit*, FrameTable::ChannelCount> valueFields {};
    std::array<QLabel*, FrameTable::ChannelCount> tracks {};
    std::array<QLabel*, FrameTable::ChannelCount> bars {};

    // The four charts: unit labels, top lines, left lines
    static constexpr int ChartCount = 4;
    std::array<QLabel*, ChartCount> chartUnits {};
    std::array<QLabel*, ChartCount> chartTopLines {};
    std::array<QLabel*, ChartCount> chartLeftLines {};

    // Frame selector, status and credit
    FrameScrollBar* frameScroll;
    QLabel* frameMark;
    QLineEdit* frameNumber;
    QLineEdit* frameSlash;
    QLineEdit* frameTotal;
    QLineEdit* statusField;
    ClickLabel* creditLabel;

    QPushButton* saveAllButton;
    QPushButton* listButton;
    QPushButton* clearButton;
    QPushButton* exitButton;

signals:
    // After every decode of the CW box, also when no frame was accepted.
    void framesAccepted(const orvanedec::AcceptedFrames& frames);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildControls();
    void onCwContentsChange(int position, int charsRemoved, int charsAdded);
    void decode(const QString& text);
    QString invisibleCharacterWarning(const std::vector<std::string>& frameLines) const;
    void announceFrames(const std::vector<std::string>& frameLines, bool newPass);
    void onCwTextChange();
    void onFrameScrollChange();
    void showOutcome(ParseOutcome outcome);
    void onClearClick();
    void onSaveAllClick();
    void onListClick();
    void onCreditClick();

    FrameTable table_;
    QString outputDirectory_;
    Toolkit& toolkit_;
    QString separator_;
    QString lastText_;
    QWidget* clientArea_ = nullptr;
    std::array<QMenu*, 4> menus_ {};
    std::array<QAction*, 4> closingEntries_ {};

    // Pass numbering for framesAccepted: a pass is a paste and the edits after it.
    quint64 pass_ = 0;
    bool passStarts_ = true; // the box was empty, or Clear was clicked
    bool wholeTextReplaced_ = false; // by the change being handled
    int rawLength_ = 0;
    PasteOrigin passOrigin_;
    std::optional<PasteOrigin> pendingOrigin_;
    QPointer<Form2> listWindow_;
    QPointer<Form3> aboutWindow_;
};

} // namespace orvanedec
