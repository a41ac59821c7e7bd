// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/SettingsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace orvanedec {

namespace {

QString DegreesText(double degrees)
{
    // Four decimals are steps of about 11 m in latitude.
    return QString::number(degrees, 'f', 4);
}

} // namespace

// The fields are made here without a parent or a place. addPositionRows() puts the edits in a
// form, and finishLayout() puts that form, the problem line and the buttons into the dialog, which
// then owns them.
SettingsDialog::SettingsDialog(QSettings& settings, const QString& title, const QString& namePrefix, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setWindowTitle(title);
    locatorEdit = new QLineEdit;
    locatorEdit->setObjectName(namePrefix + QStringLiteral("Locator"));
    locatorEdit->setPlaceholderText(QStringLiteral("JO62qm"));
    latitudeEdit = new QLineEdit;
    latitudeEdit->setObjectName(namePrefix + QStringLiteral("Latitude"));
    latitudeEdit->setPlaceholderText(QStringLiteral("degrees, north positive"));
    longitudeEdit = new QLineEdit;
    longitudeEdit->setObjectName(namePrefix + QStringLiteral("Longitude"));
    longitudeEdit->setPlaceholderText(QStringLiteral("degrees, east positive"));
    problemLabel = new QLabel;
    problemLabel->setObjectName(namePrefix + QStringLiteral("Problem"));
    problemLabel->setWordWrap(true);
    okButton = buttons_->button(QDialogButtonBox::Ok);

    // OK does not close the dialog directly; it goes through accept() below, which saves first.
    connect(buttons_, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    // A locator typed gives the degrees of its centre.
    connect(locatorEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that is not yet a locator gives no position, and the degrees stay as they are while
        // typing goes on. Filling them with setText() does not emit textEdited, so the connections
        // below do not clear the locator being typed.
        if (const auto position = share::LocatorToPosition(text.trimmed())) {
            latitudeEdit->setText(DegreesText(position->latitude));
            longitudeEdit->setText(DegreesText(position->longitude));
        }
    });
    // Degrees typed by hand are the position; the locator no longer is.
    connect(latitudeEdit, &QLineEdit::textEdited, locatorEdit, &QLineEdit::clear);
    connect(longitudeEdit, &QLineEdit::textEdited, locatorEdit, &QLineEdit::clear);
}

void SettingsDialog::addPositionRows(QFormLayout* form)
{
    form->addRow(QStringLiteral("Locator:"), locatorEdit);
    form->addRow(QStringLiteral("Latitude:"), latitudeEdit);
    form->addRow(QStringLiteral("Longitude:"), longitudeEdit);
}

QVBoxLayout* SettingsDialog::finishLayout(QLayout* fields)
{
    // Building the layout on this installs it as the dialog's own, of which a widget has only one,
    // so this is to be called once.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons_);
    return layout;
}

void SettingsDialog::showPosition(const QString& locator, const std::optional<share::GeoPosition>& position)
{
    // setText() does not count as editing, so the locator and degrees can be shown side by side
    // without one changing the other. Without a position both degree fields are emptied.
    locatorEdit->setText(locator);
    latitudeEdit->setText(position ? DegreesText(position->latitude) : QString());
    longitudeEdit->setText(position ? DegreesText(position->longitude) : QString());
}

QString SettingsDialog::fieldLocator() const
{
    return locatorEdit->text().trimmed();
}

// ok must not be null. It is false exactly when there is a problem text, which is then shown in
// the dialog; callers should go by it and not by whether a position came back.
std::optional<share::GeoPosition> SettingsDialog::fieldPosition(bool* ok)
{
    QString problem;
    auto position = share::PositionFromFields(
        fieldLocator(), latitudeEdit->text().trimmed(), longitudeEdit->text().trimmed(), &problem);
    *ok = problem.isEmpty();
    if (!*ok)
        showProblem(problem);
    return position;
}

void SettingsDialog::showProblem(const QString& text)
{
    problemLabel->setText(text);
}

void SettingsDialog::accept()
{
    // When save() returns false the dialog stays open with its fields as typed.
    if (!save(settings_))
        return;
    // Writes the settings out now instead of leaving it to QSettings' own later moment, so they
    // are stored before the dialog reports acceptance.
    settings_.sync();
    // Named with its class, since a plain accept() would call this method again.
    QDialog::accept();
}

} // namespace orvanedec
