// SPDX-License-Identifier: GPL-3.0-or-later
// How well and how fast the CW receiver decodes synthetic beacon audio, side
// by side with multimon-ng's MORSE_CW decoder on the same audio in the same run.
//
// SNR in 2500 Hz: the power of the key-down tone (a^2/2 for amplitude a) over
// the power of the white noise that falls into a 2500 Hz wide band (noise of
// variance s^2 at rate R holds s^2 * 2500 / (R/2) of it). The generator
// (tests/support/BeaconAudio) sets the noise so; a test measures it back.
//
// CER: the edit distance between the sent frame text and the decoded text,
// both with their spaces removed, over the length of the sent text, summed
// over all frames of a row. Decoded text before and after the frame costs
// nothing (the alignment is free at the ends of the decoded text), so a
// decoder that prints noise around a frame is not charged for it; a frame
// that is not found at all counts every character as an error.
//
// Usage: orvanedec_cw_benchmark [frames per SNR point, default 12] [live]
//        orvanedec_cw_benchmark speed      (only the speed line, for profiling)
// With `live` the decoder runs as the live source runs it (DecoderOptions::live):
// the frames are read as from a recording, so a last column tells the CER of
// the characters as told one by one, from the quicker reading.
#include "bench/PassSimulator.h"
#include "cw/StreamDecoder.h"
#include "tests/support/BeaconAudio.h"

#include <complex>
#include <liquid/liquid.h>

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace orvanedec;
using testsupport::BeaconAudio;
using testsupport::BeaconAudioOptions;
using testsupport::BenchmarkRecording;

