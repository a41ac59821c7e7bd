// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/receiver/ReceiveWindow.h"

#include "cw/BandSpectrum.h"
#include "receive/StationPlan.h"
#include "rig/StationSettings.h"
#include "ui/receiver/ReceiverDoppler.h"
#include "ui/receiver/ReceiverFrameDelegate.h"
#include "ui/receiver/ReceiverLiveSource.h"
#include "ui/receiver/ReceiverPasses.h"
#include "ui/receiver/ReceiverWaterfall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSettings>
#include <QSpinBox>
#include <QTextBlock>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orvanedec {

namespace {

// What the window says, in one place.
namespace Text {
// Decodes Morse from a recording or from live audio, shows its text and frames, and hands the
// checked frames to the callback given at construction. A recording is opened on a thread of its
// own and then decoded on the window's thread in short timer slices; live sources work on one
// shared worker thread and report through signals. Both ways meet in onCharacter, onFrame and
// onStatus, after beginSession has cleared the last results. A live session begins in
// beginListening and ends in onLiveStopped, with listening_ true in between. Receiving a pass
// drives the same live path through listenForPass.
const QString Title = QStringLiteral("Receive");
const QString Open = QStringLiteral("Open recording…");
const QString Cancel = QStringLiteral("Cancel");
const QString Listen = QStringLiteral("Listen");
const QString Stop = QStringLiteral("Stop");
const QString Send = QStringLiteral("Send to decoder");
const QString FileFilter = QStringLiteral("Recordings (*.wav *.flac *.ogg *.oga *.opus *.mp3);;All files (*)");
const QString StopFirst = QStringLiteral("Stop listening before opening a recording.");
const QString NoInput
    = QStringLiteral("No sound input device found: connect one to listen, or listen to network audio (UDP).");
const QString Network = QStringLiteral("Network audio (UDP)");
const QString Stopped = QStringLiteral("Stopped");
const QString Keep = QStringLiteral("Keep frames in the history as they are decoded");
const QString BadAddress = QStringLiteral("“%1” is not an IP address such as 127.0.0.1.");
const QString Estimated = QStringLiteral("estimated from the file's time");
// Whole seconds and no zone mark. The start field is compared as text with what was last filled
// in, so both must be written in this one format.
const QString StartFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString NoAnswer
    = QStringLiteral("The sound input “%1” does not answer; listening ended without it. What was decoded is kept.");
} // namespace Text

// A stop ends the decoder in well under a second; one that takes this long is
// held in the sound backend, and the window does not wait for it any longer.
constexpr int StopWaitMs = 5000;

// Workers let go that have not come back. One still held at exit makes
// PulseAudio's teardown abort (its lock is in use by the waiting thread), so
// the process then ends with its status before the static destructors run.
// PulseAudio and on_exit, which passes the status, are glibc's; elsewhere a
// held worker is simply left to the system.
std::atomic<int> HeldWorkers { 0 };

#if defined(__GLIBC__)
void EndIfHeld(int status, void*)
{
    if (HeldWorkers.load() > 0) {
        // _Exit does not flush stdio buffers, so output still waiting in them would be lost
        // without this.
        std::fflush(nullptr);
        std::_Exit(status);
    }
}
#endif

// The window goes on without worker; it ends, and is deleted, if it ever comes back.
void LetGo(QThread* worker)
{
#if defined(__GLIBC__)
    // Registered after Qt Multimedia's own teardown, so run before it.
    static const bool registered = on_exit(EndIfHeld, nullptr) == 0;
    // The static is initialised once, so the handler is registered a single time however many
    // workers are let go.
    Q_UNUSED(registered);
#endif
    ++HeldWorkers;
    // Direct, so the count falls in the finishing thread itself and needs no event loop on the
    // window's side, which may be gone at exit. That is also why the counter is atomic.
    QObject::connect(
        worker, &QThread::finished, worker, [] { --HeldWorkers; }, Qt::DirectConnection);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Only a request: a worker held in a call sees it when that call returns and its event loop
    // runs again.
    worker->quit();
}

// The choices kept from one start to the next.
namespace Setting {
const QString Input = QStringLiteral("receiver/input"); // a sound input's id, or NetworkInput
const QString Address = QStringLiteral("receiver/udpAddress");
const QString Port = QStringLiteral("receiver/udpPort");
const QString Rate = QStringLiteral("receiver/udpRate");
const QString Keep = QStringLiteral("receiver/keepFrames");
} // namespace Setting

// What the input list holds for network audio, where a sound input holds its QAudioDevice.
const QString NetworkInput = QStringLiteral("udp");

// The program's settings, as its other windows keep them.
QSettings Settings()
{
    // QSettings cannot be copied; the returned temporary is built directly in the caller, which
    // then owns an object of its own.
    return QSettings(QStringLiteral("orvanedec"), QStringLiteral("orvanedec"));
}

// Whether the sent frames were kept as they were decoded.
constexpr int KeptRole = ReceiverFrameDelegate::PartialRole + 100;

// A slice of decoding per turn of the event loop: short enough that the
// window stays responsive, long enough that the loop's cost is small.
constexpr int SliceMilliseconds = 15;
// The clock is read between steps, so a slice can overrun by one step. At 48000 Hz a step of this
// size covers about 0.17 s of audio.
constexpr std::size_t SliceSamples = 8192;

// Gives the text for the start field; 0 becomes “1970-01-01 00:00:00”.
QString UtcText(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Text::StartFormat);
}

QString Frames(int count)
{
    return count == 1 ? QStringLiteral("1 frame") : QStringLiteral("%1 frames").arg(count);
}

// Returns an invalid QDateTime for text that cannot be read, an empty field included. send() looks
// at the field itself to tell the two apart.
QDateTime ParseStart(const QString& text)
{
    if (auto seconds = cw::ParseUtcTime(text.trimmed().toStdString()))
        return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
    return {};
}

} // namespace

