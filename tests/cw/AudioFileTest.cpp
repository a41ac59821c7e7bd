// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader, the start time and the slice-wise decode of a file.
#include "cw/AudioFile.h"
#include "cw/BandSpectrum.h"
#include "cw/RecordingDecoder.h"
#include "cw/RecordingStart.h"
#include "cw/Transcript.h"
#include "tests/support/BeaconAudio.h"
#include "tests/support/RecordingWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>

using namespace orvanedec;
using cw::AudioFile;
using cw::AudioFileError;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;

namespace {

namespace fs = std::filesystem;

// Gives each test its own directory under the system's temporary one and removes it with all its
// files afterwards, so tests need not clean up what they write.
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the directory name, which keeps equal file names such as
        // notes.wav in two tests apart.
        dir_ = fs::temp_directory_path()
            / ("orvanedec-audio-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Base options for the tests here. No signal-to-noise ratio is set; tests that want noise assign
// snrDb after the call, and often a lower amplitude with it.
BeaconAudioOptions Clean(double sampleRate)
{
    BeaconAudioOptions options;
    options.sampleRate = sampleRate;
    options.snrDb.reset();
    options.amplitude = 0.5;
    options.leadSeconds = 0.5;
    options.tailSeconds = 2.0; // a pause after the last frame: it is whole
    return options;
}

// Reads until read() returns 0, which ends the loop at the end of the file and on a failure alike,
// so callers check error() afterwards. The block must not be 0, or nothing would be read. Just the
// n samples delivered are appended, because the last read may be short.
std::vector<float> ReadAll(AudioFile& file, std::size_t block)
{
    std::vector<float> all, part(block);
    while (const std::size_t n = file.read(part.data(), part.size()))
        all.insert(all.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n));
    return all;
}

// Root mean square, summed in double so that long recordings do not lose small terms. An empty
// input gives 0 instead of dividing by zero.
double Rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// What one pass over a file delivered through the two callbacks of the decoder: the frames, and
// the texts of the characters joined in the order they arrived.
struct Decoded {
    std::vector<cw::DecodedFrame> frames;
    std::string characters;
};

// Opens and decodes a whole file with the given block size. A failed open is recorded with EXPECT
// and an early return, since gtest's ASSERT macros work only in functions returning void; the
// caller then sees an empty result.
Decoded DecodeFile(const std::string& path, std::size_t block = cw::RecordingDecoder::DefaultBlockSamples)
{
    AudioFileError error;
    std::string message;
    auto file = AudioFile::open(path, error, message);
    EXPECT_TRUE(file) << message;
    Decoded out;
    if (!file)
        return out;
    // Both callbacks write into `out` by reference, which holds because run() has finished before
    // `out` is returned.
    cw::RecordingDecoder decoder(
        std::move(file), {}, [&](const cw::DecodedCharacter& c) { out.characters += c.text; },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); }, block);
    decoder.run();
    return out;
}

