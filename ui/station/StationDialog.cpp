// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/station/StationDialog.h"

#include "rig/HamlibModels.h"
#include "ui/station/StationModule.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

namespace orvanedec {

namespace {

// Edits the station's position, its reception and its Hamlib rig and rotator. The constructor
// builds three groups of fields, ties each model list to the hint of its port field and then loads
// what settings_ holds. fieldSettings reads the fields back, stops at the first that is wrong and
// otherwise names what passes and tuning still lack; save writes only what it returned. A C
// function at the end creates the dialog for callers that know it only as a QDialog.
const QString Title = QStringLiteral("Station");
const QString NoDevice = QStringLiteral("None");

// None, then the network daemon (what most stations use), then every model.
void FillModels(QComboBox* combo, rig::Device device)
{
    // Each row carries its model number as data, and the dialog goes by that number, not by row or
    // label. 0 means no device.
    combo->addItem(NoDevice, 0);
    combo->addItem(
        device == rig::Device::Rig ? QStringLiteral("rigctld at host:port") : QStringLiteral("rotctld at host:port"),
        rig::NetworkModel);
    // The network model already has its row above, so it is left out here.
    for (const rig::HamlibModel& model : rig::HamlibModels(device))
        if (model.number != rig::NetworkModel)
            combo->addItem(model.label(), model.number);
}

void SelectModel(QComboBox* combo, int model)
{
    const int index = combo->findData(model);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        // A model this Hamlib does not know is kept, not silently dropped.
        combo->addItem(QStringLiteral("Hamlib model %1").arg(model), model);
        // The row just added is the last one. Its data holds the unknown number, so endpoint reads
        // it back and saving keeps it.
        combo->setCurrentIndex(combo->count() - 1);
    }
}

// The box holds its value within low and high, which is why fieldSettings takes these values
// without a check. A stored value outside is clamped when shown: a pitch of 5000 with a limit of
// 3000 becomes 3000, and is saved so. The box has no parent until a form takes it in.
QDoubleSpinBox* Spin(const char* name, double low, double high, int decimals, const QString& suffix)
{
    auto* spin = new QDoubleSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(low, high);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

} // namespace

StationDialog::StationDialog(QSettings& settings, QWidget* parent)
    : SettingsDialog(settings, Title, QStringLiteral("station"), parent)
{
    altitudeSpin = Spin("stationAltitude", -500, 10000, 0, QStringLiteral(" m"));
    downlinkEdit = new QLineEdit;
    downlinkEdit->setObjectName(QStringLiteral("stationDownlink"));
    downlinkEdit->setPlaceholderText(QStringLiteral("MHz, such as 435.100"));
    pitchSpin = Spin("stationPitch", 100, 3000, 0, QStringLiteral(" Hz"));
    sidebandCombo = new QComboBox;
    sidebandCombo->setObjectName(QStringLiteral("stationSideband"));
    // showSettings picks these by row, 0 for upper and 1 for lower, while fieldSettings reads the
    // data, so a change of order or data must be followed there.
    sidebandCombo->addItem(QStringLiteral("Upper (USB, CW)"), QStringLiteral("USB"));
    sidebandCombo->addItem(QStringLiteral("Lower (LSB, CW-R)"), QStringLiteral("LSB"));
    minElevationSpin = Spin("stationMinElevation", 0, 90, 1, QStringLiteral("°"));
    rigModelCombo = new QComboBox;
    rigModelCombo->setObjectName(QStringLiteral("stationRigModel"));
    rigPortEdit = new QLineEdit;
    rigPortEdit->setObjectName(QStringLiteral("stationRigPort"));
    rotatorModelCombo = new QComboBox;
    rotatorModelCombo->setObjectName(QStringLiteral("stationRotatorModel"));
    rotatorPortEdit = new QLineEdit;
    rotatorPortEdit->setObjectName(QStringLiteral("stationRotatorPort"));
    FillModels(rigModelCombo, rig::Device::Rig);
    FillModels(rotatorModelCombo, rig::Device::Rotator);

    auto* where = new QGroupBox(QStringLiteral("Where (shared with the Sharing settings)"));
    auto* whereForm = new QFormLayout(where);
    addPositionRows(whereForm);
    whereForm->addRow(QStringLiteral("Altitude:"), altitudeSpin);
    auto* listen = new QGroupBox(QStringLiteral("Reception"));
    auto* listenForm = new QFormLayout(listen);
    listenForm->addRow(QStringLiteral("Downlink:"), downlinkEdit);
    listenForm->addRow(QStringLiteral("Audio pitch:"), pitchSpin);
    listenForm->addRow(QStringLiteral("Sideband:"), sidebandCombo);
    listenForm->addRow(QStringLiteral("Minimum elevation:"), minElevationSpin);
    auto* devices = new QGroupBox(QStringLiteral("Rig and rotator (Hamlib %1)").arg(rig::HamlibVersion()));
    auto* devicesForm = new QFormLayout(devices);
    devicesForm->addRow(QStringLiteral("Rig:"), rigModelCombo);
    devicesForm->addRow(QStringLiteral("Rig port:"), rigPortEdit);
    devicesForm->addRow(QStringLiteral("Rotator:"), rotatorModelCombo);
    devicesForm->addRow(QStringLiteral("Rotator port:"), rotatorPortEdit);

    auto* groups = new QVBoxLayout;
    groups->addWidget(where);
    groups->addWidget(listen);
    groups->addWidget(devices);
    finishLayout(groups);

    // Connected after the lists are filled, since adding the first row changes the current index
    // and would already call updatePortHint.
    connect(rigModelCombo, &QComboBox::currentIndexChanged, this,
        [this] { updatePortHint(rigModelCombo, rigPortEdit, rig::Device::Rig); });
    connect(rotatorModelCombo, &QComboBox::currentIndexChanged, this,
        [this] { updatePortHint(rotatorModelCombo, rotatorPortEdit, rig::Device::Rotator); });

    showSettings(rig::StationSettings::load(settings_));
}

void StationDialog::showSettings(const rig::StationSettings& s)
{
    showPosition(s.locator, s.position);
    altitudeSpin->setValue(s.altitudeM);
    // Six decimals of a megahertz keep whole hertz: 435100000 shows as 435.100000. No downlink
    // shows as an empty field, which reads back as 0.
    downlinkEdit->setText(s.downlinkHz > 0 ? QString::number(s.downlinkHz / 1e6, 'f', 6) : QString());
    pitchSpin->setValue(s.pitchHz);
    sidebandCombo->setCurrentIndex(s.sideband == rig::Sideband::Lower ? 1 : 0);
    minElevationSpin->setValue(s.minElevationDeg);
    SelectModel(rigModelCombo, s.rig.model);
    rigPortEdit->setText(s.rig.port);
    SelectModel(rotatorModelCombo, s.rotator.model);
    rotatorPortEdit->setText(s.rotator.port);
    // Called outright as well, because currentIndexChanged is not emitted when the stored model is
    // already the current row, as with None in a new dialog.
    updatePortHint(rigModelCombo, rigPortEdit, rig::Device::Rig);
    updatePortHint(rotatorModelCombo, rotatorPortEdit, rig::Device::Rotator);
}

void StationDialog::updatePortHint(QComboBox* models, QLineEdit* port, rig::Device device)
{
    const int model = models->currentData().toInt();
    // With None the port cannot be edited, but its text stays in the field in case a model is
    // chosen again.
    port->setEnabled(model > 0);
    // endpoint quotes this placeholder as the example in its message, so it has to be a valid
    // host:port. 4532 and 4533 are the usual ports of rigctld and rotctld.
    if (model == rig::NetworkModel)
        port->setPlaceholderText(
            device == rig::Device::Rig ? QStringLiteral("127.0.0.1:4532") : QStringLiteral("127.0.0.1:4533"));
    else
        port->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
}

// An empty Endpoint means no device and is a valid answer; nullopt means a wrong entry, with the
// reason shown. With None the port text is not carried over. Models other than the network one
// take the text as it stands, such as a device path; only the network model needs host:port.
std::optional<rig::Endpoint> StationDialog::endpoint(QComboBox* models, QLineEdit* port, rig::Device device)
{
    const int model = models->currentData().toInt();
    const QString text = port->text().trimmed();
    if (model <= 0)
        return rig::Endpoint {};
    if (model != rig::NetworkModel)
        return rig::Endpoint { model, text };
    const auto parsed = rig::ParseEndpoint(text);
    // parsed holds either the endpoint or an error text. The error's own words are not shown; the
    // message gives the expected form instead. A comma is refused even where ParseEndpoint takes
    // the text.
    if (const QString* error = std::get_if<QString>(&parsed); error || text.contains(u',')) {
        showProblem(QStringLiteral("Give %1 as host:port, such as %2.")
                        .arg(device == rig::Device::Rig ? QStringLiteral("rigctld") : QStringLiteral("rotctld"),
                            port->placeholderText()));
        return std::nullopt;
    }
    return std::get<rig::Endpoint>(parsed);
}

std::optional<rig::StationSettings> StationDialog::fieldSettings()
{
    // Starts from the stored settings, so that values without a field in this dialog come through
    // a save unchanged.
    rig::StationSettings s = rig::StationSettings::load(settings_);
    s.locator = fieldLocator();
    bool ok = false;
    s.position = fieldPosition(&ok);
    // An empty position passes here and is listed as missing further down.
    if (!ok)
        return std::nullopt;
    s.altitudeM = altitudeSpin->value();
    const QString downlink = downlinkEdit->text().trimmed();
    // s still holds the stored downlink, which an emptied field must not bring back.
    s.downlinkHz = 0;
    if (!downlink.isEmpty()) {
        bool ok = false;
        const double mhz = downlink.toDouble(&ok);
        if (!ok || mhz <= 0 || mhz > 300'000) {
            showProblem(QStringLiteral("Give the downlink in MHz, such as 435.100."));
            return std::nullopt;
        }
        // Rounded to whole hertz, since the product can be off by a tiny fraction: 435.1 gives
        // 435100000.
        s.downlinkHz = std::round(mhz * 1e6);
    }
    s.pitchHz = pitchSpin->value();
    s.sideband
        = sidebandCombo->currentData().toString() == QLatin1String("LSB") ? rig::Sideband::Lower : rig::Sideband::Upper;
    s.minElevationDeg = minElevationSpin->value();
    // The rig comes first, so with both ports wrong its message is the one shown.
    const auto rigEndpoint = endpoint(rigModelCombo, rigPortEdit, rig::Device::Rig);
    if (!rigEndpoint)
        return std::nullopt;
    const auto rotatorEndpoint = endpoint(rotatorModelCombo, rotatorPortEdit, rig::Device::Rotator);
    if (!rotatorEndpoint)
        return std::nullopt;
    s.rig = *rigEndpoint;
    s.rotator = *rotatorEndpoint;
    QStringList missing;
    if (!s.position)
        missing << QStringLiteral("no position");
    if (s.downlinkHz <= 0)
        missing << QStringLiteral("no downlink");
    // Only a notice: the settings are returned and can be saved without a position or downlink.
    // The empty text replaces a message left from an earlier try.
    showProblem(missing.isEmpty()
            ? QString()
            : QStringLiteral("Still to set for passes and tuning: %1.").arg(missing.join(QStringLiteral(", "))));
    return s;
}

bool StationDialog::save(QSettings& settings)
{
    const auto s = fieldSettings();
    if (s)
        s->save(settings);
    return s.has_value();
}

} // namespace orvanedec

// C linkage keeps the name unmangled. settings must not be null, as it is dereferenced here, and
// must outlive the dialog, which keeps a reference to it. A parent, when given, owns the dialog;
// without one the caller has to delete it.
extern "C" Q_DECL_EXPORT QDialog* orvanedec_create_station_dialog(QWidget* parent, QSettings* settings)
{
    return new orvanedec::StationDialog(*settings, parent);
}