// Builds the widgets and lays them out, then makes the connections. Saved settings are put into
// the fields before their signals are connected, and fillInputs comes last because it touches the
// input list, the listen button, the network fields and the status line.
ReceiveWindow::ReceiveWindow(QWidget* parent, SendToDecoder send)
    : QWidget(parent, Qt::Window)
    , send_(std::move(send))
{
    receive::RegisterDecoderTypes();
    setObjectName(QStringLiteral("ReceiveWindow"));
    setWindowTitle(Text::Title);

    // Returns the widget with its own type, so that it can be made, named and assigned in one
    // expression.
    auto named = [](auto* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    openButton = named(new QPushButton(Text::Open), "openButton");
    progress = named(new QProgressBar, "progress");
    // Thousandths: decodeSlice multiplies the decoder's progress by 1000, so half way is 500.
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    cancelButton = named(new QPushButton(Text::Cancel), "cancelButton");
    cancelButton->setEnabled(false);
    startField = named(new QLineEdit, "startField");
    startField->setPlaceholderText(QStringLiteral("2026-12-21 14:03:12"));
    startField->setToolTip(QStringLiteral("When the recording began, UTC; taken from the file name where it has a time "
                                          "stamp. Edit it before sending when you know better."));
    startNote = named(new QLabel, "startNote");
    inputChoice = named(new QComboBox, "inputChoice");
    inputChoice->setMinimumContentsLength(24);
    const QSettings settings = Settings();
    udpAddress
        = named(new QLineEdit(settings.value(Setting::Address, QStringLiteral("127.0.0.1")).toString()), "udpAddress");
    udpAddress->setToolTip(QStringLiteral("Where to listen: 127.0.0.1 for an SDR program on this computer, 0.0.0.0 "
                                          "for one anywhere on the network."));
    udpPort = named(new QSpinBox, "udpPort");
    udpPort->setRange(1, 65535);
    udpPort->setValue(settings.value(Setting::Port, receive::UdpAudioOptions {}.port).toInt());
    udpRate = named(new QSpinBox, "udpRate");
    udpRate->setRange(8000, 192000);
    udpRate->setSuffix(QStringLiteral(" Hz"));
    udpRate->setValue(settings.value(Setting::Rate, 48000).toInt());
    udpRate->setToolTip(QStringLiteral("The sample rate the SDR program sends (gqrx and SDR++: 48000)."));
    listenButton = named(new QPushButton(Text::Listen), "listenButton");
    level = named(new QProgressBar, "level");
    // The same limits to which onStatus clamps the level; −80 is also the resting value.
    level->setRange(-80, 0);
    level->setValue(-80);
    level->setFormat(QStringLiteral("%v dB"));
    toneLabel = named(new QLabel(QStringLiteral("Tone: –")), "toneLabel");
    speedLabel = named(new QLabel(QStringLiteral("Speed: –")), "speedLabel");
    // Default options, made only for their tone limits. startRecording decodes with the same
    // defaults, so the waterfall spans the band that is decoded there.
    const cw::DecoderOptions band;
    waterfall = new ReceiverWaterfall(band.minToneHz, band.maxToneHz);
    doppler = new ReceiverDoppler(waterfall, this);
    decodedText = named(new QPlainTextEdit, "decodedText");
    decodedText->setReadOnly(true);
    decodedText->setMaximumBlockCount(2000); // live text can run for hours
    frameList = named(new QListWidget, "frameList");
    frameList->setItemDelegate(new ReceiverFrameDelegate(LowConfidence, frameList));
    frameList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    freeText = named(new QLineEdit, "freeText");
    freeText->setReadOnly(true);
    sendButton = named(new QPushButton(Text::Send), "sendButton");
    sendButton->setEnabled(false);
    keepFrames = named(new QCheckBox(Text::Keep), "keepFrames");
    keepFrames->setChecked(settings.value(Setting::Keep, true).toBool());
    statusLine = named(new QLabel, "statusLine");
    statusLine->setWordWrap(true);
    passLine = named(new QLabel, "passLine");
    passLine->setWordWrap(true);
    passLine->hide();

    auto* grid = new QGridLayout;
    grid->addWidget(openButton, 0, 0);
    grid->addWidget(progress, 0, 1, 1, 3);
    grid->addWidget(cancelButton, 0, 4);
    grid->addWidget(new QLabel(QStringLiteral("Start (UTC):")), 1, 0);
    grid->addWidget(startField, 1, 1);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(startNote, 1);
    startRow->addWidget(new QLabel(QStringLiteral("Dial (MHz):")));
    startRow->addWidget(doppler->dialField);
    grid->addLayout(startRow, 1, 2, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Input:")), 2, 0);
    grid->addWidget(inputChoice, 2, 1);
    grid->addWidget(listenButton, 2, 2);
    grid->addWidget(level, 2, 3);
    auto* readings = new QHBoxLayout;
    readings->addWidget(toneLabel);
    readings->addWidget(speedLabel);
    grid->addLayout(readings, 2, 4);
    auto* network = new QHBoxLayout;
    network->addWidget(new QLabel(QStringLiteral("Address:")));
    network->addWidget(udpAddress);
    network->addWidget(new QLabel(QStringLiteral("Port:")));
    network->addWidget(udpPort);
    network->addWidget(new QLabel(QStringLiteral("Rate:")));
    network->addWidget(udpRate);
    network->addStretch(1);
    grid->addLayout(network, 3, 1, 1, 4);
    grid->setColumnStretch(3, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(statusLine, 1);
    bottom->addWidget(keepFrames);
    bottom->addWidget(sendButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(waterfall, 2);
    layout->addWidget(new QLabel(QStringLiteral("Decoded:")));
    layout->addWidget(decodedText, 1);
    layout->addWidget(new QLabel(QStringLiteral("Frames (checked ones are sent):")));
    layout->addWidget(frameList, 2);
    auto* other = new QHBoxLayout;
    other->addWidget(new QLabel(QStringLiteral("Other text:")));
    other->addWidget(freeText, 1);
    layout->addLayout(other);
    layout->addWidget(passLine);
    layout->addLayout(bottom);
    resize(760, 640);

    connect(openButton, &QPushButton::clicked, this, &ReceiveWindow::openRecording);
    // One button for two phases. A running decode is cancelled directly; while the file is still
    // being opened there is no decoder yet, so a flag is left for startRecording to act on.
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (recording_)
            recording_->cancel();
        else if (opener_)
            openCancelled_ = true;
    });
    connect(listenButton, &QPushButton::clicked, this, [this] {
        if (listening_)
            stopListening();
        else
            startChosenInput();
    });
    connect(inputChoice, &QComboBox::currentIndexChanged, this, &ReceiveWindow::showNetworkFields);
    // Connected after the box got its saved state, so loading the setting does not write it back.
    connect(keepFrames, &QCheckBox::toggled, this, [](bool on) { Settings().setValue(Setting::Keep, on); });
    keeper_ = std::make_unique<receive::FrameKeeper>();
    connect(sendButton, &QPushButton::clicked, this, &ReceiveWindow::send);
    // Looks for the first checked item and stops there. A partial frame has no check state and
    // counts as unchecked.
    connect(frameList, &QListWidget::itemChanged, this, [this] {
        bool any = false;
        for (int i = 0; i < frameList->count() && !any; ++i)
            any = frameList->item(i)->checkState() == Qt::Checked;
        sendButton->setEnabled(any);
    });
    // A zero interval fires once the waiting events are dealt with, so slices of decoding take
    // turns with input and painting.
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &ReceiveWindow::decodeSlice);

    // PulseAudio moves a stream whose input is removed to another input, without
    // a word to Qt; the device list is what shows it.
    deviceCheck_.setInterval(1000);
    connect(&deviceCheck_, &QTimer::timeout, this, &ReceiveWindow::checkInputs);
    deviceCheck_.start();
    stopWait_.setSingleShot(true);
    stopWait_.setInterval(StopWaitMs);
    connect(&stopWait_, &QTimer::timeout, this, &ReceiveWindow::letWorkerGo);
    devices_ = new QMediaDevices(this);
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &ReceiveWindow::onInputsChanged);
    // Last, since it selects the remembered input and sets the network fields to match.
    fillInputs();
}

