// SPDX-License-Identifier: GPL-3.0-or-later
#include "receive/PassStation.h"

#include "orbit/Doppler.h"
#include "rig/OrbitCurve.h"
#include "rig/PassFollower.h"

#include <algorithm>
#include <cmath>

namespace orvanedec::receive {

namespace {

// The longest sleep: the clock is looked at again after it, so a clock step
// or a suspended machine never makes a pass missed.
constexpr int LongestSleepMs = 30'000;
// How far ahead each search looks, 172,800 seconds from the moment of the wake. The window moves
// with the clock, so a pass beyond it is found by a later wake.
constexpr double PassSearchDays = 2;

double NowUnix()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Rounds to the nearest millisecond instead of cutting off: 12.9996 s becomes 13,000 ms and prints
// as second 13, where truncation would print 12.
QDateTime UtcMoment(double unixSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(std::llround(unixSeconds * 1000), Qt::UTC);
}

} // namespace

PassStation::PassStation(StationPlan plan, PassAudio* audio, QObject* parent)
    : QObject(parent)
    , plan_(std::move(plan))
    , audio_(audio)
{
    timer_.setSingleShot(true);
    // The timer fires once per start, so each path through wake() that should continue must arm it
    // again through sleepUntil().
    connect(&timer_, &QTimer::timeout, this, &PassStation::wake);
}

// Defined here because the header only forward-declares PassFollower, and unique_ptr needs the
// complete type to delete it. Destruction writes no summary or record for a pass under way;
// finish() does that.
PassStation::~PassStation() = default;

QString PassStation::Utc(double unixSeconds)
{
    return UtcMoment(unixSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

void PassStation::start()
{
    wake();
}

void PassStation::finish()
{
    // Stopped first, so no later wake begins another pass. The pass ended here is not taken up
    // again by a new start(), since endPass() moves lastLos_ to its LOS.
    timer_.stop();
    if (current_)
        endPass(true);
}

// Decides everything afresh from the clock and the members, so waking early or repeatedly does no
// harm. A pass that has reached LOS is ended first, and the same call goes on to look for the next
// one.
void PassStation::wake()
{
    const double now = NowUnix();
    if (current_) {
        if (now >= current_->losUnix) {
            endPass(false);
        } else {
            sleepUntil(current_->losUnix);
            return;
        }
    }
    // Without a predictor the timer stays unarmed and the station idle. beginPass() and
    // tonePrior() dereference the predictor on the strength of this check.
    if (!plan_.predictor)
        return;
    const orbit::PassList list = plan_.predictor->find(now, now + PassSearchDays * 86400, plan_.minElevationDeg);
    const orbit::Pass* next = nullptr;
    for (const orbit::Pass& pass : list.passes)
        if (pass.losUnix > now && pass.aosUnix > lastLos_) {
            next = &pass;
            break;
        }
    if (!next) {
        if (list.error != orbit::Sgp4Error::None)
            emit problem(QString::fromStdString(list.message()));
        else if (!toldNone_)
            emit said(QStringLiteral("No pass above %1° in the next %2 days; looking again later.")
                          .arg(plan_.minElevationDeg)
                          .arg(PassSearchDays));
        // Holds back the "no pass" line on later wakes until a pass has been found again.
        toldNone_ = true;
        sleepUntil(now + 3600);
        return;
    }
    toldNone_ = false;
    if (now < next->aosUnix - LeadSeconds) {
        // announced_ holds the AOS last announced, so the repeated wakes of a long wait do not say
        // the same pass again.
        if (announced_ != next->aosUnix) {
            announced_ = next->aosUnix;
            emit said(QStringLiteral("Next pass: AOS %1, maximum elevation %2°, LOS %3; sleeping until then.")
                          .arg(Utc(next->aosUnix), QString::number(next->maxElevationDeg, 'f', 1), Utc(next->losUnix)));
        }
        sleepUntil(next->aosUnix - LeadSeconds);
        return;
    }
    beginPass(*next, now);
    sleepUntil(current_->losUnix);
}

// The target is not remembered: wake() works it out again each time. A target an hour away is cut
// from 3,600,000 ms to 30,000 ms, and one already past gives 0, which fires on the next turn of
// the event loop. The cast drops fractions of a millisecond, so a wake may come just short of its
// target and sleep once more.
void PassStation::sleepUntil(double unixSeconds)
{
    const double ms = (unixSeconds - NowUnix()) * 1000;
    timer_.start(static_cast<int>(std::clamp(ms, 0.0, double(LongestSleepMs))));
}

void PassStation::beginPass(const orbit::Pass& pass, double now)
{
    current_ = pass;
    const bool underWay = now > pass.aosUnix;
    emit said(QStringLiteral("Pass: AOS %1, maximum elevation %2°, LOS %3%4.")
                  .arg(Utc(pass.aosUnix), QString::number(pass.maxElevationDeg, 'f', 1), Utc(pass.losUnix),
                      underWay ? QStringLiteral(" (under way)") : QString()));
    // Both devices come first: the follower borrows their links as plain pointers, null for a
    // device not in use, and tonePrior() reads rig_.link to choose its dial.
    rig_ = open(rig::Device::Rig, plan_.rig);
    rotator_ = open(rig::Device::Rotator, plan_.rotator);
    follower_ = std::make_unique<rig::PassFollower>(rig_.link.get(), rotator_.link.get(), plan_.tuning);
    // Connected before follow(), so the counts include commands given from its very start.
    connect(follower_.get(), &rig::PassFollower::dialCommanded, this, [this] { ++rig_.commands; });
    connect(follower_.get(), &rig::PassFollower::aimCommanded, this, [this] { ++rotator_.commands; });
    follower_->follow(rig::OrbitCurve(*plan_.predictor, pass, plan_.downlinkHz));
    emit passBegun(pass, underWay);
    if (audio_) {
        receivedFrom_ = QDateTime::currentDateTimeUtc();
        audio_->open(pass, tonePrior(pass, now), now);
    }
}

// The tone the orbit predicts over the rest of the pass, in seconds from
// now: at the pitch while the rig follows the shift, moving with it on a fixed dial.
std::optional<cw::TonePrior> PassStation::tonePrior(const orbit::Pass& pass, double now) const
{
    orbit::DopplerPlan plan;
    plan.downlinkHz = plan_.downlinkHz;
    plan.pitchHz = plan_.tuning.pitchHz;
    plan.sideband = plan_.tuning.sideband;
    // With a rig link the fixed dial stays unset, even if the plan has one. With neither, or
    // without a downlink frequency, no tone can be predicted.
    if (!rig_.link)
        plan.fixedDialHz = plan_.fixedDialHz;
    if (plan_.downlinkHz <= 0 || (!rig_.link && !plan.fixedDialHz))
        return std::nullopt;
    // A little past LOS: the audio runs on until the input is closed.
    cw::TonePrior prior;
    // Begun 60 s before AOS, a 600 s pass gives a track of 660 + 60 = 720 s.
    prior.track = orbit::ToneTrack(*plan_.predictor, now, pass.losUnix - now + LeadSeconds, plan);
    if (prior.track.empty())
        return std::nullopt;
    return prior;
}

PassStation::DeviceUse PassStation::open(rig::Device device, const rig::Endpoint& endpoint)
{
    DeviceUse use;
    // A null link marks a device as unused for the rest of the pass; the rig also counts as unused
    // when there is no downlink frequency to tune to.
    if (!endpoint.configured() || (device == rig::Device::Rig && plan_.downlinkHz <= 0))
        return use;
    use.link = std::make_unique<rig::DeviceLink>(device, endpoint);
    DeviceUse* target = device == rig::Device::Rig ? &rig_ : &rotator_;
    // Reception goes on whatever a device does; its fault is told once and kept for the summary.
    connect(use.link.get(), &rig::DeviceLink::fault, this, [this, target](const QString& message) {
        emit problem(message);
        target->fault = message;
    });
    use.link->open();
    return use;
}

QString PassStation::health(const char* what, const DeviceUse& use) const
{
    if (!use.link)
        return {};
    // One recorded fault replaces the count, however many commands were given. Otherwise the text
    // reads like ", rig 42 settings".
    return QStringLiteral(", %1 %2").arg(QString::fromLatin1(what),
        use.fault.isEmpty() ? QStringLiteral("%1 settings").arg(use.commands) : QStringLiteral("not answering"));
}

// Needs current_ still set, and the audio already closed so that its frame counts are final.
history::ReceivedPass PassStation::record(bool stopped) const
{
    history::ReceivedPass pass;
    pass.satellite = plan_.satellite;
    pass.aosUtc = UtcMoment(current_->aosUnix);
    pass.losUtc = UtcMoment(current_->losUnix);
    pass.maxElevationDeg = current_->maxElevationDeg;
    pass.receivedFromUtc = receivedFrom_;
    pass.receivedToUtc = QDateTime::currentDateTimeUtc();
    QStringList faults;
    if (audio_) {
        pass.whole = audio_->whole();
        pass.partial = audio_->partial();
        pass.bestSnrDb = audio_->bestSnrDb();
        faults = audio_->faults();
    } else {
        faults << QStringLiteral("no audio input: followed only");
    }
    if (!rig_.fault.isEmpty())
        faults << rig_.fault;
    if (!rotator_.fault.isEmpty())
        faults << rotator_.fault;
    if (stopped)
        faults << QStringLiteral("stopped before LOS");
    // The rig and rotator may report the same text; it is kept once, in first-seen order.
    faults.removeDuplicates();
    pass.fault = faults.join(QStringLiteral("; "));
    return pass;
}

// The pass in the station's record in the history; a failure is said and the station goes on.
void PassStation::keep(const history::ReceivedPass& pass)
{
    if (!log_) {
        auto db = std::make_unique<history::Database>();
        const history::Status opened = db->open(plan_.databasePath);
        if (!opened.ok()) {
            emit problem(QStringLiteral("the pass is not in the history: %1").arg(opened.message));
            return;
        }
        // Stored only after a successful open, so a failed one is tried again at the next pass's
        // end.
        log_ = std::move(db);
    }
    const history::Status status = history::RecordReceivedPass(*log_, pass);
    if (!status.ok())
        emit problem(QStringLiteral("the pass is not in the history: %1").arg(status.message));
}

// The order matters: the follower goes before the links it points to, the audio closes before its
// results are read, and the devices and current_ are cleared only after the summary, the record
// and passEnded have used them.
void PassStation::endPass(bool stopped)
{
    follower_.reset();
    if (audio_)
        audio_->close();
    const history::ReceivedPass pass = record(stopped);
    const QString reception = audio_
        ? QStringLiteral(", frames %1 whole, %2 partial%3")
              .arg(pass.whole)
              .arg(pass.partial)
              .arg(pass.bestSnrDb ? QStringLiteral(", best SNR %1 dB").arg(*pass.bestSnrDb, 0, 'f', 1) : QString())
        : QString();
    emit said(QStringLiteral("Pass %1: maximum elevation %2°%3%4%5%6.")
                  .arg(Utc(current_->aosUnix), QString::number(current_->maxElevationDeg, 'f', 1), reception,
                      health("rig", rig_), health("rotator", rotator_),
                      stopped ? QStringLiteral(", stopped before LOS") : QString()));
    if (!plan_.databasePath.isEmpty())
        keep(pass);
    emit passEnded(pass);
    rig_ = {};
    rotator_ = {};
    // Must precede the reset below, which discards the LOS.
    lastLos_ = current_->losUnix;
    current_.reset();
}

} // namespace orvanedec::receive
