// SPDX-License-Identifier: GPL-3.0-or-later
// The receive window, driven through the main window's menu: a recording
// decoded and sent, live audio through the worker thread, doubtful characters.
#include "ui/receiver/ReceiveWindow.h"
#include "WindowTestSupport.h"
#include "cw/AudioFile.h"
#include "history/Database.h"
#include "tests/receive/UdpSender.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"
#include "ui/receiver/ReceiverFrameDelegate.h"
#include "ui/receiver/ReceiverLiveSource.h"
#include "ui/receiver/ReceiverMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimeZone>

#include <sys/stat.h>

namespace orvanedec::test {
namespace {

// A sample paste line with the two groups the beacon sends after the
// channels: the receiver tells a frame whole only with all 25.
std::string whole(const std::string& line)
{
    return line + " 5A 5B";
}

using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

constexpr int DecodeTimeout = 30000; // ms; the decode itself takes well under a second

// A clean start and end for the decoder: a second before the first key-down and two seconds after
// the last key-up. Tests that need a different ending change the returned copy, as the cut-off
// test does with a tail of 0.
BeaconAudioOptions Beacon(double sampleRate = 48000.0)
{
    BeaconAudioOptions options;
    options.sampleRate = sampleRate;
    options.snrDb = 10.0;
    options.amplitude = 0.3;
    options.leadSeconds = 1.0;
    options.tailSeconds = 2.0;
    return options;
}

// Each test gets a main window with the receiver's menu attached. window() reaches the receive
// window through that menu, record() makes a recording for it to decode, and frameTexts() and
// kept() read the two results: what the list shows and what the history stores.
class ReceiveWindowTest : public MainWindowTest {
protected:
    // The window's settings and the history it keeps are this test's own.
    ReceiveWindowTest()
    {
        // Member initialisers run before this body, so AttachReceiver has already been called when
        // the paths are set. Whatever reads them has to come later, as the tests' first call of
        // window() does. The variables belong to the whole process; the next test of this fixture
        // replaces them with its own folder.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    }

    QTemporaryDir home;
    ReceiverMenu* menu = AttachReceiver(form, QStringLiteral(ORVANEDEC_MODULE_DIR));

    // What the window kept: time, source, line, partial and seen of every row in time order.
    QStringList kept()
    {
        // Reads through a connection of its own, so it sees what reached the database file, not
        // what the window holds in memory. A database that does not open comes back as one odd
        // row, which a comparison of the contents cannot take for an empty history.
        history::Database db;
        if (!db.open(history::DefaultDatabasePath()).ok())
            return { QStringLiteral("no database") };
        QSqlQuery query(db.connection());
        // Time order is what lets a test take rows[0] for the first frame sent and rows[1] for the
        // second.
        query.exec(QStringLiteral("SELECT received_ms, source, line, partial, seen FROM frames ORDER BY received_ms"));
        QStringList rows;
        // Five fields with a space between them: a row ending in " 0 1" is a whole frame seen
        // once, one ending in " 1 1" a partial frame seen once. Splitting a row at the spaces
        // works as long as neither the source name nor the stored line has a space in it.
        while (query.next())
            rows << QStringLiteral("%1 %2 %3 %4 %5")
                        .arg(QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC)
                                 .toString(Qt::ISODateWithMs),
                            query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                            query.value(4).toString());
        return rows;
    }

    ReceiveWindow* window()
    {
        // Null when the module did not load or its widget is of another class, so each test
        // asserts the pointer before using it.
        ReceiverModule* module = menu->module();
        return module ? qobject_cast<ReceiveWindow*>(module->widget()) : nullptr;
    }

    // Renders the texts as keyed audio and writes them to the test's folder as a 16-bit WAV file.
    // It also replaces schedule, so the times there belong to the latest recording made.
    QString record(const QString& name, const std::vector<std::string>& texts, BeaconAudioOptions options = Beacon())
    {
        BeaconAudio audio(options, texts);
        schedule = audio.schedule();
        const QString path = dir.filePath(name);
        // An empty string means the file was written; otherwise the text shows up in the failure.
        // This has to be an EXPECT, since GoogleTest's ASSERT macros return without a value and do
        // not compile in a function that returns one.
        EXPECT_EQ(testsupport::WriteRecording(path.toStdString(), audio, static_cast<int>(options.sampleRate),
                      SF_FORMAT_WAV | SF_FORMAT_PCM_16),
            "");
        return path;
    }

