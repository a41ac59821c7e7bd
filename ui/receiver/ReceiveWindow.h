// SPDX-License-Identifier: GPL-3.0-or-later
// The receive window: decodes a recording, a live sound input or network
// audio, keeps the frames in the history as they come, and hands the chosen
// ones to the main window.
#pragma once

#include "cw/RecordingDecoder.h"
#include "cw/RecordingStart.h"
#include "cw/Transcript.h"
#include "receive/FrameKeeper.h"
#include "receive/UdpAudioSource.h"
#include "ui/receiver/ReceiverModule.h"

#include <QAudioDevice>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMediaDevices;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace orvanedec {

namespace cw {
class BandSpectrum;
}
class ReceiverDoppler;
class ReceiverLiveSource;
class ReceiverPasses;
class ReceiverWaterfall;

class ReceiveWindow : public QWidget, public ReceiverModule {
    Q_OBJECT
public:
    // Below this, a character is marked in the frame list.
    static constexpr float LowConfidence = 0.8f;

    ReceiveWindow(QWidget* parent, SendToDecoder send);
    ~ReceiveWindow() override;

    QWidget* widget() override { return this; }
    void openRecording() override;
    void decodeFile(const QString& path) override;
    void listen() override;
    void receivePasses(const receive::StationPlan& plan, std::function<void(const QString&)> report) override;
    void stopReceivingPasses() override;
    bool receivingPasses() const override { return passes_ != nullptr; }

    // Live decoding from device, or with a null device from whatever is
    // fed to liveSource() (the tests' way in).
    void startListening(const QAudioDevice& device);
    // Listening to network audio: the network input's fields set, then as its Listen does.
    void startNetworkListening(const receive::UdpAudioOptions& options);
    void stopListening();
    // A pass's listening on the chosen input, the decoder searching first on
    // prior (seconds from priorStartUnix), recorded to recordDirectory unless
    // it is empty. Listening already under way gives way to it. Why it could
    // not start, or nothing.
    // With input (an id as chosenInput() gives it), that input or nothing.
    QString listenForPass(const std::optional<cw::TonePrior>& prior, double priorStartUnix,
        const QString& recordDirectory, const QString& input = {});
    // The input chosen now: a sound input's id, or the network's.
    QString chosenInput() const;
    // Whether the input is there to be listened to (the network always is).
    bool inputPresent(const QString& input) const;
    // Stops listening and keeps what the decoder still held before returning.
    void endListeningNow();
    const receive::FrameKeeper& keeper() const { return *keeper_; }
    // Where decoded frames are kept: the program's history unless set.
    void setHistoryPath(const QString& path);
    ReceiverLiveSource* liveSource() const { return liveSource_; }
    bool decoding() const { return recording_ != nullptr || opener_ != nullptr; }
    bool listening() const { return listening_; }

    QPushButton* openButton;
    QProgressBar* progress;
    QPushButton* cancelButton;
    QLineEdit* startField; // the recording's start, UTC
    QLabel* startNote;
    ReceiverDoppler* doppler; // the tone the orbit predicts, with the dial's field
    QComboBox* inputChoice; // the sound inputs, then network audio
    QLineEdit* udpAddress; // network audio: where to listen, the port, the sender's rate
    QSpinBox* udpPort;
    QSpinBox* udpRate;
    QPushButton* listenButton;
    QProgressBar* level;
    QLabel* toneLabel;
    QLabel* speedLabel;
    ReceiverWaterfall* waterfall;
    QPlainTextEdit* decodedText; // characters as they come
    QListWidget* frameList; // one frame a line, checked ones are sent
    QLineEdit* freeText; // what else was keyed
    QPushButton* sendButton;
    QCheckBox* keepFrames; // frames go to the history as they are decoded
    QLabel* statusLine;
    QLabel* passLine; // the pass being received, while the passes are

protected:
    // Closing stops listening and decoding; what was decoded stays for the next opening.
    void closeEvent(QCloseEvent* event) override;

private:
    struct OpenedRecording {
        std::unique_ptr<cw::AudioFile> file;
        cw::AudioFileError error = cw::AudioFileError::None;
        std::string message;
        cw::RecordingStart start;
    };
    void startRecording(const QString& path, OpenedRecording& opened);
    void decodeSlice();
    void endRecording();
    void fillInputs(bool sayWhenNone = true);
    void onInputsChanged();
    void checkInputs();
    void checkListeningDevice();
    void onCharacter(const cw::DecodedCharacter& character);
    void onFrame(const cw::DecodedFrame& frame);
    void onStatus(const cw::DecoderStatus& status);
    void onLiveStopped();
    void onStreamStarted(const QDateTime& utc);
    void ensureWorker();
    // Goes on without a worker that did not answer a stop: the sound backend
    // may wait for ever on an input that went away.
    void letWorkerGo();
    void beginListening(const QString& input);
    void showNetworkFields();
    void rememberInput();
    void startChosenInput();
    void flushText();
    void beginSession(const QString& source);
    void send();
    void setStatus(const QString& text);
    void notePassFault(const QString& message);

    SendToDecoder send_;
    QMediaDevices* devices_ = nullptr;

    // A recording being decoded, a slice per turn of the event loop.
    std::unique_ptr<cw::RecordingDecoder> recording_;
    std::unique_ptr<cw::BandSpectrum> recordingSpectrum_;
    QTimer slices_;
    std::unique_ptr<QThread> opener_; // opening the next recording
    bool openCancelled_ = false; // Cancel was pressed while it was being opened
    cw::RecordingStart recordingStart_;
    QString autoStartText_; // what startField was filled with, to tell an edit

    // Live decoding on the one worker thread. A thread held in the sound
    // backend is let go (letWorkerGo), so the window owns it by pointer.
    QThread* worker_ = nullptr;
    ReceiverLiveSource* liveSource_ = nullptr; // lives on worker_, deleted when it finishes
    receive::UdpAudioSource* udpSource_ = nullptr; // the same way
    bool stopAsked_ = false; // the user ended listening, not the input
    bool network_ = false; // the one listening is udpSource_, not liveSource_
    bool listening_ = false;
    QAudioDevice listeningDevice_;
    QTimer deviceCheck_; // Qt does not always say when an input comes or goes; the list itself does
    QTimer stopWait_; // how long a stop may take before the worker is given up
    bool workerOpenedInput_ = false; // worker_ was asked to open a sound input: it may be held
    QDateTime liveStartUtc_;

    // What the current recording or listening gave.
    QString source_; // the recording's file name, or "live"
    cw::Transcript transcript_;
    QString pendingText_; // decoded characters not yet shown
    bool previousInFrame_ = false;
    int frameCount_ = 0;
    std::unique_ptr<receive::FrameKeeper> keeper_;

    // Receiving the passes: the station, and what the next listening is for.
    struct PassListening {
        std::optional<cw::TonePrior> prior;
        double priorStartUnix = 0;
        QString recordDirectory;
    };
    std::unique_ptr<ReceiverPasses> passes_;
    std::optional<PassListening> forPass_;
};

} // namespace orvanedec
