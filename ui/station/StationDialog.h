// SPDX-License-Identifier: GPL-3.0-or-later
// Settings ▸ Station…: where the station is, what it listens to, and the rig
// and rotator it drives through Hamlib.
#pragma once

#include "rig/StationSettings.h"
#include "ui/settings/SettingsDialog.h"

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace orvanedec {

class StationDialog : public SettingsDialog {
    Q_OBJECT
public:
    StationDialog(QSettings& settings, QWidget* parent = nullptr);

    // The settings as the fields give them; nothing, with the reason in
    // problemLabel, when a field does not hold what it should.
    std::optional<rig::StationSettings> fieldSettings();

    QDoubleSpinBox* altitudeSpin;
    QLineEdit* downlinkEdit; // MHz
    QDoubleSpinBox* pitchSpin;
    QComboBox* sidebandCombo;
    QDoubleSpinBox* minElevationSpin;
    QComboBox* rigModelCombo;
    QLineEdit* rigPortEdit;
    QComboBox* rotatorModelCombo;
    QLineEdit* rotatorPortEdit;

protected:
    bool save(QSettings& settings) override;

private:
    void showSettings(const rig::StationSettings& settings);
    void updatePortHint(QComboBox* models, QLineEdit* port, rig::Device device);
    std::optional<rig::Endpoint> endpoint(QComboBox* models, QLineEdit* port, rig::Device device);
};

} // namespace orvanedec