    QStringList frameTexts()
    {
        // Uses window() without a check, so call it only after the test has asserted the window.
        QStringList texts;
        for (int i = 0; i < window()->frameList->count(); ++i)
            texts << window()->frameList->item(i)->text();
        return texts;
    }

    // When each text of the latest recording starts and ends, in seconds from the start of the
    // audio; the measure for the decoder's frame offsets.
    std::vector<testsupport::KeyedText> schedule;
};

TEST_F(ReceiveWindowTest, RecordingFromTheMenuGoesIntoTheMainWindow)
{
    QStringList entries;
    // The mnemonic marks are taken out, so the test does not depend on which letter a menu entry
    // underlines.
    for (const QAction* action : form.menu(Form1::Menu::File)->actions())
        entries << action->text().remove(u'&');
    EXPECT_TRUE(entries.contains(QStringLiteral("Open recording…"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("Listen…")));

    const std::string frame = whole(GoodLines(1)[0]);
    // The stamp in the name is the only source of the start time here: 2026-12-21T14-03-12 has to
    // become 14:03:12 UTC in the start field, in the origin of the paste and in the history. "TU
    // 73" is no frame and has to end up in the free text instead of the list.
    const QString path = record(QStringLiteral("satnogs_42_2026-12-21T14-03-12.wav"), { frame, "TU 73" });
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    receive->decodeFile(path);
    // decodeFile returns while the work is still going on. The wait below runs the event loop,
    // which lets the results reach the window.
    EXPECT_TRUE(receive->decoding());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    EXPECT_EQ(receive->progress->value(), receive->progress->maximum());
    ASSERT_EQ(frameTexts(), QStringList { QString::fromStdString(frame) });
    EXPECT_EQ(receive->freeText->text(), QStringLiteral("TU 73"));
    EXPECT_EQ(receive->startField->text(), QStringLiteral("2026-12-21 14:03:12"));
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Decoded satnogs_42_2026-12-21T14-03-12.wav: 1 frame."));

    // The spy has to be there before the click, because the frames are handed over during it.
    QSignalSpy accepted(&form, &Form1::framesAccepted);
    QTest::mouseClick(receive->sendButton, Qt::LeftButton);
    EXPECT_EQ(form.cwText->toPlainText(), QString::fromStdString(frame));
    EXPECT_EQ(readings(), Frame1Readings);
    ASSERT_EQ(accepted.size(), 1);
    const AcceptedFrames got = accepted.constLast().at(0).value<AcceptedFrames>();
    EXPECT_EQ(got.lines.size(), 1);
    EXPECT_EQ(got.origin.source, QStringLiteral("satnogs_42_2026-12-21T14-03-12.wav"));
    EXPECT_EQ(got.origin.startUtc, QDateTime(QDate(2026, 12, 21), QTime(14, 3, 12), QTimeZone::utc()));
    EXPECT_FALSE(got.origin.estimatedTime);
    ASSERT_EQ(got.origin.frameOffsets.size(), 1);
    // Offsets count in seconds from the start of the recording. The decoder finds a start by
    // listening, so a tenth of a second of difference is allowed.
    EXPECT_NEAR(got.origin.frameOffsets[0], schedule[0].start, 0.1);

    // Kept as it was decoded, at the recording's start and the frame's place in it.
    EXPECT_TRUE(got.origin.alreadyKept);
    const QStringList rows = kept();
    ASSERT_EQ(rows.size(), 1);
    const QStringList row = rows[0].split(u' ');
    const QDateTime at = QDateTime::fromString(row[0], Qt::ISODateWithMs);
    // The stored time less the recording's start gives the offset back in milliseconds, divided
    // here into seconds. A frame that began 1.0 s into the recording would be stored as
    // 14:03:13.000.
    EXPECT_NEAR(QDateTime(QDate(2026, 12, 21), QTime(14, 3, 12), QTimeZone::utc()).msecsTo(at) / 1000.0,
        schedule[0].start, 0.1);
    // The line is stored without its spaces, followed by partial = 0 and seen = 1.
    EXPECT_EQ(row.mid(1),
        (QStringList { QStringLiteral("satnogs_42_2026-12-21T14-03-12.wav"), QString::fromStdString(frame).remove(u' '),
            QStringLiteral("0"), QStringLiteral("1") }));
}

// A frame cut off by the end of the recording is kept as partial and never
// sent; without keeping, nothing is stored, and that choice stays for the next start.
TEST_F(ReceiveWindowTest, CutOffFramesAreKeptAsPartialAndKeepingCanBeTurnedOff)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    BeaconAudioOptions cut = Beacon();
    // With no tail the audio ends at the last key-up, so the 0.3 s cut below falls into the keying
    // itself. With the usual two seconds it would only shorten the silence and both frames would
    // be whole.
    cut.tailSeconds = 0.0;
    cut.cutEndSeconds = 0.3; // the last group's last element
    const std::vector<std::string> frames = { whole(GoodLines(2)[0]), whole(GoodLines(2)[1]) };
    receive->decodeFile(record(QStringLiteral("pass_2026-12-21T14-03-12.wav"), { frames[0], frames[1] }, cut));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    ASSERT_EQ(frameTexts().size(), 2);
    const QListWidgetItem* last = receive->frameList->item(1);
    ASSERT_TRUE(last->data(ReceiverFrameDelegate::PartialRole).toBool());
    // Without a check box the user cannot select the partial frame for sending either.
    EXPECT_FALSE(last->flags() & Qt::ItemIsUserCheckable);
    const QStringList rows = kept();
    ASSERT_EQ(rows.size(), 2) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" 0 1"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(" 1 1"))) << rows[1].toStdString();

