// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/share/SharingDialog.h"

#include "share/Sender.h"
#include "share/ServerUrl.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanedec {

namespace {

// Puts the sharing settings into fields and reads them back. The constructor builds the fields and
// the separate dry-run window, then fills the fields from settings_. Both save and onDryRun go
// through fieldSettings, which checks the fields, stops at the first bad one and sets the problem
// line as it goes. A dry run therefore shows what the fields say now, saved or not.
const QString Title = QStringLiteral("Sharing");
const QString EnabledText = QStringLiteral("Share received frames with telemetry servers");
const QString Needed = QStringLiteral("Nothing is sent until the call sign, the position, the NORAD ID and at least "
                                      "one server address are set and sharing is on.");

} // namespace

SharingDialog::SharingDialog(QSettings& settings, DryRun dryRun, QWidget* parent)
    : SettingsDialog(settings, Title, QStringLiteral("sharing"), parent)
    , dryRun_(std::move(dryRun))
{
    enabledCheck = new QCheckBox(EnabledText);
    enabledCheck->setObjectName(QStringLiteral("sharingEnabled"));
    serversEdit = new QPlainTextEdit;
    serversEdit->setObjectName(QStringLiteral("sharingServers"));
    serversEdit->setPlaceholderText(QStringLiteral("https://… (one address per line)"));
    // Tab moves on to the next field instead of typing a tab into an address.
    serversEdit->setTabChangesFocus(true);
    serversEdit->setFixedHeight(serversEdit->fontMetrics().lineSpacing() * 4 + 12);
    callsignEdit = new QLineEdit;
    callsignEdit->setObjectName(QStringLiteral("sharingCallsign"));
    noradEdit = new QLineEdit;
    noradEdit->setObjectName(QStringLiteral("sharingNorad"));
    caFileEdit = new QLineEdit;
    caFileEdit->setObjectName(QStringLiteral("sharingCaFile"));
    caFileEdit->setPlaceholderText(QStringLiteral("none: the system's certificates only"));
    caFileButton = new QPushButton(QStringLiteral("Browse…"));
    // Stands there before the fields are first checked; fieldSettings then puts its own finding in
    // its place.
    problemLabel->setText(Needed);
    // The requests in a window of their own, one line each, sized to them.
    dryRunDialog = new QDialog(this);
    dryRunDialog->setObjectName(QStringLiteral("sharingDryRunDialog"));
    dryRunDialog->setWindowTitle(QStringLiteral("Dry run"));
    dryRunView = new QPlainTextEdit;
    dryRunView->setObjectName(QStringLiteral("sharingDryRun"));
    dryRunView->setReadOnly(true);
    dryRunView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // onDryRun counts on this: it sizes the window by taking each line of text as one row.
    dryRunView->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* dryRunButtons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A Close button has the reject role, so its click arrives as rejected.
    connect(dryRunButtons, &QDialogButtonBox::rejected, dryRunDialog, &QDialog::reject);
    auto* dryRunLayout = new QVBoxLayout(dryRunDialog);
    dryRunLayout->addWidget(dryRunView, 1);
    // Has to stay the second item of the layout, as onDryRun measures it with itemAt(1).
    dryRunLayout->addWidget(dryRunButtons);

    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFileEdit);
    caRow->addWidget(caFileButton);
    auto* form = new QFormLayout;
    form->addRow(enabledCheck);
    form->addRow(QStringLiteral("Server addresses:"), serversEdit);
    form->addRow(QStringLiteral("Call sign:"), callsignEdit);
    addPositionRows(form);
    form->addRow(QStringLiteral("NORAD ID:"), noradEdit);
    form->addRow(QStringLiteral("Private CA file:"), caRow);

    // With ActionRole a click neither accepts nor rejects, so the settings dialog stays open.
    dryRunButton = buttons()->addButton(QStringLiteral("Dry run"), QDialogButtonBox::ActionRole);
    finishLayout(form);

    connect(dryRunButton, &QPushButton::clicked, this, &SharingDialog::onDryRun);
    connect(caFileButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Private CA file"), caFileEdit->text(),
            QStringLiteral("PEM certificates (*.pem *.crt)"));
        // An empty name means the choice was cancelled, and the path already entered stays.
        if (!file.isEmpty())
            caFileEdit->setText(file);
    });

    showSettings(share::ShareSettings::load(settings_));
}

void SharingDialog::showSettings(const share::ShareSettings& settings)
{
    enabledCheck->setChecked(settings.enabled);
    serversEdit->setPlainText(settings.servers.join(u'\n'));
    callsignEdit->setText(settings.callsign);
    showPosition(settings.locator, settings.position);
    // An ID of 0 or less counts as not set and shows as an empty field, which fieldSettings
    // accepts.
    noradEdit->setText(settings.noradId > 0 ? QString::number(settings.noradId) : QString());
    caFileEdit->setText(settings.caFile);
}