// Passes end first, because the pass object holds a reference to this window and needs it whole.
// Then the opening thread is waited for, and the worker comes last.
ReceiveWindow::~ReceiveWindow()
{
    // A pass under way is ended with its summary and health, as at a stop.
    stopReceivingPasses();
    if (opener_)
        opener_->wait();
    if (!worker_)
        return;
    // Ending the worker's event loop also deletes the live sources, through its finished signal.
    // The wait that follows has a limit of StopWaitMs only if this worker was ever given a sound
    // input to open; otherwise it lasts until the thread is done.
    worker_->quit();
    // A worker held in the sound backend stays behind, neither waited for nor
    // destroyed (a running QThread may not be); the process can still end.
    if (workerOpenedInput_ ? worker_->wait(StopWaitMs) : worker_->wait())
        delete worker_;
    else
        LetGo(worker_);
}

// Nothing is waited for here. A cancelled recording is wound up by decodeSlice when step() reports
// no more, and a live session by onLiveStopped when the source has answered.
void ReceiveWindow::closeEvent(QCloseEvent* event)
{
    if (recording_)
        recording_->cancel();
    // True only while a file is being opened, so that startRecording cancels its decode at once;
    // in any other case the flag is cleared.
    openCancelled_ = opener_ != nullptr;
    stopListening();
    QWidget::closeEvent(event);
}

namespace {

// Brings both kinds of list entry to one comparable string: the device's id for a sound input, the
// stored text “udp” for network audio. An empty variant gives an empty string.
QString InputId(const QVariant& data)
{
    return data.canConvert<QAudioDevice>() ? QString::fromUtf8(data.value<QAudioDevice>().id()) : data.toString();
}

} // namespace

// Rebuilds the list from the devices present now and keeps the selection by id, not by position.
// With sayWhenNone false the status line is left alone, for callers whose own message must stay.
void ReceiveWindow::fillInputs(bool sayWhenNone)
{
    // The one chosen now, else the one used last time, else the system's default.
    QString chosen = inputChoice->currentIndex() >= 0 ? InputId(inputChoice->currentData()) : QString();
    if (chosen.isEmpty())
        chosen = Settings().value(Setting::Input).toString();
    if (chosen.isEmpty())
        chosen = QString::fromUtf8(QMediaDevices::defaultAudioInput().id());
    // Clearing and refilling would otherwise signal index changes for entries that are only
    // passing through; showNetworkFields is called once by hand below instead.
    const QSignalBlocker quiet(inputChoice);
    inputChoice->clear();
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        inputChoice->addItem(device.description(), QVariant::fromValue(device));
    const bool anySound = inputChoice->count() > 0;
    inputChoice->addItem(Text::Network, NetworkInput);
    // The fallback when the chosen id is not in the list: the first sound input, or network audio
    // when there is none. With two devices the network entry is at 2, and a missing choice selects
    // 0.
    int current = anySound ? 0 : inputChoice->count() - 1;
    for (int i = 0; i < inputChoice->count(); ++i)
        if (InputId(inputChoice->itemData(i)) == chosen)
            current = i;
    inputChoice->setCurrentIndex(current);
    inputChoice->setEnabled(!listening_);
    listenButton->setEnabled(true);
    showNetworkFields();
    if (!anySound && !listening_ && sayWhenNone)
        setStatus(Text::NoInput);
}

// Depends on both the chosen entry and listening_, so it has to be called again whenever either
// changes.
void ReceiveWindow::showNetworkFields()
{
    const bool network = InputId(inputChoice->currentData()) == NetworkInput;
    for (QWidget* field :
        { static_cast<QWidget*>(udpAddress), static_cast<QWidget*>(udpPort), static_cast<QWidget*>(udpRate) })
        field->setEnabled(network && !listening_);
}

// Also reached when a pass starts listening, so an input named by a pass becomes the remembered
// one.
void ReceiveWindow::rememberInput()
{
    QSettings settings = Settings();
    settings.setValue(Setting::Input, InputId(inputChoice->currentData()));
    settings.setValue(Setting::Address, udpAddress->text().trimmed());
    settings.setValue(Setting::Port, udpPort->value());
    settings.setValue(Setting::Rate, udpRate->value());
}

// Reports nothing to its caller: success shows in listening_, and a refused address leaves its
// reason in the status line. listenForPass reads both.
void ReceiveWindow::startChosenInput()
{
    if (inputChoice->currentIndex() < 0)
        return;
    const QVariant data = inputChoice->currentData();
    if (InputId(data) != NetworkInput) {
        rememberInput();
        startListening(data.value<QAudioDevice>());
        return;
    }
    receive::UdpAudioOptions options;
    // Accepts IP addresses only; a host name is refused, not looked up. Checked before
    // rememberInput, so a refused address is not saved.
    if (!options.address.setAddress(udpAddress->text().trimmed())) {
        setStatus(Text::BadAddress.arg(udpAddress->text()));
        return;
    }
    // The spin box keeps the port within 1 to 65535, so the cast loses nothing.
    options.port = static_cast<quint16>(udpPort->value());
    options.sampleRate = udpRate->value();
    rememberInput();
    startNetworkListening(options);
}

void ReceiveWindow::onInputsChanged()
{
    fillInputs();
    checkListeningDevice();
}