    // The box starts out checked, as the two rows just stored show, so one click turns keeping
    // off.
    receive->keepFrames->click();
    // The new decode replaces the list, which goes from two frames to one, while the history stays
    // at the two rows from before.
    receive->decodeFile(record(QStringLiteral("other_2026-12-22T14-03-12.wav"), { GoodLines(3)[2] }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    EXPECT_EQ(frameTexts().size(), 1);
    EXPECT_EQ(kept().size(), 2);
    // A second window in the same process stands for the next start: it has no state in common
    // with the first but the settings on disk. Its callback is empty because nothing is sent from
    // it.
    ReceiveWindow again(nullptr, [](const QString&, const PasteOrigin&) {});
    EXPECT_FALSE(again.keepFrames->isChecked());
}

TEST_F(ReceiveWindowTest, UnstampedRecordingIsSentWithAnEstimatedStartUnlessTheUserSetsOne)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    // The name has no stamp, so the file's own time is all there is to work the start out from,
    // and the origin has to say that it is an estimate.
    receive->decodeFile(record(QStringLiteral("pass.wav"), { whole(GoodLines(2)[1]) }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    ASSERT_EQ(frameTexts().size(), 1);
    EXPECT_EQ(receive->startNote->text(), QStringLiteral("estimated from the file's time"));

    QSignalSpy accepted(&form, &Form1::framesAccepted);
    receive->sendButton->click();
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_TRUE(accepted.constLast().at(0).value<AcceptedFrames>().origin.estimatedTime);
    EXPECT_EQ(readings(), Frame2Readings);

    // A start typed by the user is read as UTC and takes the place of the estimate, so the same
    // frame sent again carries the new time and no longer the mark.
    receive->startField->setText(QStringLiteral("2026-12-21 15:00:00"));
    receive->sendButton->click();
    ASSERT_EQ(accepted.size(), 2);
    const PasteOrigin origin = accepted.constLast().at(0).value<AcceptedFrames>().origin;
    EXPECT_FALSE(origin.estimatedTime);
    EXPECT_EQ(origin.startUtc, QDateTime(QDate(2026, 12, 21), QTime(15, 0), QTimeZone::utc()));

    // An unchecked frame is not sent; with none checked there is nothing to send.
    receive->frameList->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(receive->sendButton->isEnabled());
}

TEST_F(ReceiveWindowTest, BadRecordingSaysWhyAndKeepsWhatWasDecoded)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    const std::string frame = whole(GoodLines(1)[0]);
    // A good decode comes first, so that there is a result the two failures below could wrongly
    // clear.
    receive->decodeFile(record(QStringLiteral("good.wav"), { frame }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    ASSERT_EQ(frameTexts().size(), 1);

    QFile notes(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    // Plain text under a .wav name: the file has to be judged by its contents, not by its
    // extension.
    notes.write("HI HI 4F 52\n");
    notes.close();
    receive->decodeFile(notes.fileName());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    EXPECT_EQ(receive->statusLine->text(),
        QStringLiteral("notes.wav is not an audio file this program can read (WAV, FLAC, OGG Vorbis or Opus, MP3)"));
    EXPECT_EQ(frameTexts(), QStringList { QString::fromStdString(frame) });
    EXPECT_TRUE(receive->openButton->isEnabled());

    // A FIFO without a writer is refused, and the window never waits on it.
    const QString fifo = dir.filePath(QStringLiteral("pass.wav"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. mkfifo
    // fails if the name is taken, so this test must not record a pass.wav of its own.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    receive->decodeFile(fifo);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Cannot open pass.wav: it is a FIFO, not a regular file"));
    EXPECT_EQ(frameTexts(), QStringList { QString::fromStdString(frame) });
}

TEST_F(ReceiveWindowTest, CancelEndsTheDecodeAndSaysHowFarItGot)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    receive->decodeFile(record(QStringLiteral("long.wav"), { whole(GoodLines(1)[0]) }));
    // The button has to work from the moment decodeFile returns, before any progress has been
    // reported.
    ASSERT_TRUE(receive->cancelButton->isEnabled());
    QTest::mouseClick(receive->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->decoding(); }, DecodeTimeout));
    // The click follows the start at once, with no wait between them, so the message has 0.0 s and
    // no frames to report.
    EXPECT_EQ(
        receive->statusLine->text(), QStringLiteral("Cancelled after 0.0 s of long.wav; decoded so far: 0 frames."));
    EXPECT_FALSE(receive->cancelButton->isEnabled());
}

// The live path without a device: PCM fed to the worker the way the device
// adapter feeds it, 16-bit stereo in blocks of a tenth of a second.
class LiveFeed {
public:
    // Keeps a pointer and a reference and owns neither, so the source and the audio must outlive
    // the feed. The audio has to be rendered at 16000 Hz to agree with the format set here.
    LiveFeed(ReceiverLiveSource* source, BeaconAudio& audio)
        : source_(source)
        , audio_(audio)
    {
        format_.setSampleRate(16000);
        format_.setChannelCount(2);
        format_.setSampleFormat(QAudioFormat::Int16);
    }

    // Feeds up to a point counted from the start of the audio, not from this call, so a later call
    // carries on where the last one stopped. Blocks go out whole: until(2.05) feeds 21 of them,
    // 2.1 s. The end of the audio ends the loop too, which is why until(1e9) means all of it.
    void until(double seconds)
    {
        std::vector<float> block(1600);
        while (fed_ < seconds) {
            const std::size_t n = audio_.render(block.data(), block.size());
            if (n == 0)
                break;
            // Two channels of two bytes make 4 bytes a frame, 6400 for a full block. The bytes can
            // start uninitialised because the loop below writes every one of them.
            QByteArray pcm(static_cast<qsizetype>(n * 4), Qt::Uninitialized);
            auto* out = reinterpret_cast<qint16*>(pcm.data());
            // The same sample goes to left and right, scaled so that 0.3 becomes 9830. Samples
            // have to stay within -1 and 1 to fit into 16 bits.
            for (std::size_t i = 0; i < n; ++i)
                out[2 * i] = out[2 * i + 1] = static_cast<qint16>(block[i] * 32767.0f);
            // Runs feed() in the thread the source lives in, after this call has returned when
            // that is another thread. The lambda therefore holds its own copies of the audio and
            // the format instead of references to locals.
            QMetaObject::invokeMethod(
                source_, [source = source_, pcm, format = format_] { source->feed(pcm, format); });
            fed_ += static_cast<double>(n) / 16000.0;
        }
    }

    // Returns once the worker has taken every block fed so far and what it
    // decoded from them has reached the window.
    void drain()
    {
        // Calls queued for one object run in order, so this empty one returns only after the
        // blocks queued before it. The source must live in another thread, or the blocking call
        // would wait for itself. The worker's answers are then waiting in this thread's queue, and
        // processEvents delivers them.
        QMetaObject::invokeMethod(
            source_, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
    }

private:
    ReceiverLiveSource* source_;
    BeaconAudio& audio_;
    QAudioFormat format_;
    double fed_ = 0.0;
};

// The rate must be the one LiveFeed declares in its format, or the keying would reach the decoder
// at the wrong speed and pitch.
BeaconAudioOptions Live()
{
    BeaconAudioOptions options = Beacon(16000);
    options.tailSeconds = 3.0;
    return options;
}

TEST_F(ReceiveWindowTest, LiveAudioGoesThroughTheWorkerIntoTheMainWindow)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    const std::string frame = whole(GoodLines(1)[0]);
    BeaconAudio audio(Live(), { frame });
    // A default-made device is a null one, so no sound hardware is opened and the audio comes from
    // LiveFeed alone.
    receive->startListening(QAudioDevice());
    EXPECT_TRUE(receive->listening());
    LiveFeed feed(receive->liveSource(), audio);
    feed.until(1e9);
    // until() only queues the blocks, so some may still be waiting at this point. The whole frame
    // is expected below, which means that stopping must not drop them.
    receive->stopListening();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, DecodeTimeout));
    ASSERT_EQ(frameTexts(), QStringList { QString::fromStdString(frame) });
    // Spaces and line ends are left out of the comparison: the characters have to match, not how
    // the live text spaces them.
    EXPECT_EQ(receive->decodedText->toPlainText().remove(u' ').trimmed(), QString::fromStdString(frame).remove(u' '));
    EXPECT_NE(receive->toneLabel->text(), QStringLiteral("Tone: –"));

    QSignalSpy accepted(&form, &Form1::framesAccepted);
    receive->sendButton->click();
    ASSERT_EQ(accepted.size(), 1);
    const PasteOrigin origin = accepted.constLast().at(0).value<AcceptedFrames>().origin;
    EXPECT_EQ(origin.source, QStringLiteral("live"));
    // Live audio has no file to take a time from, but the start is known from the clock, so it is
    // valid and not an estimate.
    EXPECT_TRUE(origin.startUtc.isValid());
    EXPECT_FALSE(origin.estimatedTime);
    EXPECT_EQ(readings(), Frame1Readings);
}

TEST_F(ReceiveWindowTest, LiveCharactersShowWithinASecondOfTheirEnd)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    const std::string frame = whole(GoodLines(1)[0]);
    BeaconAudio audio(Live(), { frame });
    receive->startListening(QAudioDevice());
    LiveFeed feed(receive->liveSource(), audio);
    // A second of audio after the last key-up, and the audio goes on: every character is out.
    feed.until(audio.schedule()[0].end + 1.0);
    // The text is checked while listening still goes on, so there is no stop to flush the last
    // characters. Without the drain the check could run before the worker has decoded them.
    feed.drain();
    EXPECT_EQ(receive->decodedText->toPlainText().remove(u' ').trimmed(), QString::fromStdString(frame).remove(u' '));
    receive->stopListening();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, DecodeTimeout));
}