// Starts from a fresh ShareSettings, not from the stored ones, so a value without a field here
// would come out at its default. A wrong field ends it at once, so one problem is shown at a time.
// A value that is merely missing is no failure: the settings are returned all the same, can be
// saved, and the gap is named in the problem line.
std::optional<share::ShareSettings> SharingDialog::fieldSettings()
{
    share::ShareSettings s;
    s.enabled = enabledCheck->isChecked();
    for (const QString& line : serversEdit->toPlainText().split(u'\n')) {
        // Blank lines do not count: three lines with the middle one empty give two servers.
        if (line.trimmed().isEmpty())
            continue;
        const share::UrlCheck check = share::CheckServerUrl(line);
        if (!check.ok()) {
            showProblem(check.error);
            return std::nullopt;
        }
        s.servers << line.trimmed();
    }
    s.callsign = callsignEdit->text().trimmed();
    s.locator = fieldLocator();
    bool ok = false;
    s.position = fieldPosition(&ok);
    // An empty position gives nothing with ok true and passes; only a wrong one stops here, its
    // reason already shown.
    if (!ok)
        return std::nullopt;
    const QString norad = noradEdit->text().trimmed();
    if (!norad.isEmpty()) {
        bool ok = false;
        s.noradId = norad.toInt(&ok);
        // toInt also fails on numbers too large for an int, so 99999 passes while 0, -5 and
        // 99999999999 are refused.
        if (!ok || s.noradId <= 0) {
            showProblem(QStringLiteral("The NORAD ID is the satellite's catalogue number, such as 99999."));
            return std::nullopt;
        }
    }
    s.caFile = caFileEdit->text().trimmed();
    if (!s.caFile.isEmpty()) {
        share::SenderOptions options;
        options.caFile = s.caFile;
        // This sender is made only to try the CA file, so that a bad one is reported while the
        // dialog is still open.
        if (const QString error = share::Sender(options).prepare(); !error.isEmpty()) {
            showProblem(error + u'.');
            return std::nullopt;
        }
    }
    const QString missing = s.missing();
    // What is missing is named even while sharing is off; a complete set gives "Sharing is off."
    // or, when it is on, an empty text that replaces any earlier message.
    showProblem(missing.isEmpty() ? (s.enabled ? QString() : QStringLiteral("Sharing is off."))
                                  : QStringLiteral("Still to set: %1. %2").arg(missing, Needed));
    return s;
}

bool SharingDialog::save(QSettings& settings)
{
    const auto s = fieldSettings();
    if (s)
        s->save(settings);
    return s.has_value();
}

void SharingDialog::onDryRun()
{
    const auto s = fieldSettings();
    if (!s)
        return;
    const QString text = dryRun_ ? dryRun_(*s) : QString();
    dryRunView->setPlainText(text);
    // As wide as the longest line and as high as the text, within the screen.
    const QFontMetrics metrics(dryRunView->font());
    int widest = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Border and document margin on both sides, plus room for the vertical scroll bar whether it
    // shows or not. The same figure is added to the height.
    const int frame = 2 * dryRunView->frameWidth() + 2 * int(dryRunView->document()->documentMargin())
        + dryRunView->verticalScrollBar()->sizeHint().width();
    // One line and one average character to spare: 10 lines at a spacing of 15 pixels ask for 11 *
    // 15 = 165 plus the frame.
    const QSize wanted(
        widest + frame + metrics.averageCharWidth(), int(lines.size() + 1) * metrics.lineSpacing() + frame);
    const QRect available = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QMargins around = dryRunDialog->layout()->contentsMargins();
    const int chrome = around.left() + around.right();
    const int buttonsHeight = dryRunDialog->layout()->itemAt(1)->sizeHint().height() + dryRunDialog->layout()->spacing()
        + around.top() + around.bottom();
    // Past these limits the view scrolls. Multiplying before dividing matters in whole numbers:
    // 1920 * 9 / 10 is 1728, while 9 / 10 alone would be 0.
    dryRunDialog->resize(std::min(wanted.width() + chrome, available.width() * 9 / 10),
        std::min(wanted.height() + buttonsHeight, available.height() * 8 / 10));
    // The same window serves every dry run, so one still open is brought to the front with the new
    // text.
    dryRunDialog->show();
    dryRunDialog->raise();
    dryRunDialog->activateWindow();
}

} // namespace orvanedec
