// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiverPasses.h"

#include "ui/receiver/ReceiveWindow.h"

#include <QLabel>

namespace orvanedec {

namespace {

QString Clock(double unixSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(unixSeconds * 1000), Qt::UTC).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

ReceiverPasses::ReceiverPasses(
    ReceiveWindow& window, receive::StationPlan plan, std::function<void(const QString&)> report)
    : window_(window)
    , report_(std::move(report))
    , station_(std::move(plan), this)
{
    connect(&station_, &receive::PassStation::said, this, &ReceiverPasses::say);
    connect(&station_, &receive::PassStation::problem, this, [this](const QString& message) {
        window_.passLine->setToolTip(message);
        if (report_)
            report_(message);
    });
    connect(&station_, &receive::PassStation::passBegun, this, [this](const orbit::Pass& pass, bool underWay) {
        window_.passLine->setText(
            QStringLiteral("Pass of %1%2: AOS %3, maximum elevation %4°, LOS %5 UTC")
                .arg(station_.plan().satellite, underWay ? QStringLiteral(" (under way)") : QString(),
                    receive::PassStation::Utc(pass.aosUnix), QString::number(pass.maxElevationDeg, 'f', 1),
                    Clock(pass.losUnix)));
    });
}

ReceiverPasses::~ReceiverPasses() = default;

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
    faults_.clear();
    whole_ = 0;
    partial_ = 0;
    const QString trouble = window_.listenForPass(prior, priorStartUnix, station_.plan().recordDirectory);
    open_ = trouble.isEmpty();
    if (!open_) {
        faults_ << trouble;
        if (report_)
            report_(trouble);
    }
}

void ReceiverPasses::close()
{
    if (!open_)
        return;
    window_.endListeningNow();
    whole_ = window_.keeper().whole();
    partial_ = window_.keeper().partial();
    open_ = false;
}

int ReceiverPasses::whole() const
{
    return open_ ? window_.keeper().whole() : whole_;
}

int ReceiverPasses::partial() const
{
    return open_ ? window_.keeper().partial() : partial_;
}

void ReceiverPasses::noteFault(const QString& message)
{
    if (station_.current())
        faults_ << message;
}

} // namespace orvanedec