TEST_F(ReceiveWindowTest, LiveFramesComingAfterTheTextThatFollowsThemKeepTheirOrder)
{
    // Live, a frame is read some seconds after its characters were shown,
    // when the text after it (4 s on) is already out.
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    const std::vector<std::string> frames = { testsupport::beaconFrameText(1), testsupport::beaconFrameText(2) };
    // The text in the middle is no frame. It is there to be shown before the first frame has been
    // read, so that the frame arrives late and has to be put in front of it.
    BeaconAudio audio(Live(), { frames[0], "TU 73 DE JA1XYZ", frames[1] });
    receive->startListening(QAudioDevice());
    LiveFeed feed(receive->liveSource(), audio);
    feed.until(1e9);
    receive->stopListening();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, DecodeTimeout));
    EXPECT_EQ(frameTexts(), (QStringList { QString::fromStdString(frames[0]), QString::fromStdString(frames[1]) }));
    EXPECT_EQ(receive->freeText->text(), QStringLiteral("TU 73 DE JA1XYZ"));
    // One line for each text, in the order they were sent. Simply appending each frame as it
    // arrives would put the first one below the free text.
    EXPECT_EQ(receive->decodedText->toPlainText().trimmed().split(u'\n'),
        (QStringList {
            QString::fromStdString(frames[0]), QStringLiteral("TU 73 DE JA1XYZ"), QString::fromStdString(frames[1]) }));
}