// Runs every second from deviceCheck_, as a backstop to Qt's own signal.
void ReceiveWindow::checkInputs()
{
    // Qt's list follows the sound server, but its change signal does not
    // always come (a source added to PulseAudio, for one): the list is compared.
    QStringList shown;
    for (int i = 0; i < inputChoice->count(); ++i)
        if (InputId(inputChoice->itemData(i)) != NetworkInput)
            shown << InputId(inputChoice->itemData(i));
    QStringList present;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        present << QString::fromUtf8(device.id());
    // Order counts as well as content. Even when the lists agree the device in use is looked for
    // again, so its loss is noticed either way.
    if (present != shown)
        onInputsChanged();
    else
        checkListeningDevice();
}

void ReceiveWindow::checkListeningDevice()
{
    // Network audio, and a session begun without a device, have a null device here and nothing to
    // look for.
    if (!listening_ || listeningDevice_.isNull())
        return;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        if (device.id() == listeningDevice_.id())
            return;
    }
    const QString name = listeningDevice_.description();
    stopListening();
    // It also makes onLiveStopped tell a pass under way that its input ended. The worker's answer
    // arrives through the event queue, so it cannot be handled before this line.
    stopAsked_ = false; // the message says why it stopped
    setStatus(ReceiverLiveSource::GoneMessage(name));
}

void ReceiveWindow::openRecording()
{
    show();
    raise();
    activateWindow();
    const QString path = QFileDialog::getOpenFileName(this, Text::Open, QString(), Text::FileFilter);
    if (!path.isEmpty())
        decodeFile(path);
}

// Must run before the new source delivers anything, or its first characters would be wiped. The
// name given is sent on with the frames, and send() compares it with “live” to tell live audio
// from a file. The keeper is not touched: the callers begin it themselves.
void ReceiveWindow::beginSession(const QString& source)
{
    source_ = source;
    transcript_ = {};
    pendingText_.clear();
    previousInFrame_ = false;
    frameCount_ = 0;
    decodedText->clear();
    frameList->clear();
    freeText->clear();
    waterfall->clear();
    sendButton->setEnabled(false);
}

// The first half of decoding a file; startRecording is the second, once the file is open.
// Listening refuses the request, a running decode gives way to it, and a file already being opened
// makes it a no-op.
void ReceiveWindow::decodeFile(const QString& path)
{
    show();
    // Stopping takes a moment on the worker; its last characters belong to the live text.
    if (listening_) {
        setStatus(Text::StopFirst);
        return;
    }
    // Finished on the spot, not at the next slice, so recording_ is empty and the buttons are
    // reset before the new file is opened.
    if (recording_) {
        recording_->cancel();
        endRecording();
    }
    if (opener_)
        return; // one recording is being opened; its decode follows
    // Opened on a thread of its own: a slow disk, or a float file's level
    // being measured, never stops the windows.
    auto opened = std::make_shared<OpenedRecording>();
    const std::string native = path.toStdString();
    // The thread works on copies: the path as a string of its own, and the result through a shared
    // pointer that the finished handler holds too. The result is read only after the thread has
    // ended, so it needs no lock.
    opener_.reset(QThread::create([opened, native] {
        opened->file = cw::AudioFile::open(native, opened->error, opened->message);
        if (opened->file)
            opened->start = cw::FindRecordingStart(native, opened->file->info().duration());
    }));
    connect(opener_.get(), &QThread::finished, this, [this, opened, path] {
        // finished is emitted shortly before the thread is really over, hence the wait. The object
        // is then released and deleted later, as it must not be destroyed inside its own signal.
        // With opener_ empty, another file can be opened again.
        opener_->wait();
        opener_.release()->deleteLater();
        startRecording(path, *opened);
    });
    // Cleared before the thread starts, so that a cancel meant for an earlier file does not hit
    // this one.
    openCancelled_ = false;
    cancelButton->setEnabled(true);
    openButton->setEnabled(false);
    listenButton->setEnabled(false);
    setStatus(QStringLiteral("Opening %1…").arg(QFileInfo(path).fileName()));
    opener_->start();
}

// Runs on the window's thread with the result of the opening. On success it takes the file out of
// opened and hands it to the decoder.
void ReceiveWindow::startRecording(const QString& path, OpenedRecording& opened)
{
    auto file = std::move(opened.file);
    const std::string& message = opened.message;
    if (!file) {
        cancelButton->setEnabled(false);
        openButton->setEnabled(true);
        listenButton->setEnabled(inputChoice->count() > 0);
        // The last decode's results stay: a bad file loses nothing.
        setStatus(QString::fromStdString(message));
        return;
    }
    beginSession(QFileInfo(path).fileName());
    const double sampleRate = file->info().sampleRate;
    recordingStart_ = opened.start;
    // An unknown start leaves the field empty. The text is remembered so that send() can later
    // tell whether the user has changed it.
    autoStartText_ = recordingStart_.source == cw::RecordingStart::Source::Unknown
        ? QString()
        : UtcText(recordingStart_.utcSeconds);
    startField->setText(autoStartText_);
    startNote->setText(recordingStart_.estimated() ? Text::Estimated : QString());
    keeper_->begin(source_,
        recordingStart_.source == cw::RecordingStart::Source::Unknown
            ? QDateTime()
            : QDateTime::fromSecsSinceEpoch(recordingStart_.utcSeconds, Qt::UTC),
        recordingStart_.estimated());

    cw::DecoderOptions decoding;
    // Needs the file's duration, so it must come before the file is moved into the decoder below;
    // after that, file is empty.
    decoding.tonePrior = doppler->expect(recordingStart_, file->info().duration());
    // These callbacks run inside step(), thus on the window's thread, and may touch the widgets
    // directly.
    recording_ = std::make_unique<cw::RecordingDecoder>(
        std::move(file), decoding, [this](const cw::DecodedCharacter& c) { onCharacter(c); },
        [this](const cw::DecodedFrame& f) { onFrame(f); });
    cw::SpectrumOptions spectrum;
    spectrum.sampleRate = sampleRate;
    recordingSpectrum_ = std::make_unique<cw::BandSpectrum>(
        spectrum, [this](const std::vector<float>& row) { waterfall->addRow(QVector<float>(row.begin(), row.end())); });
    // The waterfall gets the samples from the decoder as it goes, so the two stay in step. The
    // handler uses recordingSpectrum_, which must therefore outlive recording_.
    recording_->setSampleHandler(
        [this](const float* samples, std::size_t count) { recordingSpectrum_->push(samples, count); });
    progress->setValue(0);
    cancelButton->setEnabled(true);
    openButton->setEnabled(false);
    listenButton->setEnabled(false);
    setStatus(
        QStringLiteral("Decoding %1…").arg(source_) + (doppler->note().isEmpty() ? QString() : u' ' + doppler->note()));
    // Cancelled while it was being opened: the decoder is still made and run through decodeSlice,
    // so that endRecording gives the message and restores the buttons as for any other cancel.
    if (openCancelled_)
        recording_->cancel();
    slices_.start();
}

