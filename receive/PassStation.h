// SPDX-License-Identifier: GPL-3.0-or-later
// A station that receives every pass by itself: it sleeps until shortly
// before each pass above the minimum elevation, tunes the rig for the Doppler
// shift and points the rotator, has the audio opened with the pass's expected
// tone, and at LOS closes it and keeps the pass's health in the history. The
// command line's station and the Passes window's "Receive the passes" share it.
#pragma once

#include "cw/StreamDecoder.h"
#include "history/Database.h"
#include "history/StationLog.h"
#include "receive/StationPlan.h"
#include "rig/DeviceLink.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace orvanedec::rig {
class PassFollower;
}

namespace orvanedec::receive {

// What the station listens to during a pass: a network input, a sound device.
class PassAudio {
public:
    virtual ~PassAudio() = default;
    // Opens the input for pass; the decoder searches first on prior, in
    // seconds from priorStartUnix, when there is one.
    virtual void open(const orbit::Pass& pass, const std::optional<cw::TonePrior>& prior, double priorStartUnix) = 0;
    // Closes it; what the decoder still held is kept before this returns.
    virtual void close() = 0;
    // The frames kept since open(), and what went wrong with the input.
    virtual int whole() const = 0;
    virtual int partial() const = 0;
    // The pass's best frame's SNR in 2500 Hz; nothing before a frame.
    virtual std::optional<double> bestSnrDb() const = 0;
    virtual QStringList faults() const = 0;
};

class PassStation : public QObject {
    Q_OBJECT
public:
    // How long before AOS the rig and rotator are readied, so the antenna is in place at rise.
    static constexpr double LeadSeconds = 60;

    // audio may be null: then only the rig and rotator follow the passes, and each pass's health says so.
    PassStation(StationPlan plan, PassAudio* audio, QObject* parent = nullptr);
    ~PassStation() override;

    void start();
    // Ends a pass under way with its summary; nothing else is left open.
    void finish();

    const StationPlan& plan() const { return plan_; }
    // The pass being received, from the lead before AOS to LOS.
    const std::optional<orbit::Pass>& current() const { return current_; }
    // Whether the rig follows the shift during the current pass.
    bool rigFollows() const { return rig_.link != nullptr; }

    // "2026-12-21 14:03:12 UTC"
    static QString Utc(double unixSeconds);

signals:
    // A line of the station's log: the next pass, a pass beginning, its summary.
    void said(const QString& line);
    // Something went wrong; the station goes on.
    void problem(const QString& message);
    void passBegun(const orvanedec::orbit::Pass& pass, bool underWay);
    // At LOS (or finish()), with the pass's health as it was kept.
    void passEnded(const orvanedec::history::ReceivedPass& pass);

private:
    // The rig or the rotator of one pass, and what became of it.
    struct DeviceUse {
        std::unique_ptr<rig::DeviceLink> link;
        int commands = 0;
        QString fault;
    };

    void wake();
    void sleepUntil(double unixSeconds);
    void beginPass(const orbit::Pass& pass, double now);
    std::optional<cw::TonePrior> tonePrior(const orbit::Pass& pass, double now) const;
    DeviceUse open(rig::Device device, const rig::Endpoint& endpoint);
    QString health(const char* what, const DeviceUse& use) const;
    history::ReceivedPass record(bool stopped) const;
    void keep(const history::ReceivedPass& pass);
    void endPass(bool stopped);

    StationPlan plan_;
    PassAudio* audio_;
    QTimer timer_;
    std::optional<orbit::Pass> current_;
    double lastLos_ = 0;
    double announced_ = 0;
    bool toldNone_ = false;
    DeviceUse rig_;
    DeviceUse rotator_;
    std::unique_ptr<rig::PassFollower> follower_;
    QDateTime receivedFrom_;
    std::unique_ptr<history::Database> log_; // opened at the first pass's end
};

} // namespace orvanedec::receive