TEST_F(ReceiveWindowTest, ClosingTheWindowStopsListeningAndARecordingWaitsForThat)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    receive->show();
    receive->startListening(QAudioDevice());
    ASSERT_TRUE(receive->listening());
    EXPECT_EQ(receive->listenButton->text(), QStringLiteral("Stop"));
    // A recording waits until listening has stopped; what was heard stays.
    receive->decodeFile(record(QStringLiteral("pass.wav"), { whole(GoodLines(1)[0]) }));
    // The refusal is immediate: no decode is started, and none is queued for later.
    EXPECT_FALSE(receive->decoding());
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Stop listening before opening a recording."));
    receive->close();
    // Closing asks the worker to stop, and that finishes a little later. The window is still used
    // after close(), so closing may hide it but must not delete it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, DecodeTimeout));
    EXPECT_EQ(receive->listenButton->text(), QStringLiteral("Listen"));
}

TEST_F(ReceiveWindowTest, WithoutASoundInputListeningSaysSo)
{
    // The test runs against a sound server that is not there (PULSE_SERVER in its environment).
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    receive->listen();
    // Network audio needs no sound hardware, so it is offered even now, and the button stays
    // enabled for it.
    ASSERT_EQ(receive->inputChoice->count(), 1);
    EXPECT_EQ(receive->inputChoice->currentText(), QStringLiteral("Network audio (UDP)"));
    EXPECT_TRUE(receive->listenButton->isEnabled());
    EXPECT_EQ(receive->statusLine->text(),
        QStringLiteral("No sound input device found: connect one to listen, or listen to network audio (UDP)."));
}

