// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Sharing…: whether and where received frames are shared, and as
// which station; a dry run shows the requests without sending them.
#pragma once

#include "share/ShareSettings.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;

namespace orvanedec {

class SharingDialog : public QDialog {
    Q_OBJECT
public:
    // dryRun gives the requests that the settings shown would send.
    using DryRun = std::function<QString(const share::ShareSettings& settings)>;

    SharingDialog(QSettings& settings, DryRun dryRun, QWidget* parent = nullptr);

    // The settings as the fields give them; nothing, with the reason shown in
    // problemLabel, when a field does not hold what it should.
    std::optional<share::ShareSettings> fieldSettings();

    void accept() override;

    QCheckBox* enabledCheck;
    QPlainTextEdit* serversEdit;
    QLineEdit* callsignEdit;
    QLineEdit* locatorEdit;
    QLineEdit* latitudeEdit;
    QLineEdit* longitudeEdit;
    QLineEdit* noradEdit;
    QLineEdit* caFileEdit;
    QPushButton* caFileButton;
    QLabel* problemLabel;
    QPushButton* dryRunButton;
    QPlainTextEdit* dryRunView;
    QPushButton* okButton;

private:
    void showSettings(const share::ShareSettings& settings);
    void onLocatorEdited(const QString& text);
    void onDegreesEdited();
    void onDryRun();
    void showProblem(const QString& text);

    QSettings& settings_;
    DryRun dryRun_;
};

} // namespace orvanedec