TEST_F(Scratch, ReadsEveryFormatAsMonoInAnyBlockSize)
{
    struct Case {
        const char* name;
        int format;
        int sampleRate;
        int channels;
        double maxError; // per sample; 0: lossy, compared by level and length only
    };
    // The limits for the integer formats are about one quantisation step: 1/32768 for 16 bits,
    // 1/128 for 8 bits, and 1/8e6, just above 1/8388608, for 24 bits.
    const Case cases[] = {
        { "pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1.0 / 32768 },
        { "stereo24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, 1.0 / 8e6 },
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 1.0 / 128 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 1e-7 },
        { "stereo.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.0 / 32768 },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 0 },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 0 },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000, 1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two generators with equal options: one is rendered in memory as the reference, the other
        // goes into the file. The comparison relies on both giving the same samples.
        BeaconAudio reference(Clean(c.sampleRate), { "HI" });
        const std::vector<float> want = reference.renderAll();
        BeaconAudio audio(Clean(c.sampleRate), { "HI" });
        ASSERT_EQ(testsupport::WriteRecording(path(c.name), audio, c.sampleRate, c.format, c.channels), "");

        AudioFileError error;
        std::string message;
        auto file = AudioFile::open(path(c.name), error, message);
        ASSERT_TRUE(file) << message;
        EXPECT_EQ(file->info().sampleRate, c.sampleRate);
        EXPECT_EQ(file->info().channels, c.channels);
        // Roughly seven reads with a short last one: 700 samples give blocks of 101, six full and
        // one of 94. Adding 1 keeps the block above zero.
        const std::vector<float> got = ReadAll(*file, 1 + want.size() / 7);
        EXPECT_EQ(file->error(), AudioFileError::None) << file->message();
        // Progress must reach exactly 1 for the lossy formats too, although their decoded length
        // may differ from what was written.
        EXPECT_DOUBLE_EQ(file->progress(), 1.0);
        if (c.maxError > 0) {
            ASSERT_EQ(got.size(), want.size());
            double worst = 0.0;
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(double(got[i]) - want[i]));
            EXPECT_LE(worst, c.maxError);
        } else {
            // Lossy codecs may pad or trim the ends, so the length may be off by 2 % plus 2048
            // samples: 100000 samples allow a difference of 4048.
            EXPECT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 0.02 * want.size() + 2048);
            EXPECT_NEAR(Rms(got), Rms(want), 0.1 * Rms(want));
        }
    }
}

TEST_F(Scratch, NanAndInfinityInAFloatFileReadAsSilence)
{
    // Mono is read straight into the caller's buffer, stereo through the mix: both mend.
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities must become 0, while 1.5 must come back as 1.5: values above full
    // scale are kept, not clamped.
    const std::vector<float> samples { 0.25f, std::nanf(""), -0.5f, inf, -inf, 0.125f, 1.5f, -0.75f };
    for (const int channels : { 1, 2 }) {
        SCOPED_TRACE(channels);
        SF_INFO info {};
        info.samplerate = 8000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        const std::string name = path("broken" + std::to_string(channels) + ".wav");
        SNDFILE* out = sf_open(name.c_str(), SFM_WRITE, &info);
        ASSERT_TRUE(out);
        std::vector<float> frames;
        for (int repeat = 0; repeat < 200; ++repeat) // longer than the shortest file taken
            for (float x : samples)
                frames.insert(frames.end(), static_cast<std::size_t>(channels), x);
        // The library counts frames here, not values: 200 repeats of 8 samples are 1600 frames,
        // which in stereo are 3200 floats. Hence the division by the channel count.
        ASSERT_EQ(sf_writef_float(out, frames.data(), static_cast<sf_count_t>(frames.size() / channels)),
            static_cast<sf_count_t>(frames.size() / channels));
        sf_close(out);

        AudioFileError error;
        std::string message;
        auto file = AudioFile::open(name, error, message);
        ASSERT_TRUE(file) << message;
        // A block of 3 does not divide the pattern of 8, so the broken values fall on each
        // position within a block, and the last of the 1600 samples arrives in a short read.
        const std::vector<float> got = ReadAll(*file, 3);
        ASSERT_EQ(got.size(), 200 * samples.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            const float want = samples[i % samples.size()];
            // Exact equality is possible because the file stores floats, and because both stereo
            // channels carry the same value, which the mix must give back unchanged.
            ASSERT_EQ(got[i], std::isfinite(want) ? want : 0.0f) << "sample " << i;
        }
    }
}