// An SDR program's audio over loopback UDP: listened to from the window,
// stopped, and the input remembered for the next start.
TEST_F(ReceiveWindowTest, NetworkAudioIsListenedToAndRemembered)
{
    ReceiveWindow* receive = window();
    ASSERT_TRUE(receive);
    receive->listen();
    receive->inputChoice->setCurrentIndex(receive->inputChoice->findText(QStringLiteral("Network audio (UDP)")));
    EXPECT_TRUE(receive->udpPort->isEnabled());
    // Only a numeric address is taken; a host name is refused before listening starts, and the
    // message repeats what was typed.
    receive->udpAddress->setText(QStringLiteral("localhost"));
    receive->listenButton->click();
    EXPECT_FALSE(receive->listening());
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("“localhost” is not an IP address such as 127.0.0.1."));

    QUdpSocket probe; // a port free a moment ago
    // Port 0 lets the system pick a free port. The probe has to be closed again before the window
    // can bind the same one.
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 port = probe.localPort();
    probe.close();
    receive->udpAddress->setText(QStringLiteral("127.0.0.1"));
    receive->udpPort->setValue(port);
    receive->udpRate->setValue(16000);
    receive->listenButton->click();
    ASSERT_TRUE(receive->listening());
    EXPECT_FALSE(receive->udpPort->isEnabled());
    // Datagrams sent before the socket is bound are lost without an error, so the audio must wait
    // for this status.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return receive->statusLine->text().startsWith(QStringLiteral("Listening")); }, DecodeTimeout));
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Listening to UDP 127.0.0.1:%1 at 16000 Hz…").arg(port));

    const std::string frame = testsupport::beaconFrameText(7, 4);
    BeaconAudio audio(Beacon(16000), { frame });
    // The sender's rate has to equal the one set in the window, since raw samples carry no rate of
    // their own.
    Playing playing;
    playing.sampleRate = 16000;
    Play(audio.renderAll(), port, playing);
    receive->listenButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !receive->listening(); }, DecodeTimeout));
    EXPECT_EQ(frameTexts(), QStringList { QString::fromStdString(frame) });
    EXPECT_EQ(receive->statusLine->text(), QStringLiteral("Stopped"));

    // Another window reads the settings the first one saved: the input, the port and the rate all
    // have to come back.
    ReceiveWindow again(nullptr, [](const QString&, const PasteOrigin&) {});
    again.listen();
    EXPECT_EQ(again.inputChoice->currentText(), QStringLiteral("Network audio (UDP)"));
    EXPECT_EQ(again.udpPort->value(), port);
    EXPECT_EQ(again.udpRate->value(), 16000);
}