namespace {

constexpr double benchRate = 48000.0;
constexpr double multimonRate = 22050.0; // what multimon-ng's raw input is read as
constexpr double multimonRms = 0.1; // of full scale: loud enough, never clipped
bool liveDecoding = false; // set once from the command line

std::string withoutSpaces(std::string s)
{
    std::erase(s, ' ');
    return s;
}

std::size_t alignedErrors(const std::string& want, const std::string& got)
{
    return testsupport::editDistance(want, got, true);
}

struct Decode {
    std::vector<cw::DecodedFrame> frames;
    std::string characters; // as told one by one: live, by the quicker reading
    double seconds = 0.0; // of processor time for the decode
};

Decode decodeOrvanedec(const std::vector<float>& samples, double rate)
{
    Decode out;
    cw::DecoderOptions options;
    options.sampleRate = rate;
    options.live = liveDecoding;
    cw::StreamDecoder decoder(
        options, [&](const cw::DecodedCharacter& c) { out.characters += c.text; },
        [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    const std::clock_t start = std::clock();
    const std::size_t block = 4800;
    for (std::size_t i = 0; i < samples.size(); i += block) {
        decoder.push(samples.data() + i, std::min(block, samples.size() - i));
    }
    decoder.finish();
    out.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    return out;
}

std::vector<float> resample(const std::vector<float>& samples, double from, double to)
{
    msresamp_rrrf resampler = msresamp_rrrf_create(static_cast<float>(to / from), 60.0f);
    std::vector<float> out(static_cast<std::size_t>(std::ceil(samples.size() * to / from)) + 64);
    unsigned written = 0;
    msresamp_rrrf_execute(
        resampler, const_cast<float*>(samples.data()), static_cast<unsigned>(samples.size()), out.data(), &written);
    msresamp_rrrf_destroy(resampler);
    out.resize(written);
    return out;
}

// multimon-ng started with an argument list, fed raw 16-bit mono on stdin.
// Returns its text with its markers for unknown patterns removed, and the wall time it took.
std::optional<std::pair<std::string, double>> decodeMultimon(const std::vector<float>& samples)
{
    double energy = 0.0;
    for (float x : samples) {
        energy += double(x) * x;
    }
    const double gain = multimonRms * 32767.0 / std::sqrt(energy / static_cast<double>(samples.size()) + 1e-30);
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        pcm[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * gain), -32768L, 32767L));
    }
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    char program[] = "multimon-ng";
    char typeFlag[] = "-t";
    char type[] = "raw";
    char demodFlag[] = "-a";
    char demod[] = "MORSE_CW";
    char noFlush[] = "-n";
    char fromStdin[] = "-";
    char* argv[] = { program, typeFlag, type, demodFlag, demod, noFlush, fromStdin, nullptr };
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        return std::nullopt;
    }
    std::thread writer([&] {
        const char* data = reinterpret_cast<const char*>(pcm.data());
        std::size_t left = pcm.size() * sizeof(std::int16_t);
        while (left > 0) {
            const ssize_t n = write(input[1], data, left);
            if (n <= 0) {
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        close(input[1]);
    });
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    writer.join();
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string clean;
    bool inMarker = false;
    for (char c : text) {
        if (c == '<') {
            inMarker = true;
        } else if (c == '>') {
            inMarker = false;
        } else if (!inMarker && (std::isalnum(static_cast<unsigned char>(c)) || c == ' ')) {
            clean += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return std::make_pair(clean, seconds);
}

struct Row {
    std::size_t characters = 0;
    std::size_t orvanedecErrors = 0;
    std::size_t multimonErrors = 0;
    std::size_t characterErrors = 0; // of the characters as told one by one
    bool multimonRan = true;
    std::size_t partialFrames = 0;
};

// Reliability over every row: per confidence bucket, characters, wrong ones, summed confidence.
constexpr int bucketCount = 6;
const double bucketEdges[bucketCount + 1] = { 0.0, 0.5, 0.7, 0.9, 0.97, 0.995, 1.0001 };
std::size_t bucketCharacters[bucketCount] = {};
std::size_t bucketWrong[bucketCount] = {};
double bucketConfidence[bucketCount] = {};

void countConfidences(const std::string& want, const cw::DecodedFrame& frame)
{
    const std::string got = withoutSpaces(frame.text);
    const std::vector<bool> right = bench::matchedCharacters(want, got);
    for (std::size_t c = 0; c < got.size() && c < frame.confidence.size(); ++c) {
        int b = 0;
        while (b + 1 < bucketCount && frame.confidence[c] >= bucketEdges[b + 1]) {
            ++b;
        }
        ++bucketCharacters[b];
        bucketWrong[b] += right[c] ? 0 : 1;
        bucketConfidence[b] += frame.confidence[c];
    }
}

double percent(std::size_t errors, std::size_t characters)
{
    return characters ? 100.0 * static_cast<double>(errors) / static_cast<double>(characters) : 0.0;
}

// One frame of 25 groups per recording, each recording with its own seed.
Row measure(BeaconAudioOptions options, int frames, std::uint64_t firstSeed, bool withMultimon)
{
    Row row;
    for (int f = 0; f < frames; ++f) {
        options.seed = firstSeed + static_cast<std::uint64_t>(f);
        const std::string sent = testsupport::beaconFrameText(options.seed * 7919 + 13);
        BeaconAudio audio(options, { sent });
        const std::vector<float> samples = audio.renderAll();
        const Decode ours = decodeOrvanedec(samples, options.sampleRate);
        std::string got;
        const std::string want = withoutSpaces(sent);
        for (const cw::DecodedFrame& frame : ours.frames) {
            got += frame.text;
            row.partialFrames += frame.partial ? 1 : 0;
            countConfidences(want, frame);
        }
        row.characters += want.size();
        row.orvanedecErrors += alignedErrors(want, withoutSpaces(got));
        row.characterErrors += alignedErrors(want, ours.characters);
        if (withMultimon) {
            const auto theirs = decodeMultimon(resample(samples, options.sampleRate, multimonRate));
            if (!theirs) {
                row.multimonRan = false;
            } else {
                row.multimonErrors += alignedErrors(want, withoutSpaces(theirs->first));
            }
        }
    }
    return row;
}

void printRow(const char* label, const Row& row)
{
    if (row.multimonRan) {
        std::printf("| %-34s | %7.2f %% | %7.2f %% | %5zu |", label, percent(row.orvanedecErrors, row.characters),
            percent(row.multimonErrors, row.characters), row.characters);
    } else {
        std::printf("| %-34s | %7.2f %% | (not run) | %5zu |", label, percent(row.orvanedecErrors, row.characters),
            row.characters);
    }
    // Live, the frames are read as from a recording; the characters told one by one come from a quicker reading.
    if (liveDecoding) {
        std::printf(" %7.2f %% |", percent(row.characterErrors, row.characters));
    }
    std::printf("\n");
    std::fflush(stdout);
}

const char* liveHeader()
{
    return liveDecoding ? " characters told live |" : "";
}

const char* liveRule()
{
    return liveDecoding ? "---|" : "";
}

BeaconAudioOptions beacon(double snrDb)
{
    BeaconAudioOptions options = BenchmarkRecording(snrDb);
    options.sampleRate = benchRate;
    return options;
}

// Frames cut at the start and the end of a recording: the whole frames in
// between must decode, the cut ones be reported partial or not at all.
void cutFrames(int recordings)
{
    std::size_t whole = 0, wholeExact = 0, cutSeen = 0, cutAsWhole = 0;
    for (int r = 0; r < recordings; ++r) {
        BeaconAudioOptions options = beacon(-6.0);
        options.seed = 900 + static_cast<std::uint64_t>(r);
        std::vector<std::string> texts;
        for (int k = 0; k < 3; ++k) {
            texts.push_back(testsupport::beaconFrameText(options.seed * 31 + static_cast<std::uint64_t>(k)));
        }
        const BeaconAudio uncut(options, texts);
        options.cutStartSeconds = (uncut.schedule()[0].start + uncut.schedule()[0].end) / 2.0;
        options.cutEndSeconds = uncut.seconds() - (uncut.schedule()[2].start + uncut.schedule()[2].end) / 2.0;
        BeaconAudio audio(options, texts);
        const Decode ours = decodeOrvanedec(audio.renderAll(), options.sampleRate);
        ++whole;
        for (const cw::DecodedFrame& frame : ours.frames) {
            if (frame.text == texts[1] && !frame.partial) {
                ++wholeExact;
            } else if (frame.text != texts[1]) {
                ++cutSeen;
                cutAsWhole += frame.partial ? 0 : 1;
            }
        }
    }
    std::printf("| %-34s | %zu of %zu whole frames exact; %zu cut frames reported, %zu of them as whole |\n",
        "cut frames (-6 dB)", wholeExact, whole, cutSeen, cutAsWhole);
}

void pureNoise(int minutes)
{
    BeaconAudioOptions options = beacon(0.0);
    options.tone = false;
    options.leadSeconds = 60.0 * minutes;
    options.tailSeconds = 0.0;
    std::size_t frames = 0;
    std::size_t multimonCharacters = 0;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        options.seed = 500 + seed;
        BeaconAudio audio(options, { "" });
        const std::vector<float> samples = audio.renderAll();
        frames += decodeOrvanedec(samples, options.sampleRate).frames.size();
        if (const auto theirs = decodeMultimon(resample(samples, options.sampleRate, multimonRate))) {
            multimonCharacters += withoutSpaces(theirs->first).size();
        }
    }
    std::printf("| %-34s | %zu frames printed in %d minutes (multimon-ng: %zu characters) |\n", "pure noise", frames,
        3 * minutes, multimonCharacters);
}

// multimon-ng as a user runs it on a WAV file: it resamples through sox
// itself. Returns the processor time of both, or a negative number when it
// did not run.
double multimonOnWav(const std::vector<float>& samples, double rate)
{
    char folder[] = "/tmp/orvanedec-cw-speed-XXXXXX";
    if (!mkdtemp(folder)) {
        return -1.0;
    }
    const std::string path = std::string(folder) + "/speed.wav";
    SF_INFO info {};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    double seconds = -1.0;
    if (SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info)) {
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        const bool written = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()))
            == static_cast<sf_count_t>(samples.size());
        sf_close(file);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args { "multimon-ng", "-q", "-n", "-t", "wav", "-a", "MORSE_CW", path };
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (written && posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            rusage usage {};
            wait4(pid, &status, 0, &usage); // sox's time is in it: multimon-ng waits for it
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                    + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
            }
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    std::remove(path.c_str());
    rmdir(folder);
    return seconds;
}

