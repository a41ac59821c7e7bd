// SPDX-License-Identifier: GPL-3.0-or-later
// "Receive the passes" in the Receive window: the unattended station's
// schedule with the window's chosen input as its audio, and the current pass
// on a line of the window's own.
#pragma once

#include "receive/PassStation.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace orvanedec {

class ReceiveWindow;

class ReceiverPasses : public QObject, public receive::PassAudio {
    Q_OBJECT
public:
    ReceiverPasses(ReceiveWindow& window, receive::StationPlan plan, std::function<void(const QString&)> report);
    ~ReceiverPasses() override;

    void start() { station_.start(); }
    void finish() { station_.finish(); }
    const receive::PassStation& station() const { return station_; }

    void open(const orbit::Pass& pass, const std::optional<cw::TonePrior>& prior, double priorStartUnix) override;
    void close() override;
    int whole() const override;
    int partial() const override;
    std::optional<double> bestSnrDb() const override { return bestSnrDb_; }
    QStringList faults() const override { return faults_; }

    // A frame decoded while the pass's input is open.
    void noteFrame(const cw::DecodedFrame& frame);
    // What went wrong with the input during the pass.
    void noteFault(const QString& message);
    // The input ended by itself (a sound input unplugged): it is opened again
    // when it returns before LOS, and the time without audio noted.
    void inputEnded();

private:
    void say(const QString& line);
    void reopen();
    void carry();

    ReceiveWindow& window_;
    std::function<void(const QString&)> report_;
    receive::PassStation station_;
    QStringList faults_;
    bool open_ = false;
    int whole_ = 0; // what the pass kept, when its input closed
    int partial_ = 0;
    // To open the same input the same way again after it was gone.
    std::optional<cw::TonePrior> prior_;
    double priorStartUnix_ = 0;
    QString input_;
    QTimer retry_;
    qint64 goneSinceMs_ = 0;
    double goneSeconds_ = 0; // this pass's, without its input
    std::optional<double> bestSnrDb_;
};

} // namespace orvanedec
