// SPDX-License-Identifier: GPL-3.0-or-later
// What Settings ▸ Sharing… and Settings ▸ Station… have in common: the
// station's position as a locator or in degrees, a line that says what is
// wrong or still missing, and an OK that saves only fields that make sense.
#pragma once

#include "share/Maidenhead.h"

#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSettings;
class QVBoxLayout;

namespace orvanedec {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    void accept() override;

    QLineEdit* locatorEdit;
    QLineEdit* latitudeEdit;
    QLineEdit* longitudeEdit;
    QLabel* problemLabel;
    QPushButton* okButton;

protected:
    // The fields' names start with namePrefix ("sharing": sharingLocator).
    SettingsDialog(QSettings& settings, const QString& title, const QString& namePrefix, QWidget* parent);

    // The locator, latitude and longitude rows.
    void addPositionRows(QFormLayout* form);
    // The dialog's own fields above the problem line and the buttons; called once.
    QVBoxLayout* finishLayout(QLayout* fields);
    QDialogButtonBox* buttons() const { return buttons_; }

    void showPosition(const QString& locator, const std::optional<share::GeoPosition>& position);
    // The position the fields give, or nothing; *ok false (the reason shown) when it is not one.
    std::optional<share::GeoPosition> fieldPosition(bool* ok);
    QString fieldLocator() const;

    // Writes the fields into settings; false, with the reason shown, when one
    // does not hold what it should, and then nothing is written.
    virtual bool save(QSettings& settings) = 0;
    void showProblem(const QString& text);

    QSettings& settings_;

private:
    QDialogButtonBox* buttons_;
};

} // namespace orvanedec