void speed()
{
    BeaconAudioOptions options = beacon(-6.0);
    options.seed = 77;
    std::vector<std::string> texts;
    for (int k = 0; k < 5; ++k) {
        texts.push_back(testsupport::beaconFrameText(static_cast<std::uint64_t>(1000 + k)));
    }
    const std::vector<float> samples = BeaconAudio(options, texts).renderAll();
    const double audioSeconds = static_cast<double>(samples.size()) / options.sampleRate;
    const Decode ours = decodeOrvanedec(samples, options.sampleRate);
    const auto theirs = decodeMultimon(resample(samples, options.sampleRate, multimonRate));
    const double theirsOnWav = multimonOnWav(samples, options.sampleRate);
    std::printf("\nSpeed on one core, %.0f s of 48 kHz audio: orvanedec %.0f x real time", audioSeconds,
        audioSeconds / ours.seconds);
    if (theirsOnWav > 0.0) {
        std::printf(", multimon-ng on the 48 kHz WAV with its sox resampling %.0f x (processor time)",
            audioSeconds / theirsOnWav);
    }
    if (theirs) {
        std::printf("; multimon-ng alone on audio resampled beforehand to 22.05 kHz %.0f x (wall clock)",
            audioSeconds / theirs->second);
    }
    std::printf("\n");
}