// One turn of the slice timer. It takes steps until the time is used up or the recording ends,
// then updates progress, readings and text once for the whole slice.
void ReceiveWindow::decodeSlice()
{
    if (!recording_)
        return;
    QElapsedTimer timer;
    timer.start();
    bool more = true;
    while (more && timer.elapsed() < SliceMilliseconds)
        more = recording_->step(SliceSamples);
    progress->setValue(static_cast<int>(std::lround(recording_->progress() * 1000.0)));
    onStatus(recording_->status());
    flushText();
    // Destroys recording_, so nothing after this may use it.
    if (!more)
        endRecording();
}

void ReceiveWindow::endRecording()
{
    slices_.stop();
    // Before flushText, so that a last line still open in the transcript is closed before the text
    // is shown.
    transcript_.finish();
    flushText();
    // A reference into recording_, good only until the reset below. A read error is reported in
    // preference to a cancel.
    const cw::AudioFile& file = recording_->file();
    const QString done = Frames(frameCount_);
    if (file.error() != cw::AudioFileError::None)
        setStatus(QString::fromStdString(file.message()) + QStringLiteral(". Decoded up to there: ") + done + u'.');
    else if (recording_->cancelled())
        setStatus(QStringLiteral("Cancelled after %1 s of %2; decoded so far: %3.")
                      .arg(QString::number(recording_->secondsDone(), 'f', 1), source_, done));
    else
        setStatus(QStringLiteral("Decoded %1: %2.").arg(source_, done));
    progress->setValue(progress->maximum());
    // The decoder goes before the spectrum that its sample handler feeds.
    recording_.reset();
    recordingSpectrum_.reset();
    cancelButton->setEnabled(false);
    openButton->setEnabled(true);
    listenButton->setEnabled(true);
}

void ReceiveWindow::listen()
{
    show();
    raise();
    activateWindow();
    fillInputs();
    if (inputChoice->count() == 0)
        setStatus(Text::NoInput);
}

// Expects worker_ to exist already. Both live sources share this thread: whichever is used first
// starts it, and the other is moved to it while it runs.
void ReceiveWindow::ensureWorker()
{
    if (worker_->isRunning())
        return;
    worker_->setObjectName(QStringLiteral("live decoding"));
    worker_->start();
}

// Reached when a stop has gone unanswered for StopWaitMs, from the timer or from endListeningNow.
// The held thread is given up with its sources, and the window returns to its stopped state.
void ReceiveWindow::letWorkerGo()
{
    if (!listening_ || !worker_)
        return;
    const QString name = listeningDevice_.description();
    // Whatever its sources say from now on is not heard; if it ever comes back it ends.
    for (QObject* source : { static_cast<QObject*>(liveSource_), static_cast<QObject*>(udpSource_) })
        if (source) {
            source->disconnect(this);
            source->disconnect(waterfall);
            source->disconnect(doppler);
        }
    LetGo(worker_);
    // With these cleared, the next start makes a new thread and new sources. The old sources are
    // still tied to the old thread's finished signal, which deletes them if it ever ends.
    worker_ = nullptr;
    workerOpenedInput_ = false;
    liveSource_ = nullptr;
    udpSource_ = nullptr;
    // Called by hand, since the source's own stopped signal is no longer connected. It may write
    // “Stopped” to the status line, so the message below has to come after it.
    onLiveStopped();
    // As with an input that went away, the pass's health tells the time without audio.
    setStatus(Text::NoAnswer.arg(name));
}

// The part common to both kinds of live audio. It must run before the source is told to start,
// because onStreamStarted ignores what comes while listening_ is false.
void ReceiveWindow::beginListening(const QString& input)
{
    beginSession(QStringLiteral("live"));
    // Until the first audio says when it was captured.
    keeper_->begin(input, QDateTime());
    listening_ = true;
    stopAsked_ = false;
    // The clock's time stands in until onStreamStarted brings the real one. The tone prior is also
    // worked out from it, so callers ask for that only after this function.
    liveStartUtc_ = QDateTime::currentDateTimeUtc();
    startField->setText(liveStartUtc_.toString(Text::StartFormat));
    autoStartText_ = startField->text();
    startNote->clear();
    listenButton->setText(Text::Stop);
    listenButton->setEnabled(true);
    openButton->setEnabled(false);
    inputChoice->setEnabled(false);
    showNetworkFields();
}

// Serves streamStarted and, for network audio, startCorrected as well, so the start can move more
// than once in a session.
void ReceiveWindow::onStreamStarted(const QDateTime& utc)
{
    // A signal still queued from a session that has ended must not alter the start shown.
    if (!listening_)
        return;
    liveStartUtc_ = utc;
    keeper_->setStart(utc);
    // The field follows unless the user has written a start of their own.
    if (startField->text() == autoStartText_) {
        startField->setText(utc.toString(Text::StartFormat));
        autoStartText_ = startField->text();
    }
}