TEST_F(Scratch, BadFilesSayWhatIsWrong)
{
    // These helpers return functions that make a file at a given path later on. They capture by
    // value, because the arguments of the helper are gone by the time the loop below calls the
    // result.
    auto bytes = [](const std::string& text) {
        return [text](const std::string& p) { std::ofstream(p, std::ios::binary) << text; };
    };
    auto written = [](int rate, int channels, double seconds, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
        return [=](const std::string& p) {
            SF_INFO info { 0, rate, channels, format, 0, 0 };
            SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
            // The cast comes before the multiplication by the channels, so the buffer holds whole
            // frames. Zero seconds leave it empty, and the file is then a header without samples.
            std::vector<float> silence(static_cast<std::size_t>(rate * seconds) * channels, 0.25f);
            sf_writef_float(f, silence.data(), static_cast<sf_count_t>(silence.size() / channels));
            sf_close(f);
        };
    };
    // Makes the file in full first and then keeps the given share of its bytes, so the header
    // still announces the whole length.
    auto cut = [](std::function<void(const std::string&)> make, double keep) {
        return [=](const std::string& p) {
            make(p);
            fs::resize_file(p, static_cast<std::uintmax_t>(fs::file_size(p) * keep));
        };
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make; // null: nothing is made
        AudioFileError error;
        const char* message;
    };
    // For cut.wav, 2 s of 16-bit mono are 192000 bytes after a 44-byte header; half the file keeps
    // 95978 bytes of samples, or 47989 samples, which is reported as 1.0 s. For torn.wav, about 30
    // of 96044 bytes remain, so the cut falls inside the header itself.
    const Case cases[] = {
        { "missing.wav", nullptr, AudioFileError::CannotOpen, "Cannot open missing.wav: No such file or directory" },
        { "empty.wav", bytes(""), AudioFileError::Empty, "empty.wav is empty" },
        { "notes.wav", bytes("HI HI 4F 52\n"), AudioFileError::NotAudio,
            "notes.wav is not an audio file this program can read (WAV, FLAC, OGG Vorbis or Opus, MP3)" },
        { "header.wav", written(48000, 1, 0), AudioFileError::Empty, "header.wav holds no audio" },
        { "one.wav", written(48000, 1, 1.0 / 48000), AudioFileError::TooShort,
            "one.wav is too short to decode: 1 sample" },
        { "slow.wav", written(4000, 1, 1), AudioFileError::Unsupported,
            "slow.wav is sampled at 4000 Hz; this program takes 8000 Hz to 96000 Hz" },
        { "surround.wav", written(48000, 6, 1), AudioFileError::Unsupported,
            "surround.wav has 6 channels; this program takes mono or stereo" },
        { "cut.wav", cut(written(48000, 1, 2), 0.5), AudioFileError::Corrupt,
            "cut.wav is damaged or cut short: it ends after 1.0 s, before the end its header announces" },
        { "cut.flac", cut(written(48000, 2, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16), 0.5), AudioFileError::Corrupt,
            "cut.flac is damaged or cut short" },
        { "torn.wav", cut(written(48000, 1, 1), 30.0 / 96044), AudioFileError::Corrupt, "torn.wav is damaged: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make)
            c.make(path(c.name));
        AudioFileError error = AudioFileError::None;
        std::string message;
        auto file = AudioFile::open(path(c.name), error, message);
        // Some faults show at open, others not before the samples run out. A file that opens is
        // therefore read to its end, and the error and message are taken from the file instead of
        // from open().
        if (file) {
            ReadAll(*file, 4096);
            error = file->error();
            message = file->message();
        }
        EXPECT_EQ(error, c.error);
        // Just the beginning is compared, so a message may go on after the expected text, as the
        // one for torn.wav does after its colon.
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message);
    }
    AudioFileError error;
    std::string message;
    // A directory exists but is no file to read, so it counts as one that cannot be opened.
    EXPECT_FALSE(AudioFile::open(dir_.string(), error, message));
    EXPECT_EQ(error, AudioFileError::CannotOpen);
}