// One hour of audio generated block by block and streamed through the decoder in
// a child process, so the peak resident size is the decoder's own.
void memory()
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        BeaconAudioOptions options = beacon(-6.0);
        options.seed = 4242;
        options.pauseSeconds = 30.0;
        std::vector<std::string> texts;
        for (int k = 0; k < 40; ++k) {
            texts.push_back(testsupport::beaconFrameText(static_cast<std::uint64_t>(2000 + k)));
        }
        options.tailSeconds = 3600.0 - BeaconAudio(options, texts).seconds() + options.tailSeconds;
        BeaconAudio audio(options, texts);
        std::size_t frames = 0;
        cw::DecoderOptions decoderOptions;
        decoderOptions.sampleRate = options.sampleRate;
        cw::StreamDecoder decoder(decoderOptions, nullptr, [&](const cw::DecodedFrame&) { ++frames; });
        std::vector<float> block(48000);
        for (std::size_t n; (n = audio.render(block.data(), block.size())) > 0;) {
            decoder.push(block.data(), n);
        }
        decoder.finish();
        std::printf("Memory: one hour of 48 kHz audio streamed (%zu frames decoded of %zu sent)", frames, texts.size());
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    std::printf(", peak resident size %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "speed") == 0) {
        speed();
        return 0;
    }
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    liveDecoding = argc > 2 && std::strcmp(argv[2], "live") == 0;
    std::printf("CER by SNR in 2500 Hz: 20 WPM, 700 Hz drifting 300 Hz over each recording, %d frames of 25 groups per "
                "row%s\n\n",
        frames, liveDecoding ? ", decoded as live" : "");
    std::printf("| %-34s | orvanedec | multimon-ng | chars |%s\n|---|---|---|---|%s\n", "SNR in 2500 Hz", liveHeader(),
        liveRule());
    for (const double snr : { 12.0, 9.0, 6.0, 3.0, 0.0, -3.0, -6.0, -9.0, -12.0, -15.0 }) {
        char label[64];
        std::snprintf(label, sizeof label, "%+.0f dB", snr);
        printRow(label, measure(beacon(snr), frames, 100 * static_cast<std::uint64_t>(snr + 100), true));
    }

    std::printf(
        "\nRobustness, at -6 dB unless said\n\n| %-34s | orvanedec | multimon-ng | chars |%s\n|---|---|---|---|%s\n",
        "case", liveHeader(), liveRule());
    const int fewer = std::max(1, frames / 2);
    struct Case {
        const char* label;
        void (*apply)(BeaconAudioOptions&);
    };
    const Case cases[] = {
        { "12 WPM", [](BeaconAudioOptions& o) { o.wpm = 12.0; } },
        { "30 WPM", [](BeaconAudioOptions& o) { o.wpm = 30.0; } },
        { "tone 400 Hz", [](BeaconAudioOptions& o) { o.toneHz = 400.0; } },
        { "tone 1200 Hz", [](BeaconAudioOptions& o) { o.toneHz = 1200.0; } },
        { "5 % timing jitter", [](BeaconAudioOptions& o) { o.jitter = 0.05; } },
        { "QSB 0.1-1.0 at 0.2 Hz, +6 dB",
            [](BeaconAudioOptions& o) {
                o.qsbMinimum = 0.1;
                o.snrDb = 6.0;
            } },
        { "phase restart per element", [](BeaconAudioOptions& o) { o.phaseRestart = true; } },
    };
    std::uint64_t seed = 50000;
    for (const Case& c : cases) {
        BeaconAudioOptions options = beacon(-6.0);
        c.apply(options);
        printRow(c.label, measure(options, fewer, seed, true));
        seed += 1000;
    }
    std::printf("\nReliability of the frames' character confidences, over every row above\n\n| confidence | "
                "characters | mean confidence | says wrong | found wrong |\n|---|---|---|---|---|\n");
    for (int b = 0; b < bucketCount; ++b) {
        const auto n = static_cast<double>(bucketCharacters[b]);
        const double mean = n > 0 ? bucketConfidence[b] / n : 0.0;
        std::printf("| %.3f-%.3f | %zu | %.3f | %.1f %% | %.1f %% |\n", bucketEdges[b],
            std::min(1.0, bucketEdges[b + 1]), bucketCharacters[b], mean, n > 0 ? 100.0 * (1.0 - mean) : 0.0,
            n > 0 ? 100.0 * static_cast<double>(bucketWrong[b]) / n : 0.0);
    }
    std::printf("\n");
    cutFrames(fewer);
    pureNoise(10);
    speed();
    memory();
    return 0;
}