// A sound input's streams recorded, as the passes are when a folder is given:
// every sample fed is in the file, named by the stream's start; a folder that
// cannot be written is said and decoding goes on.
TEST(ReceiverLiveSourceRecording, EachStreamGoesToAFlacFileAndAnUnwritableFolderIsSaid)
{
    QTemporaryDir dir;
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    // 3200 bytes are 1600 samples of 16 bits on one channel, and 1600 samples at 16000 Hz last 0.1
    // s.
    const QByteArray block(3200, '\x10'); // a tenth of a second

    struct Case {
        const char* name;
        QString folder;
        bool recorded;
    };
    // The second folder lies inside one that does not exist and is not created here, so no file
    // can be made in it.
    for (const Case& c : { Case { "writable", dir.filePath("passes"), true },
             Case { "missing", dir.filePath("absent/deeper"), false } }) {
        SCOPED_TRACE(c.name);
        if (c.recorded) {
            ASSERT_TRUE(QDir().mkpath(c.folder));
        }
        // The source lives in the test's own thread, so feed() and stop() are plain calls and the
        // spies need no event loop.
        ReceiverLiveSource source;
        QSignalSpy started(&source, &ReceiverLiveSource::recordingStarted);
        QSignalSpy trouble(&source, &ReceiverLiveSource::trouble);
        QSignalSpy status(&source, &ReceiverLiveSource::statusChanged);
        source.setRecordDirectory(c.folder);
        for (int i = 0; i < 15; ++i)
            source.feed(block, format);
        source.stop();
        EXPECT_FALSE(status.isEmpty()); // decoding went on either way
        if (!c.recorded) {
            EXPECT_TRUE(started.isEmpty());
            // One message for the stream, not one for each of the 15 blocks.
            ASSERT_EQ(trouble.size(), 1);
            EXPECT_TRUE(trouble[0][0].toString().contains(c.folder)) << trouble[0][0].toString().toStdString();
            continue;
        }
        ASSERT_EQ(started.size(), 1);
        EXPECT_TRUE(trouble.isEmpty());
        const QString path = started[0][0].toString();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith("orvane_")) << path.toStdString();
        cw::AudioFileError error = cw::AudioFileError::None;
        std::string message;
        // Opened after stop(), once the stream has ended and its last samples are in the file.
        const auto file = cw::AudioFile::open(path.toStdString(), error, message);
        ASSERT_TRUE(file) << message;
        EXPECT_EQ(file->info().sampleRate, 16000.0);
        // 15 blocks of 1600 samples make 24000 frames, which is 1.5 s; one missing block would
        // show here.
        EXPECT_EQ(file->info().frames, 15 * 1600);
    }
}

TEST_F(MainWindowTest, MissingReceiverModuleIsAMessageNotACrash)
{
    // The folder does not exist, so loading fails: module() has to return null and the reason has
    // to show in the status field.
    ReceiverMenu* menu = AttachReceiver(form, dir.filePath(QStringLiteral("nowhere")));
    EXPECT_EQ(menu->module(), nullptr);
    EXPECT_TRUE(form.statusField->text().startsWith(QStringLiteral("The receiver could not be loaded: ")));
}

TEST(ReceiverFrameDelegate, DoubtfulCharactersNameTheirAlternative)
{
    QListWidget list;
    ReceiverFrameDelegate delegate(ReceiveWindow::LowConfidence, &list);
    auto* item = new QListWidgetItem(QStringLiteral("HI HI 5F C2"), &list);
    // One value for each character that is not a space, eight for "HI HI 5F C2". The alternatives
    // below go by the same count, so index 4 is the 5 in both lists.
    item->setData(
        ReceiverFrameDelegate::ConfidenceRole, QVariantList { 1.0f, 1.0f, 1.0f, 1.0f, 0.42f, 0.9f, 0.5f, 1.0f });
    item->setData(ReceiverFrameDelegate::AlternativesRole, QStringList { "", "", "", "", "B", "", "", "" });
    const QModelIndex index = list.model()->index(0, 0);
    struct Case {
        int at;
        const char* tip;
    };
    // Here the positions count the spaces. Position 6 has two spaces before it and so means value
    // 4, the 5 at 0.42 with B as its alternative; position 9 has three and means value 6, the C at
    // 0.5. Position 40 lies past the end of the 11 characters and gives an empty tip.
    const Case cases[] = {
        { 0, "" }, // sure
        { 5, "" }, // a space
        { 6, "5: 42 % sure; else B" },
        { 7, "" }, // above the mark
        { 9, "C: 50 % sure" }, // doubtful, with nothing likelier
        { 40, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(delegate.characterTip(index, c.at), QString::fromUtf8(c.tip)) << c.at;
}

} // namespace
} // namespace orvanedec::test
