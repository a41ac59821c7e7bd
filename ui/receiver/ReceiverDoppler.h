// SPDX-License-Identifier: GPL-3.0-or-later
// The Receive window's knowledge of the orbit: from the newest element set,
// the station's settings and the dial, the tone a recording or a live input
// should hold, for the decoder to search there and the waterfall to draw.
// Whatever is missing, nothing is expected and the band is searched blind as
// before.
#pragma once

#include "cw/RecordingStart.h"
#include "cw/StreamDecoder.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

class QLineEdit;

namespace orvanedec {

class ReceiverWaterfall;

class ReceiverDoppler : public QObject {
    Q_OBJECT
public:
    // The expected tone is drawn on waterfall.
    ReceiverDoppler(ReceiverWaterfall* waterfall, QObject* parent);

    // The dial while recording or listening, MHz; empty when the rig followed
    // the Doppler shift (then the tone stays at the station's pitch). Remembered.
    QLineEdit* dialField;

    // Where the element sets are kept: the program's history unless set.
    void setHistoryPath(const QString& path) { historyPath_ = path; }

    // The tone expected over durationSeconds of audio that began at start;
    // nothing when the element set, the station, the downlink, the dial or a
    // known start is missing. note() then says what was used, what was wrong
    // with the dial, or nothing.
    // Call it after the waterfall was cleared for that audio.
    std::optional<cw::TonePrior> expect(const cw::RecordingStart& start, double durationSeconds);
    // The same for live audio from start on.
    std::optional<cw::TonePrior> expectLive(const QDateTime& start);
    // Live audio began (again) at utc: the waterfall's curve starts there.
    void streamStarted(const QDateTime& utc);
    const QString& note() const { return note_; }

private:
    std::optional<cw::TonePrior> expectAt(double startUnix, double durationSeconds);

    ReceiverWaterfall* waterfall_;
    QString historyPath_;
    QString note_;
    std::optional<cw::TonePrior> live_; // from liveStartUnix_ on
    double liveStartUnix_ = 0;
};

} // namespace orvanedec