void ReceiveWindow::startNetworkListening(const receive::UdpAudioOptions& options)
{
    if (recording_ || listening_)
        return;
    // Made and connected once, then kept for later sessions; connecting again at each start would
    // deliver each character several times.
    if (!udpSource_) {
        // No parent, because an object with one cannot be moved to another thread. The worker's
        // finished signal deletes it instead.
        udpSource_ = new receive::UdpAudioSource;
        if (!worker_)
            worker_ = new QThread;
        udpSource_->moveToThread(worker_);
        connect(worker_, &QThread::finished, udpSource_, &QObject::deleteLater);
        connect(udpSource_, &receive::UdpAudioSource::characterDecoded, this, &ReceiveWindow::onCharacter);
        connect(udpSource_, &receive::UdpAudioSource::frameDecoded, this, &ReceiveWindow::onFrame);
        connect(udpSource_, &receive::UdpAudioSource::statusChanged, this, &ReceiveWindow::onStatus);
        connect(udpSource_, &receive::UdpAudioSource::spectrumRow, waterfall, &ReceiverWaterfall::addRow);
        connect(udpSource_, &receive::UdpAudioSource::streamStarted, this, &ReceiveWindow::onStreamStarted);
        connect(udpSource_, &receive::UdpAudioSource::streamStarted, doppler, &ReceiverDoppler::streamStarted);
        connect(udpSource_, &receive::UdpAudioSource::startCorrected, this, &ReceiveWindow::onStreamStarted);
        connect(udpSource_, &receive::UdpAudioSource::listening, this,
            [this](const QString& description) { setStatus(QStringLiteral("Listening to %1…").arg(description)); });
        connect(udpSource_, &receive::UdpAudioSource::trouble, this, &ReceiveWindow::setStatus);
        connect(udpSource_, &receive::UdpAudioSource::failed, this, &ReceiveWindow::setStatus);
        connect(udpSource_, &receive::UdpAudioSource::failed, this, &ReceiveWindow::notePassFault);
        connect(udpSource_, &receive::UdpAudioSource::recordingStarted, this,
            [this](const QString& path) { setStatus(QStringLiteral("Recording to %1.").arg(path)); });
        connect(udpSource_, &receive::UdpAudioSource::stopped, this, &ReceiveWindow::onLiveStopped);
        ensureWorker();
    }
    beginListening(QStringLiteral("UDP %1").arg(options.address.toString()));
    network_ = true;
    listeningDevice_ = QAudioDevice();
    receive::UdpAudioOptions withSpectrum = options;
    withSpectrum.spectrum = true;
    withSpectrum.tonePrior = doppler->expectLive(liveStartUtc_);
    // Seconds since the epoch with the milliseconds as fraction: 1500 ms becomes 1.5.
    withSpectrum.tonePriorStartUnix = double(liveStartUtc_.toMSecsSinceEpoch()) / 1000.0;
    // What the pass asks for replaces the window's own estimate. forPass_ is set only during
    // listenForPass, so its values are copied here into options that travel to the worker.
    if (forPass_) {
        withSpectrum.tonePrior = forPass_->prior;
        withSpectrum.tonePriorStartUnix = forPass_->priorStartUnix;
        withSpectrum.recordDirectory = forPass_->recordDirectory;
    }
    // Runs start() on the worker, where the source lives. Pointer and options are captured by
    // value, as the member may have changed by the time the call is made.
    QMetaObject::invokeMethod(udpSource_, [source = udpSource_, withSpectrum] { source->start(withSpectrum); });
}

// A null device begins a session without opening any input; the audio then comes from whoever
// feeds liveSource(). With a device, the worker opens it.
void ReceiveWindow::startListening(const QAudioDevice& device)
{
    if (recording_ || opener_ || listening_)
        return;
    if (!liveSource_) {
        liveSource_ = new ReceiverLiveSource;
        if (!worker_)
            worker_ = new QThread;
        liveSource_->moveToThread(worker_);
        connect(worker_, &QThread::finished, liveSource_, &QObject::deleteLater);
        connect(liveSource_, &ReceiverLiveSource::characterDecoded, this, &ReceiveWindow::onCharacter);
        connect(liveSource_, &ReceiverLiveSource::frameDecoded, this, &ReceiveWindow::onFrame);
        connect(liveSource_, &ReceiverLiveSource::statusChanged, this, &ReceiveWindow::onStatus);
        connect(liveSource_, &ReceiverLiveSource::spectrumRow, waterfall, &ReceiverWaterfall::addRow);
        connect(liveSource_, &ReceiverLiveSource::streamStarted, this, &ReceiveWindow::onStreamStarted);
        connect(liveSource_, &ReceiverLiveSource::streamStarted, doppler, &ReceiverDoppler::streamStarted);
        connect(liveSource_, &ReceiverLiveSource::failed, this, &ReceiveWindow::setStatus);
        connect(liveSource_, &ReceiverLiveSource::failed, this, &ReceiveWindow::notePassFault);
        connect(liveSource_, &ReceiverLiveSource::trouble, this, &ReceiveWindow::setStatus);
        connect(liveSource_, &ReceiverLiveSource::trouble, this, &ReceiveWindow::notePassFault);
        connect(liveSource_, &ReceiverLiveSource::recordingStarted, this,
            [this](const QString& path) { setStatus(QStringLiteral("Recording to %1.").arg(path)); });
        connect(liveSource_, &ReceiverLiveSource::stopped, this, &ReceiveWindow::onLiveStopped);
        ensureWorker();
    }
    beginListening(device.isNull() ? QStringLiteral("live") : device.description());
    network_ = false;
    listeningDevice_ = device;
    std::optional<cw::TonePrior> prior = doppler->expectLive(liveStartUtc_);
    double at = double(liveStartUtc_.toMSecsSinceEpoch()) / 1000.0;
    QString record;
    if (forPass_) {
        prior = forPass_->prior;
        at = forPass_->priorStartUnix;
        record = forPass_->recordDirectory;
    }
    // Posted ahead of start(). Calls queued to one object run in the order they were posted, so
    // the prior and the directory are set before the device opens.
    QMetaObject::invokeMethod(liveSource_, [source = liveSource_, prior, at, record] {
        source->setTonePrior(prior, at);
        source->setRecordDirectory(record);
    });
    if (!device.isNull()) {
        // From here on a wait for this worker may have to be cut short; the destructor reads this.
        workerOpenedInput_ = true;
        QMetaObject::invokeMethod(liveSource_, [source = liveSource_, device] { source->start(device); });
        setStatus(QStringLiteral("Listening to %1…").arg(device.description()));
    }
}

// Only asks: listening_ stays true until the source's answer reaches onLiveStopped, or until
// stopWait_ runs out and letWorkerGo takes over. endListeningNow is the form that waits.
void ReceiveWindow::stopListening()
{
    if (!listening_)
        return;
    stopAsked_ = true;
    if (network_)
        QMetaObject::invokeMethod(udpSource_, &receive::UdpAudioSource::stop);
    else if (liveSource_)
        QMetaObject::invokeMethod(liveSource_, &ReceiverLiveSource::stop);
    // Only a sound input's backend can hold a stop for ever. Asked again while
    // the first is unanswered (the device check asks every second): the first counts.
    if (!network_ && !listeningDevice_.isNull() && !stopWait_.isActive())
        stopWait_.start();
}

