// SPDX-License-Identifier: GPL-3.0-or-later
// Settings > Sharing…: whether and where received frames are shared, and as
// which station; a dry run shows the requests without sending them.
#pragma once

#include "share/ShareSettings.h"
#include "ui/settings/SettingsDialog.h"

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSettings;

namespace orvanedec {

class SharingDialog : public SettingsDialog {
    Q_OBJECT
public:
    // dryRun gives the requests that the settings shown would send.
    using DryRun = std::function<QString(const share::ShareSettings& settings)>;

    SharingDialog(QSettings& settings, DryRun dryRun, QWidget* parent = nullptr);

    // The settings as the fields give them; nothing, with the reason shown in
    // problemLabel, when a field does not hold what it should.
    std::optional<share::ShareSettings> fieldSettings();

    QCheckBox* enabledCheck;
    QPlainTextEdit* serversEdit;
    QLineEdit* callsignEdit;
    QLineEdit* noradEdit;
    QLineEdit* caFileEdit;
    QPushButton* caFileButton;
    QPushButton* dryRunButton;
    QDialog* dryRunDialog;
    QPlainTextEdit* dryRunView;

protected:
    bool save(QSettings& settings) override;

private:
    void showSettings(const share::ShareSettings& settings);
    void onDryRun();

    DryRun dryRun_;
};

} // namespace orvanedec
