// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverDoppler.h"

#include "cw/BandSpectrum.h"
#include "history/Database.h"
#include "history/ElementSets.h"
#include "orbit/GroundStation.h"
#include "receive/ExpectedTone.h"
#include "rig/StationSettings.h"
#include "share/ShareSettings.h"
#include "ui/receiver/ReceiverWaterfall.h"

#include <QLineEdit>
#include <QLocale>
#include <QSettings>

#include <cmath>
#include <string>

namespace orvanedec {

namespace {

const QString DialKey = QStringLiteral("receiver/dialMHz");
// Live listening is expected to last no longer: a night of passes. After it the tone is held flat.
constexpr double LiveSeconds = 12 * 3600;

// Each call builds a new object over the same store, so the dial, the station and the sharing
// settings are all read from one place.
QSettings Settings()
{
    return QSettings(share::SettingsOrganization(), QStringLiteral("orvanedec"));
}

} // namespace

ReceiverDoppler::ReceiverDoppler(ReceiverWaterfall* waterfall, QObject* parent)
    : QObject(parent)
    , waterfall_(waterfall)
    , historyPath_(history::DefaultDatabasePath())
{
    // This object is no widget and so cannot be the field's parent; the field belongs to whatever
    // widget it is later placed in.
    dialField = new QLineEdit(Settings().value(DialKey).toString());
    dialField->setObjectName(QStringLiteral("dialField"));
    dialField->setPlaceholderText(QStringLiteral("followed by the rig"));
    dialField->setToolTip(QStringLiteral(
        "The receiver's dial while recording, MHz, for the tone the orbit predicts; leave it empty when the rig "
        "followed the Doppler shift."));
    // The signal comes on Enter or when the field loses focus, not on each keystroke. expectAt()
    // reads the field itself, so text not yet stored counts too.
    connect(dialField, &QLineEdit::editingFinished, this,
        [this] { Settings().setValue(DialKey, dialField->text().trimmed()); });
}

std::optional<cw::TonePrior> ReceiverDoppler::expect(const cw::RecordingStart& start, double durationSeconds)
{
    note_.clear();
    // Forgetting the live tone keeps a late streamStarted() from drawing it over the recording's
    // waterfall.
    live_.reset();
    if (!receive::StartIsKnown(start))
        return std::nullopt;
    return expectAt(double(start.utcSeconds), durationSeconds);
}

std::optional<cw::TonePrior> ReceiverDoppler::expectLive(const QDateTime& start)
{
    note_.clear();
    // Milliseconds become seconds with their fraction, 1500 giving 1.5. The value is kept because
    // streamStarted() needs the time from which live_ counts.
    liveStartUnix_ = double(start.toMSecsSinceEpoch()) / 1000.0;
    live_ = expectAt(liveStartUnix_, LiveSeconds);
    return live_;
}

void ReceiverDoppler::streamStarted(const QDateTime& utc)
{
    // live_ itself is left unchanged, so after a second restart the curve is again worked out from
    // the first start and not from the previous restart.
    if (live_) {
        waterfall_->setExpectedTone(
            receive::StartingAt(*live_, liveStartUnix_, double(utc.toMSecsSinceEpoch()) / 1000.0),
            cw::SpectrumOptions {}.rowsPerSecond);
    }
}

// Both callers clear note_ first. Of the early returns only the one for a bad dial writes a note;
// the others leave it empty.
std::optional<cw::TonePrior> ReceiverDoppler::expectAt(double startUnix, double durationSeconds)
{
    QSettings settings = Settings();
    const rig::StationSettings station = rig::StationSettings::load(settings);
    if (!station.position || station.downlinkHz <= 0)
        return std::nullopt;
    orbit::DopplerPlan plan;
    plan.downlinkHz = station.downlinkHz;
    plan.pitchHz = station.pitchHz;
    plan.sideband = station.sideband;
    const QString dialText = dialField->text().trimmed();
    // A typed dial wins over a configured rig. The C locale makes the point the decimal sign
    // whatever the system's language.
    if (!dialText.isEmpty()) {
        bool ok = false;
        const double mhz = QLocale::c().toDouble(dialText, &ok);
        // Qt parses "nan" and "inf" as valid numbers, and a comparison of nan with 0 is false, so
        // only isfinite() stops them.
        if (!ok || !std::isfinite(mhz) || mhz <= 0) {
            note_ = QStringLiteral("The dial “%1” is not a frequency in MHz such as 145.8243; the whole band is "
                                   "searched.")
                        .arg(dialText);
            return std::nullopt;
        }
        // MHz to Hz: 145.8243 becomes 145824300.
        plan.fixedDialHz = mhz * 1e6;
    } else if (!station.rig.configured()) {
        return std::nullopt; // neither a dial nor a rig that kept the tone at the pitch
    }
    std::string error;
    const auto ground = orbit::GroundStation::Create(
        { station.position->latitude, station.position->longitude, station.altitudeM }, &error);
    if (!ground)
        return std::nullopt;

    history::Database db;
    if (!db.open(historyPath_).ok())
        return std::nullopt;
    history::Status status;
    const int catalog = share::ShareSettings::load(settings).noradId;
    auto tle = history::NewestElementSet(db, catalog, &status);
    // The second lookup is for a set that was not found, not for a failed read. With catalog
    // already 0 it would only repeat the first.
    if (!tle && catalog != 0 && status.ok())
        tle = history::NewestElementSet(db, 0, &status); // Sharing's number may be of another satellite
    if (!tle)
        return std::nullopt;

    QString why;
    const auto predictor = receive::PredictorAt(*tle, *ground, startUnix, &why);
    if (!predictor)
        return std::nullopt;
    auto prior = receive::ExpectedTone(*predictor, startUnix, durationSeconds, plan);
    if (prior) {
        waterfall_->setExpectedTone(*prior, cw::SpectrumOptions {}.rowsPerSecond);
        note_ = QStringLiteral("Searching within %1 Hz of the tone the orbit of %2 predicts.")
                    .arg(qRound(prior->marginHz))
                    .arg(history::SatelliteName(*tle));
        // Age is judged at the start of the audio, not at the present time, so an old recording is
        // measured against its own date.
        const QString stale = history::StaleMessage(*tle, startUnix);
        if (!stale.isEmpty())
            note_ += QStringLiteral(" Note: %1.").arg(stale);
    }
    return prior;
}

} // namespace orvanedec