// Why an open failed is the audio library's one error for the process: a
// good file opened on another thread meanwhile must not turn "not an audio
// file" into "damaged: No Error." (as the archive command, decoding files on
// several threads at once, reported it now and then).
TEST_F(Scratch, AFileThatIsNotAudioSaysSoWhileOthersOpenOnOtherThreads)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first open.
    std::ofstream(path("notes.wav"), std::ios::binary) << "HI HI 4F 52\n";
    {
        SF_INFO info { 0, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, 0 };
        SNDFILE* f = sf_open(path("good.wav").c_str(), SFM_WRITE, &info);
        std::vector<float> tone(8000, 0.25f);
        sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
        sf_close(f);
    }
    std::atomic<bool> done { false };
    // Three threads open and drop the good file without pause, to keep the library's shared error
    // state changing while the main thread opens the bad one.
    std::vector<std::thread> openers;
    for (int t = 0; t < 3; ++t)
        openers.emplace_back([&] {
            while (!done) {
                AudioFileError error;
                std::string message;
                AudioFile::open(path("good.wav"), error, message);
            }
        });
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        AudioFileError error = AudioFileError::None;
        std::string message;
        // EXPECT and not ASSERT: a fatal failure would return from the test with the threads still
        // running, and destroying a joinable std::thread ends the program.
        EXPECT_FALSE(AudioFile::open(path("notes.wav"), error, message));
        wrong += error != AudioFileError::NotAudio;
    }
    // The flag has to be set before the joins, because the threads loop until they see it.
    done = true;
    for (std::thread& t : openers)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// Odd recordings, made here: each decodes its frame, or says what is wrong
// with it, and none gives silence without a word.
TEST_F(Scratch, OddFilesDecodeOrSayWhatIsWrong)
{
    const std::string frame = testsupport::beaconFrameText(7, 6);
    // Makes a file with one noisy beacon frame, each sample multiplied by `scale`. The noise is
    // scaled along with the tone, so the factor changes the level but not the signal-to-noise
    // ratio.
    auto beacon = [frame](int format, double scale = 1.0) {
        return [=](const std::string& p) {
            BeaconAudioOptions options = Clean(48000);
            options.snrDb = 10.0;
            options.amplitude = 0.3;
            BeaconAudio audio(options, { frame });
            SF_INFO info { 0, 48000, 1, format, 0, 0 };
            SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
            // A failed ASSERT leaves this lambda, not the test, which then goes on to open the
            // missing file and fails there as well.
            ASSERT_TRUE(f) << sf_strerror(nullptr);
            // With clipping on, a sample beyond the range of an integer format is held at the
            // limit instead of wrapping round to the other sign.
            sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            std::vector<float> block(8192);
            std::vector<double> scaled(block.size());
            // render() returns how many samples it produced and 0 at the end. The last block may
            // be short, so just n values are scaled and written.
            while (const std::size_t n = audio.render(block.data(), block.size())) {
                for (std::size_t i = 0; i < n; ++i)
                    scaled[i] = block[i] * scale;
                sf_writef_double(f, scaled.data(), static_cast<sf_count_t>(n));
            }
            sf_close(f);
        };
    };
    auto patched = [](std::function<void(const std::string&)> make, std::streamoff at, std::string bytes) {
        return [=](const std::string& p) {
            make(p);
            // Opening for both reading and writing keeps the existing content, so the bytes at
            // offset `at` are overwritten in place and the file keeps its size.
            std::fstream(p, std::ios::in | std::ios::out | std::ios::binary)
                .seekp(at)
                .write(bytes.data(), bytes.size());
        };
    };
    auto cut = [](std::function<void(const std::string&)> make, double keep) {
        return [=](const std::string& p) {
            make(p);
            fs::resize_file(p, static_cast<std::uintmax_t>(fs::file_size(p) * keep));
        };
    };
    // The length is given because a string built from the bare literal would end at its first zero
    // byte.
    const std::string twoTo62("\0\0\0\0\0\0\0\x40", 8); // little-endian 2^62
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool decodes; // the frame is found, whatever the message
        AudioFileError error;
        const char* message; // a part of it
    };
    // The level must not matter: an amplitude of 0.3 becomes 9e6 in loud.wav, 3e11 in louder.wav
    // and 3e-21 in faint.wav, and all three decode. A frame and an error can also go together, as
    // in lying.rf64, whose samples are intact behind a wrong length. The last row has a line break
    // in its name, which the message must show as \n to stay on one line.
    const Case cases[] = {
        { "loud.wav", beacon(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3e7), true, AudioFileError::None, "" },
        { "louder.wav", beacon(SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1e12), true, AudioFileError::None, "" },
        { "faint.wav", beacon(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-20), true, AudioFileError::None, "" },
        // ds64's data size (after RF64, its size, WAVE, ds64, 28 and the RIFF size) claims 2^62 bytes.
        { "lying.rf64", patched(beacon(SF_FORMAT_RF64 | SF_FORMAT_PCM_16), 28, twoTo62), true, AudioFileError::Corrupt,
            "s, before the end its header announces" },
        { "cut.ogg", cut(beacon(SF_FORMAT_OGG | SF_FORMAT_VORBIS), 0.5), false, AudioFileError::Corrupt,
            "s, before the end of its stream" },
        // STREAMINFO's minimum and maximum block sizes, right after fLaC and its block header.
        { "blocks.flac", patched(beacon(SF_FORMAT_FLAC | SF_FORMAT_PCM_16), 8, std::string("\xff\xff\xff\xff", 4)),
            false, AudioFileError::Corrupt,
            "blocks.flac is damaged: its header gives a block size of 65535 samples, its frames hold 4096" },
        { "silent.wav", beacon(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0), false, AudioFileError::Empty,
            "silent.wav holds only silence: every sample is zero" },
        { "HI HI\nfake.wav", nullptr, false, AudioFileError::CannotOpen,
            "Cannot open HI HI\\nfake.wav: No such file or directory" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make)
            c.make(path(c.name));
        AudioFileError error = AudioFileError::None;
        std::string message;
        auto file = AudioFile::open(path(c.name), error, message);
        std::size_t frames = 0;
        if (file) {
            // The decoder takes over the file, so error and message are read through
            // decoder.file() below. A frame is counted when its text matches exactly; a garbled
            // one leaves the count at 0.
            cw::RecordingDecoder decoder(
                std::move(file), {}, nullptr, [&](const cw::DecodedFrame& f) { frames += f.text == frame; });
            decoder.run();
            error = decoder.file().error();
            message = decoder.file().message();
        }
        EXPECT_EQ(frames, c.decodes ? 1u : 0u);
        EXPECT_EQ(error, c.error);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

// A FIFO is no recording: refused at once, even with no writer to open it.
TEST_F(Scratch, AFifoIsRefusedWithoutWaitingForAWriter)
{
    // A plain blocking open of a FIFO for reading waits for a writer. None comes here, so a reader
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(path("pass.wav").c_str(), 0600), 0);
    AudioFileError error;
    std::string message;
    EXPECT_FALSE(AudioFile::open(path("pass.wav"), error, message));
    EXPECT_EQ(error, AudioFileError::CannotOpen);
    EXPECT_EQ(message, "Cannot open pass.wav: it is a FIFO, not a regular file");
}

