// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverPasses.h"

#include "ui/receiver/ReceiveWindow.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

namespace orvanedec {

namespace {

QString Clock(double unixSeconds)
{
    // Shows the time of day without a date, and cuts fractions off: 86399.9 gives 23:59:59.
    return QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000), Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

ReceiverPasses::ReceiverPasses(
    ReceiveWindow& window, receive::StationPlan plan, std::function<void(const QString&)> report)
    : window_(window)
    , report_(std::move(report))
    , station_(std::move(plan), this)
{
    // Once started, it calls reopen() every second until the input is back or the pass is over.
    retry_.setInterval(1000);
    connect(&retry_, &QTimer::timeout, this, &ReceiverPasses::reopen);
    connect(&station_, &receive::PassStation::said, this, &ReceiverPasses::say);
    connect(&station_, &receive::PassStation::problem, this, [this](const QString& message) {
        window_.passLine->setToolTip(message);
        if (report_)
            report_(message);
    });
    connect(&station_, &receive::PassStation::passBegun, this, [this](const orbit::Pass& pass, bool underWay) {
        // All values go in through a single arg() call, so a percent sign in the satellite's name
        // is not taken for a placeholder.
        window_.passLine->setText(
            QStringLiteral("Pass of %1%2: AOS %3, maximum elevation %4°, LOS %5 UTC")
                .arg(station_.plan().satellite, underWay ? QStringLiteral(" (under way)") : QString(),
                    receive::PassStation::Utc(pass.aosUnix), QString::number(pass.maxElevationDeg, 'f', 1),
                    Clock(pass.losUnix)));
    });
}

ReceiverPasses::~ReceiverPasses() = default;

void ReceiverPasses::carry()
{
    // Each opening of the input starts the window's counts afresh.
    whole_ += window_.keeper().whole();
    partial_ += window_.keeper().partial();
}

void ReceiverPasses::inputEnded()
{
    // Ignored when close() has already ended the input or no pass is current. Clearing open_ below
    // also makes a second call harmless to the counts.
    if (!open_ || !station_.current())
        return;
    carry();
    open_ = false;
    goneSinceMs_ = QDateTime::currentMSecsSinceEpoch();
    retry_.start();
}

void ReceiverPasses::reopen()
{
    if (!station_.current()) {
        retry_.stop();
        return;
    }
    // Waits for the next tick while the input is missing or the window is busy listening or
    // decoding.
    if (!window_.inputPresent(input_) || window_.listening() || window_.decoding())
        return;
    // The text returned is the reason for a failure; it is not reported here, because the timer
    // tries again in a second.
    if (!window_.listenForPass(prior_, priorStartUnix_, station_.plan().recordDirectory, input_).isEmpty())
        return;
    retry_.stop();
    open_ = true;
    // Gaps add up over the pass: 4 s and later 6 s make 10.
    goneSeconds_ += double(QDateTime::currentMSecsSinceEpoch() - goneSinceMs_) / 1000.0;
    if (report_)
        report_(QStringLiteral("The input is back; listening again."));
}

void ReceiverPasses::say(const QString& line)
{
    // The current pass stays on the line while it lasts; between passes, what the station said last.
    if (!station_.current() || line.startsWith(QStringLiteral("Pass ")))
        window_.passLine->setText(line);
    if (report_)
        report_(line);
}

void ReceiverPasses::open(const orbit::Pass&, const std::optional<cw::TonePrior>& prior, double priorStartUnix)
{
    // Everything counted for the previous pass is cleared before listening begins, so that nothing
    // from this pass is lost.
    faults_.clear();
    whole_ = 0;
    partial_ = 0;
    goneSeconds_ = 0;
    bestSnrDb_.reset();
    prior_ = prior;
    priorStartUnix_ = priorStartUnix;
    const QString trouble = window_.listenForPass(prior, priorStartUnix, station_.plan().recordDirectory);
    open_ = trouble.isEmpty();
    // Kept even when opening failed, so reopen() tries this input and not one chosen later.
    input_ = window_.chosenInput();
    if (!open_) {
        faults_ << trouble;
        if (report_)
            report_(trouble);
        // The input may come before LOS, or the recording being decoded end.
        goneSinceMs_ = QDateTime::currentMSecsSinceEpoch();
        retry_.start();
    }
}

void ReceiverPasses::close()
{
    // A running timer means the input is still gone, so the last gap is ended here; reopen()
    // closes the others.
    if (retry_.isActive()) {
        retry_.stop();
        goneSeconds_ += double(QDateTime::currentMSecsSinceEpoch() - goneSinceMs_) / 1000.0;
    }
    // Any time the input was gone is told, in whole seconds.
    if (goneSeconds_ > 0)
        faults_ << QStringLiteral("no audio for %1 s").arg(std::max(1L, std::lround(goneSeconds_)));
    if (!open_)
        return;
    // open_ stays true during this call, so noteFrame() still takes frames that come out as
    // listening ends.
    window_.endListeningNow();
    carry();
    open_ = false;
}

int ReceiverPasses::whole() const
{
    // The window's count is added only while open; after that carry() has included it in whole_,
    // and adding it again would count frames twice.
    return whole_ + (open_ ? window_.keeper().whole() : 0);
}

int ReceiverPasses::partial() const
{
    return partial_ + (open_ ? window_.keeper().partial() : 0);
}

void ReceiverPasses::noteFrame(const cw::DecodedFrame& frame)
{
    // The first frame sets the best by itself, so a pass heard only at -3 dB reports -3 and not 0.
    if (open_)
        bestSnrDb_ = std::max(bestSnrDb_.value_or(frame.snrDb), frame.snrDb);
}

void ReceiverPasses::noteFault(const QString& message)
{
    if (station_.current())
        faults_ << message;
}

} // namespace orvanedec