// The waiting form of stopListening, for a caller that wants to start again at once. It blocks the
// window's thread until the source has stopped, then delivers the queued signals itself, so the
// last frames still belong to the old session. A device that does not answer ends in letWorkerGo
// instead.
void ReceiveWindow::endListeningNow()
{
    if (!listening_)
        return;
    stopAsked_ = true;
    if (network_) {
        // A blocking queued call would deadlock if made from the worker's own thread; this
        // function belongs to the window's thread.
        QMetaObject::invokeMethod(udpSource_, &receive::UdpAudioSource::stop, Qt::BlockingQueuedConnection);
    } else if (liveSource_ && listeningDevice_.isNull()) {
        // Fed by whoever holds liveSource(): no sound backend to wait on.
        QMetaObject::invokeMethod(liveSource_, &ReceiverLiveSource::stop, Qt::BlockingQueuedConnection);
    } else if (liveSource_) {
        // Waited for, but not for ever: see letWorkerGo.
        const auto stopped = std::make_shared<QSemaphore>();
        // The semaphore is shared because the worker may release it long after the wait below has
        // given up and this function has returned.
        QMetaObject::invokeMethod(liveSource_, [source = liveSource_, stopped] {
            source->stop();
            stopped->release();
        });
        if (!stopped->tryAcquire(1, StopWaitMs)) {
            letWorkerGo();
            return;
        }
    }
    // The frames the stop let out wait in this thread's queue.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

QString ReceiveWindow::chosenInput() const
{
    return inputChoice->currentIndex() >= 0 ? InputId(inputChoice->currentData()) : QString();
}

// Asks for the devices anew and does not rely on the shown list, which is compared only once a
// second. Network audio needs no device and always counts as present.
bool ReceiveWindow::inputPresent(const QString& input) const
{
    if (input == NetworkInput)
        return true;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        if (QString::fromUtf8(device.id()) == input)
            return true;
    return false;
}

// Starts listening with the pass's tone prior and recording directory. Returns an empty string on
// success, otherwise the reason in words.
QString ReceiveWindow::listenForPass(const std::optional<cw::TonePrior>& prior, double priorStartUnix,
    const QString& recordDirectory, const QString& input)
{
    if (decoding())
        return QStringLiteral("The pass was not received: the Receive window was decoding a recording.");
    // Has to be complete first: the start functions return without a word while listening_ is
    // true.
    endListeningNow();
    fillInputs(false);
    // An empty input keeps the current choice. A named one must be in the list, as a pass is not
    // moved to another input unasked.
    if (!input.isEmpty()) {
        int found = -1;
        for (int i = 0; i < inputChoice->count() && found < 0; ++i)
            if (InputId(inputChoice->itemData(i)) == input)
                found = i;
        if (found < 0)
            return QStringLiteral("The input %1 is not there.").arg(input);
        inputChoice->setCurrentIndex(found);
    }
    if (inputChoice->currentIndex() < 0)
        return Text::NoInput;
    // Lives only for the call below, which copies what it needs, so a later start by hand does not
    // inherit the pass's settings.
    forPass_ = PassListening { prior, priorStartUnix, recordDirectory };
    startChosenInput();
    forPass_.reset();
    // Says that a session was begun, not that audio arrives: beginListening sets listening_ at
    // once, and a failure to open the input comes later through notePassFault.
    if (!listening_)
        return statusLine->text().isEmpty() ? Text::NoInput : statusLine->text();
    return {};
}

// Completes a copy of the plan with the station's saved rig, rotator and tuning, then hands it to
// a new pass object. Passes already being received are ended first.
void ReceiveWindow::receivePasses(const receive::StationPlan& plan, std::function<void(const QString&)> report)
{
    stopReceivingPasses();
    receive::StationPlan withStation = plan;
    QSettings settings = Settings();
    const rig::StationSettings station = rig::StationSettings::load(settings);
    withStation.tuning = station.tuningPlan();
    withStation.rig = station.rig;
    withStation.rotator = station.rotator;
    bool ok = false;
    // Read in the C locale, so the decimal sign is a point whatever the user's language: “145.8”
    // becomes 145800000 Hz. Empty, unreadable or non-positive text leaves the plan's own value.
    const double dialMHz = QLocale::c().toDouble(doppler->dialField->text().trimmed(), &ok);
    if (ok && std::isfinite(dialMHz) && dialMHz > 0)
        withStation.fixedDialHz = dialMHz * 1e6;
    // The keeper's own path, so passes and frames share one history.
    withStation.databasePath = keeper_->path();
    passLine->setText(QStringLiteral("Receiving the passes of %1.").arg(plan.satellite));
    passLine->show();
    show();
    passes_ = std::make_unique<ReceiverPasses>(*this, withStation, std::move(report));
    // Started only once passes_ is set, as onFrame and notePassFault look there for whom to tell.
    passes_->start();
}

void ReceiveWindow::stopReceivingPasses()
{
    if (!passes_)
        return;
    // passes_ stays set meanwhile, so a frame or fault delivered during finish() still reaches it.
    passes_->finish();
    passes_.reset();
    passLine->hide();
}

void ReceiveWindow::notePassFault(const QString& message)
{
    if (passes_)
        passes_->noteFault(message);
}

// The new keeper has not been told of any session, so call this before one is begun, and before
// receivePasses, which copies the path.
void ReceiveWindow::setHistoryPath(const QString& path)
{
    keeper_ = std::make_unique<receive::FrameKeeper>(path);
    doppler->setHistoryPath(path);
}

// The single end of a live session, reached from a source's stopped signal or from letWorkerGo.
// The guard makes a second arrival do nothing.
void ReceiveWindow::onLiveStopped()
{
    if (!listening_)
        return;
    listening_ = false;
    stopWait_.stop();
    // Kept aside because the member is cleared below, while the pass is told only at the end.
    const bool asked = stopAsked_;
    if (stopAsked_)
        setStatus(Text::Stopped);
    stopAsked_ = false;
    transcript_.finish();
    flushText();
    listenButton->setText(Text::Listen);
    openButton->setEnabled(true);
    fillInputs(false); // what ended listening stays the message
    level->setValue(level->minimum());
    // Only an end nobody asked for is news to the pass. It comes last, when the window is already
    // back in its stopped state.
    if (passes_ && !asked)
        passes_->inputEnded();
}

// Adds one character to the waiting text and to the transcript. Whether a line is empty is judged
// from the waiting text, or from the document's last block when nothing waits.
void ReceiveWindow::onCharacter(const cw::DecodedCharacter& character)
{
    // A frame is a line of its own, and so is each transmission; no line
    // starts with a space. The characters decide it: live, a frame is read
    // after the text that follows it is shown.
    bool lineStart = pendingText_.isEmpty()
        ? decodedText->document()->isEmpty() || decodedText->document()->lastBlock().text().isEmpty()
        : pendingText_.back() == u'\n';
    // A pause, or going into or out of a frame, breaks the line unless it is still empty. After
    // “DE” outside a frame, an in-frame “K” gives “DE”, a line break, then “K”; its word space, if
    // it has one, is dropped.
    if ((character.pauseBefore || character.inFrame != previousInFrame_) && !lineStart) {
        pendingText_ += u'\n';
        lineStart = true;
    }
    previousInFrame_ = character.inFrame;
    if (character.wordSpaceBefore && !lineStart)
        pendingText_ += u' ';
    pendingText_ += QString::fromStdString(character.text);
    transcript_.add(character);
    // Live characters show at once; a recording's wait for the end of the slice.
    if (!recording_)
        flushText();
}

// Tells the pass, adds the frame to the transcript, and makes a list item that carries what the
// delegate and send() need in its data roles. The item is completed before it is added, so filling
// it does not raise itemChanged.
void ReceiveWindow::onFrame(const cw::DecodedFrame& frame)
{
    if (passes_)
        passes_->noteFrame(frame);
    transcript_.add(frame);
    auto* item = new QListWidgetItem(QString::fromStdString(frame.text));
    QVariantList confidence;
    for (float c : frame.confidence)
        confidence << c;
    QStringList alternatives;
    for (const std::string& alternative : frame.alternatives)
        alternatives << QString::fromStdString(alternative);
    item->setData(ReceiverFrameDelegate::ConfidenceRole, confidence);
    item->setData(ReceiverFrameDelegate::AlternativesRole, alternatives);
    item->setData(ReceiverFrameDelegate::StartRole, frame.start);
    item->setData(ReceiverFrameDelegate::PartialRole, frame.partial);
    // A cut-off frame is shown for what it is, and never sent: the main
    // window would take its fields from the wrong places.
    if (frame.partial) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    } else {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    if (keepFrames->isChecked()) {
        const receive::FrameKeeper::Outcome kept = keeper_->add(frame);
        // Set only when keeping is on. Without it the role is empty, which send() reads as not
        // kept.
        item->setData(KeptRole, kept.stored);
        if (!kept.message.isEmpty())
            setStatus(kept.message);
    }
    item->setToolTip(ReceiverFrameDelegate::Summary(frame.start, frame.toneHz, frame.wpm, frame.partial));
    frameList->addItem(item);
    ++frameCount_;
    // A complete frame arrives checked, so there is something to send; a partial one leaves the
    // button as it was.
    sendButton->setEnabled(sendButton->isEnabled() || !frame.partial);
    if (!recording_)
        frameList->scrollToBottom();
}

void ReceiveWindow::onStatus(const cw::DecoderStatus& status)
{
    level->setValue(static_cast<int>(std::clamp(status.levelDb, -80.0, 0.0)));
    toneLabel->setText(
        status.toneHz > 0 ? QStringLiteral("Tone: %1 Hz").arg(qRound(status.toneHz)) : QStringLiteral("Tone: –"));
    speedLabel->setText(status.wpm > 0 ? QStringLiteral("Speed: %1 WPM").arg(QString::number(status.wpm, 'f', 1))
                                       : QStringLiteral("Speed: –"));
    // Zero while the decoder is not locked, although the label above may still show a tone.
    waterfall->setTone(status.locked ? status.toneHz : 0.0);
}

// Moves the waiting characters into the view and rebuilds the line of other text from the
// transcript.
void ReceiveWindow::flushText()
{
    if (!pendingText_.isEmpty()) {
        // A cursor of its own, so the text goes to the end without disturbing a selection the user
        // has made.
        QTextCursor cursor(decodedText->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(pendingText_);
        pendingText_.clear();
        decodedText->verticalScrollBar()->setValue(decodedText->verticalScrollBar()->maximum());
    }
    // Built anew each time from the lines that are not frames, with the unfinished one last: “CQ”
    // and “73” show as “CQ / 73”.
    QStringList other;
    for (const cw::TranscriptLine& line : transcript_.lines()) {
        if (!line.frame)
            other << QString::fromStdString(line.text);
    }
    if (!transcript_.pendingFreeText().empty())
        other << QString::fromStdString(transcript_.pendingFreeText());
    freeText->setText(other.join(QStringLiteral(" / ")));
}

// Joins the checked frames, one to a line, and passes them on with their offsets and the start
// time. The offsets are gathered in the same loop, so they match the lines one for one.
void ReceiveWindow::send()
{
    QStringList lines;
    PasteOrigin origin;
    origin.source = source_;
    const QDateTime start = ParseStart(startField->text());
    // Whether it counts as estimated is decided next. recordingStart_ can still be that of an
    // earlier file during a live session, which is why the source is checked as well.
    origin.startUtc = start;
    // An edited start is the user's word; the one filled in keeps its footing.
    origin.estimatedTime = start.isValid() && startField->text() == autoStartText_ && recordingStart_.estimated()
        && source_ != QStringLiteral("live");
    // Stays true only if each checked frame is already in the history; a single one that is not
    // makes the whole batch count as not kept.
    bool kept = true;
    for (int i = 0; i < frameList->count(); ++i) {
        const QListWidgetItem* item = frameList->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        lines << item->text();
        origin.frameOffsets << item->data(ReceiverFrameDelegate::StartRole).toDouble();
        kept = kept && item->data(KeptRole).toBool();
    }
    origin.alreadyKept = kept;
    if (lines.isEmpty())
        return;
    // An empty field is allowed and goes out as an invalid time. Text that cannot be read stops
    // the sending, so that a typing error does not quietly lose the time.
    if (!start.isValid() && !startField->text().trimmed().isEmpty()) {
        setStatus(QStringLiteral("The start time “%1” is not a UTC time such as 2026-12-21 14:03:12.")
                      .arg(startField->text()));
        return;
    }
    send_(lines.join(u'\n'), origin);
    setStatus(QStringLiteral("Sent %1 to the decoder.").arg(Frames(static_cast<int>(lines.size()))));
}

// listenForPass reads this text back as the reason when listening did not begin.
void ReceiveWindow::setStatus(const QString& text)
{
    statusLine->setText(text);
    statusLine->setToolTip(text);
}

} // namespace orvanedec

// C linkage keeps the name unmangled, so a program that loads the library can look it up by that
// name. The window belongs to parent if there is one, otherwise to the caller.
extern "C" Q_DECL_EXPORT orvanedec::ReceiverModule* orvanedec_create_receiver(
    QWidget* parent, orvanedec::SendToDecoder send)
{
    return new orvanedec::ReceiveWindow(parent, std::move(send));
}