TEST_F(Scratch, StereoAnd8kHzRecordingsDecodeTheirFrames)
{
    struct Case {
        const char* name;
        int format;
        int sampleRate;
        int channels;
    };
    const Case cases[] = {
        { "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2 },
        { "narrow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1 },
        { "ground-station.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1 },
    };
    const std::string frame = testsupport::beaconFrameText(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeaconAudioOptions options = Clean(c.sampleRate);
        // Set after Clean(), which had removed the noise. Its two-second tail stays in force, and
        // this pause lets the frame end as a whole one, with `partial` false.
        options.snrDb = 10.0;
        options.amplitude = 0.3;
        BeaconAudio audio(options, { frame });
        ASSERT_EQ(testsupport::WriteRecording(path(c.name), audio, c.sampleRate, c.format, c.channels), "");
        const Decoded got = DecodeFile(path(c.name));
        ASSERT_EQ(got.frames.size(), 1u);
        EXPECT_EQ(got.frames[0].text, frame);
        EXPECT_FALSE(got.frames[0].partial);
        // The decoder's start is in seconds from the beginning of the recording and must lie
        // within 0.1 s of the moment the generator scheduled the frame.
        EXPECT_NEAR(got.frames[0].start, audio.schedule()[0].start, 0.1);
    }
}

TEST_F(Scratch, BlockSizeDoesNotChangeTheDecode)
{
    BeaconAudioOptions options = Clean(48000);
    options.snrDb = 6.0;
    // The second text is no beacon frame, so one frame is expected, while the characters compared
    // below cover both texts.
    BeaconAudio audio(options, { testsupport::beaconFrameText(3, 4), "CQ DE JA1XYZ" });
    ASSERT_EQ(testsupport::WriteRecording(path("blocks.wav"), audio, 48000, SF_FORMAT_WAV | SF_FORMAT_FLOAT), "");
    const Decoded reference = DecodeFile(path("blocks.wav"));
    ASSERT_EQ(reference.frames.size(), 1u);
    // From single samples up to 144000, which is three seconds at once.
    for (std::size_t block : { 1, 37, 1000, 48000 * 3 }) {
        SCOPED_TRACE(block);
        const Decoded got = DecodeFile(path("blocks.wav"), block);
        EXPECT_EQ(got.characters, reference.characters);
        ASSERT_EQ(got.frames.size(), 1u);
        EXPECT_EQ(got.frames[0].text, reference.frames[0].text);
        // The start must agree as a double, so it may not depend on where the block borders fall.
        EXPECT_DOUBLE_EQ(got.frames[0].start, reference.frames[0].start);
    }
}

TEST_F(Scratch, CancelStopsBetweenSlicesAndTheEndIsFlagged)
{
    BeaconAudio audio(Clean(8000), { "HI HI 4F 52" });
    ASSERT_EQ(testsupport::WriteRecording(path("long.wav"), audio, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16), "");
    AudioFileError error;
    std::string message;
    // Blocks of 100 samples are smaller than the step of 1000 below, so a step covers several
    // blocks and still stops at exactly 1000 samples.
    cw::RecordingDecoder decoder(AudioFile::open(path("long.wav"), error, message), {}, nullptr, nullptr, 100);
    EXPECT_TRUE(decoder.step(1000));
    EXPECT_DOUBLE_EQ(decoder.secondsDone(), 1000 / 8000.0);
    EXPECT_GT(decoder.progress(), 0.0);
    // The lead and tail alone last 2.5 s, so the 0.125 s done so far are at most 5 % of the file.
    EXPECT_LT(decoder.progress(), 0.5);
    decoder.cancel();
    // After cancel() a step reads nothing more: it returns false, and secondsDone() stays at
    // 0.125. A cancelled decoder also counts as finished, so a caller has to ask cancelled() to
    // tell the two ends apart.
    EXPECT_FALSE(decoder.step(1000));
    EXPECT_TRUE(decoder.finished());
    EXPECT_TRUE(decoder.cancelled());
    EXPECT_DOUBLE_EQ(decoder.secondsDone(), 1000 / 8000.0);
}

TEST(RecordingStart, FromTheFileNameOrTheUsersWordOrTheFileTime)
{
    constexpr std::int64_t When = 1797861792; // 2026-12-21 14:03:12 UTC
    struct Case {
        const char* name;
        std::optional<std::int64_t> want;
        const char* observation = ""; // a ground station's number, between the network's name and the stamp
    };
    // A stamp may stand anywhere in the name but not directly after another digit, which rules out
    // 12026-12-21. The observation needs the network's name, a number of digits alone and a stamp
    // after it: without the name, with 12a4, or without a stamp it is empty, though the first two
    // still give a time.
    const Case names[] = {
        { "satnogs_1234567_2026-12-21T14-03-12.ogg", When, "1234567" },
        { "2026-12-21T14:03:12Z.wav", When },
        { "pass 2026-12-21 14.03.12.flac", When },
        { "SDRSharp_20261221_140312Z_145950000Hz_AF.wav", When },
        { "gqrx_20261221_140312_145950000.wav", When },
        { "_1234567_2026-12-21T14-03-12.ogg", When },
        { "satnogs_12a4_2026-12-21T14-03-12.ogg", When },
        { "2026-12-21T14-0312.wav", std::nullopt }, // separators must agree
        { "2026-13-21T14-03-12.ogg", std::nullopt },
        { "2026-02-30T14-03-12.ogg", std::nullopt },
        { "12026-12-21T14-03-12.ogg", std::nullopt },
        { "satnogs_1234567.ogg", std::nullopt },
        { "recording.wav", std::nullopt },
    };
    for (const Case& c : names) {
        EXPECT_EQ(cw::StartFromFileName(c.name), c.want) << c.name;
        EXPECT_EQ(cw::ObservationFromFileName(c.name), c.observation) << c.name;
    }
    EXPECT_EQ(cw::ParseUtcTime("2026-12-21T14:03:12Z"), When);
    EXPECT_EQ(cw::ParseUtcTime("2026-12-21 14:03:12"), When);
    // Unlike the file name search, this parser wants the time at the very beginning, so leading
    // text makes it fail.
    EXPECT_EQ(cw::ParseUtcTime("at 2026-12-21 14:03:12"), std::nullopt);
    // Times no recording of this beacon has, which the JSON and the windows could not show.
    for (const char* impossible : { "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "1969-12-31T23:59:59Z",
             "2026-02-30T00:00:00Z", "2026-12-20T25:00:00Z" }) {
        EXPECT_EQ(cw::ParseUtcTime(impossible), std::nullopt) << impossible;
        EXPECT_EQ(cw::StartFromFileName(std::string("satnogs_1_") + impossible + ".ogg"), std::nullopt) << impossible;
    }

    const fs::path dir = fs::temp_directory_path() / "orvanedec-start-test";
    fs::create_directories(dir);
    const fs::path stamped = dir / "satnogs_1_2026-12-21T14-03-12.wav", plain = dir / "pass.wav";
    std::ofstream(stamped) << "x";
    std::ofstream(plain) << "x";
    // The file time is taken as the end of the recording. Writing it as When + 600 for a recording
    // of 600 s must therefore give When as the start.
    const auto written = std::chrono::sys_seconds(std::chrono::seconds(When + 600));
    // Done after the content is written, since writing would set the file time to now.
    fs::last_write_time(plain, std::chrono::file_clock::from_sys(written));

    // The stamp in the name wins over the file time, which for this file is the moment of the
    // test.
    const cw::RecordingStart fromName = cw::FindRecordingStart(stamped.string(), 600.0);
    EXPECT_EQ(fromName.utcSeconds, When);
    EXPECT_FALSE(fromName.estimated());
    // A start given by the user wins over the name; the five seconds of difference show which one
    // was used.
    const cw::RecordingStart given = cw::FindRecordingStart(stamped.string(), 600.0, When + 5);
    EXPECT_EQ(given.utcSeconds, When + 5);
    EXPECT_EQ(given.source, cw::RecordingStart::Source::Given);
    // With no stamp and nothing given, the duration is subtracted from the file time: 1797862392 -
    // 600 = 1797861792. Such a start is marked as estimated.
    const cw::RecordingStart fromTime = cw::FindRecordingStart(plain.string(), 600.0);
    EXPECT_EQ(fromTime.utcSeconds, When);
    EXPECT_TRUE(fromTime.estimated());
    fs::remove_all(dir);
}

TEST(BandSpectrum, MarksTheToneInItsColumnWhateverTheBlocks)
{
    constexpr double Rate = 8000.0, Tone = 1000.0;
    std::vector<float> tone(static_cast<std::size_t>(Rate * 2));
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * Tone * i / Rate));
    cw::SpectrumOptions options;
    options.sampleRate = Rate;
    // Single samples, an uneven size and the whole signal in one push must give the same rows.
    for (std::size_t block : { 1, 333, 16000 }) {
        SCOPED_TRACE(block);
        std::vector<std::vector<float>> rows;
        cw::BandSpectrum spectrum(options, [&](const std::vector<float>& row) { rows.push_back(row); });
        // The minimum shortens the last push: 48 blocks of 333 make 15984 samples, leaving 16.
        for (std::size_t at = 0; at < tone.size(); at += block)
            spectrum.push(tone.data() + at, std::min(block, tone.size() - at));
        ASSERT_EQ(rows.size(), 20u); // ten a second
        const std::vector<float>& last = rows.back();
        const auto peak = std::max_element(last.begin(), last.end()) - last.begin();
        const double columnHz = (options.maxHz - options.minHz) / options.columns;
        // Adding 0.5 takes the middle of the peak's column. The tone may lie anywhere within a
        // column, so one column width is allowed either way.
        EXPECT_NEAR(options.minHz + (peak + 0.5) * columnHz, Tone, columnHz);
        // Levels are in decibels relative to full scale: 20 * log10(0.5) is about -6.0.
        EXPECT_NEAR(last[peak], -6.0, 1.5); // half of full scale
    }
}

// Builds a character as the decoder would deliver it. Without a start it lies at 0.0, so tests
// that leave it out rely on the order of the calls alone.
cw::DecodedCharacter character(const char* text, bool inFrame, bool space = false, double start = 0.0)
{
    cw::DecodedCharacter c;
    c.text = text;
    c.inFrame = inFrame;
    c.wordSpaceBefore = space;
    c.start = start;
    return c;
}

TEST(Transcript, KeepsFreeTextAndFramesInTheOrderKeyed)
{
    // D and E join to "DE", and the word space before J makes it "DE J". Characters marked as in a
    // frame make no line of their own; their text comes from the DecodedFrame added after them.
    cw::Transcript transcript;
    for (const auto& c : { character("D", false), character("E", false), character("J", false, true),
             character("H", true), character("I", true) })
        transcript.add(c);
    cw::DecodedFrame frame;
    frame.text = "HI HI 4F";
    transcript.add(frame);
    transcript.add(character("K", false));
    frame.text = "HI HI 52";
    frame.partial = true;
    transcript.add(character("H", true));
    transcript.add(frame);
    // Closes whatever line is still open before the lines are read.
    transcript.finish();
    std::vector<std::string> texts;
    for (const cw::TranscriptLine& line : transcript.lines())
        texts.push_back(line.text + (line.frame ? " [frame]" : "") + (line.partial ? " [partial]" : ""));
    EXPECT_EQ(texts, (std::vector<std::string> { "DE J", "HI HI 4F [frame]", "K", "HI HI 52 [frame] [partial]" }));
}

TEST(Transcript, AFrameReadAfterTheTextThatFollowsItGoesBeforeThatText)
{
    // Live: the frame's characters, then free text after it, then the frame, then another frame's characters.
    cw::Transcript transcript;
    for (const auto& c :
        { character("H", true, true, 10.0), character("I", true, true, 10.5), character("T", false, true, 40.0) })
        transcript.add(c);
    cw::DecodedFrame frame;
    frame.text = "HI HI 4F";
    frame.start = 10.0;
    transcript.add(frame);
    // The frame starts at 10.0, before the T at 40.0, so it becomes a line at once while the T
    // stays open and can still grow.
    EXPECT_EQ(transcript.pendingFreeText(), "T");
    // The U joins the open text to "T U"; the H at 50.0 belongs to the next frame.
    for (const auto& c : { character("U", false, true, 40.5), character("H", true, true, 50.0) })
        transcript.add(c);
    frame.start = 50.0;
    frame.text = "HI HI 52";
    transcript.add(frame);
    // A frame read after a free line closed already goes before that line.
    frame.start = 30.0;
    // Its start of 30.0 lies between the first frame at 10.0 and the free text at 40.0, so it
    // becomes the second line although it is added last.
    frame.text = "HI HI 1A";
    transcript.add(frame);
    std::vector<std::string> texts;
    for (const cw::TranscriptLine& line : transcript.lines())
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "HI HI 4F", "HI HI 1A", "T U", "HI HI 52" }));
}

} // namespace
