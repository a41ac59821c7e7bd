// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver on whole passes: per effect alone and all together, at +6, 0
// and -6 dB at closest approach, what becomes of every frame the beacon sent,
// beside multimon-ng run on the same WAV files as a user runs it (it resamples
// through sox itself). Then how far the decoder's confidence can be trusted,
// and how fast both decode one pass on one core.
//
// A frame is whole when the recording holds all of it. Each whole frame is
//   exact    a frame reported whole with the sent text,
//   wrong    otherwise a frame reported whole over it, with other text,
//   partial  otherwise a frame reported partial over it,
//   lost     nothing over it.
// A false frame is one reported where nothing was sent, or a frame cut by
// the recording's edge passed off as whole. The genie reads a frame when
// every one of its elements has an SNR (mean over the element, fading, path
// loss and the receiver filter included) at or above the decoder's 1 % point
// on steady audio. Frame CER: the edit distance from each whole frame's text
// to the frames reported over it (spaces removed, free ends), over the sent
// characters; multimon-ng's CER the same against all its text.
//
// Usage: orvanedec_pass_benchmark [--passes N] [--jobs N] [--case TEXT] [--keep DIR]
//        orvanedec_pass_benchmark speed [RUNS]
//        orvanedec_pass_benchmark write OUT.wav [CASE [SNR [SEED [ELEVATION]]]]  (CASE: a number or text of a name)
//        orvanedec_pass_benchmark decode FILE [PRIOR]
// `write` makes one pass and prints its frames: start, end, least SNR, cut, text.
// `decode` prints every character and frame the decoder gives for a recording,
// to the last digit, so two builds can be compared. For a case with a tone
// prior `write` also writes OUT.wav.prior (a margin, then seconds and hertz a
// line), which `decode` takes.
#include "bench/PassSimulator.h"
#include "cw/AudioFile.h"
#include "cw/StreamDecoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Handed to the spawned multimon-ng, which needs the PATH in it to find sox.
extern char** environ;

using namespace orvanedec;
using bench::PassOptions;
using bench::PassSimulator;
using bench::SentFrame;

namespace {

// Where the decoder gives 1 % CER on steady audio in white noise: between
// -9 dB (0.15 %) and -12 dB (1.39 %) in the CW benchmark's grid.
constexpr double geniePointDb = -11.5;
// passOptions() indexes this by pass number modulo its size, so the order matters: three passes
// take 30, 55 and 80 degrees, and a seventh starts again at 30. Pass 0 also gives `write` its
// default, and pass 1 gives speed() its elevation.
const double elevations[] = { 30.0, 55.0, 80.0, 15.0, 45.0, 70.0 };

// A row of the table. apply changes options that already hold the SNR, seed and elevation, so a
// row sets just what differs from a plain pass.
struct Case {
    const char* name;
    std::function<void(PassOptions&)> apply;
    bool prior = false; // the decoder is given the tone a TLE predicts
};

// The list is built once and lives as long as the program, so main() and speed() can hold pointers
// to its elements. Order matters too: `write` picks a row by its index, and speed() takes the
// first as the plain pass and the last as the one with every effect, so a new row belongs between
// them.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "plain: noise, filter, 10 s pauses", [](PassOptions&) {} },
        { "path loss by range and elevation", [](PassOptions& o) { o.pathLoss = true; } },
        { "corrected 435 MHz, residual",
            [](PassOptions& o) {
                o.tuning = bench::Tuning::Corrected;
                o.tuningOffsetHz = 150.0;
            } },
        { "fixed dial 435 MHz",
            [](PassOptions& o) {
                o.tuning = bench::Tuning::FixedDial;
                o.toneHz = 1500.0;
            } },
        { "fixed dial 145 MHz",
            [](PassOptions& o) {
                o.tuning = bench::Tuning::FixedDial;
                o.downlinkMHz = 145.9;
                o.toneHz = 1500.0;
            } },
        { "fixed dial 435 MHz, tone prior",
            [](PassOptions& o) {
                // The same settings as the 435 MHz row without a prior, so the difference between
                // the two rows is what the prior brings. The 145 MHz rows pair up the same way,
                // and each pair has to be changed together.
                o.tuning = bench::Tuning::FixedDial;
                o.toneHz = 1500.0;
            },
            true },
        { "fixed dial 145 MHz, tone prior",
            [](PassOptions& o) {
                o.tuning = bench::Tuning::FixedDial;
                o.downlinkMHz = 145.9;
                o.toneHz = 1500.0;
            },
            true },
        { "spin 0.2 Hz, 25 dB nulls", [](PassOptions& o) { o.spinHz = 0.2; } },
        { "spin 1 Hz, 30 dB nulls",
            [](PassOptions& o) {
                o.spinHz = 1.0;
                o.spinNullDb = 30.0;
            } },
        { "multipath below 20 deg", [](PassOptions& o) { o.multipathDepth = 0.8; } },
        { "QSO 100 Hz away, 0 dB",
            [](PassOptions& o) {
                o.neighbour = true;
                o.neighbourOffsetHz = 100.0;
            } },
        { "QSO 250 Hz away, 0 dB", [](PassOptions& o) { o.neighbour = true; } },
        { "carrier 50 Hz away, 0 dB",
            [](PassOptions& o) {
                o.carrier = true;
                o.carrierOffsetHz = 50.0;
            } },
        { "carrier 120 Hz away, -20 dB",
            [](PassOptions& o) {
                o.carrier = true;
                o.carrierDb = -20.0;
            } },
        { "clicks 2/s, crashes, AGC",
            [](PassOptions& o) {
                o.clicksPerSecond = 2.0;
                o.crashesPerMinute = 3.0;
                o.agc = true;
            } },
        { "no beacon: carrier 0 dB",
            [](PassOptions& o) {
                o.beacon = PassOptions::Beacon::Silent;
                o.carrier = true;
            } },
        { "no beacon: clicks, crashes, AGC",
            [](PassOptions& o) {
                o.beacon = PassOptions::Beacon::Silent;
                o.clicksPerSecond = 2.0;
                o.crashesPerMinute = 3.0;
                o.agc = true;
            } },
        { "no beacon: a QSO",
            [](PassOptions& o) {
                o.beacon = PassOptions::Beacon::Silent;
                o.neighbour = true;
            } },
        { "no beacon: tone sweeping the band",
            [](PassOptions& o) {
                o.beacon = PassOptions::Beacon::Steady;
                o.tuning = bench::Tuning::FixedDial;
                o.toneHz = 1500.0;
            } },
        { "all together, corrected 435 MHz",
            [](PassOptions& o) {
                o.tuning = bench::Tuning::Corrected;
                o.pathLoss = true;
                o.spinHz = 0.2;
                o.multipathDepth = 0.5;
                o.neighbour = true;
                o.carrier = true;
                o.carrierDb = -10.0;
                o.clicksPerSecond = 2.0;
                o.crashesPerMinute = 2.0;
                o.agc = true;
            } },
        { "all together, tone prior",
            [](PassOptions& o) {
                // Repeats the row before it setting for setting, and differs only in the prior. As
                // the tuning is corrected, that prior is a constant tone and not a sweep.
                o.tuning = bench::Tuning::Corrected;
                o.pathLoss = true;
                o.spinHz = 0.2;
                o.multipathDepth = 0.5;
                o.neighbour = true;
                o.carrier = true;
                o.carrierDb = -10.0;
                o.clicksPerSecond = 2.0;
                o.crashesPerMinute = 2.0;
                o.agc = true;
            },
            true },
    };
    return all;
}

// Applied to both sides before characters are compared, so a missed or added word space does not
// count as a character error.
std::string withoutSpaces(std::string s)
{
    std::erase(s, ' ');
    return s;
}

// Processor time of the calling thread alone, so other jobs running at the same time do not add to
// it. Both readings of a difference must come from the same thread.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Renders the pass to its end into a 16-bit mono file and returns an empty string on success,
// otherwise libsndfile's message. A short write stops the loop, and the error state of the handle
// then tells why.
std::string writeWav(const std::string& path, PassSimulator& pass)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return sf_strerror(nullptr);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE); // peaks clip, as in a recorder
    // One second of audio a block. render() returns how many samples it gave, and 0 ends the loop.
    std::vector<float> block(48000);
    while (const std::size_t n = pass.render(block.data(), block.size()))
        if (sf_write_float(file, block.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
            break;
    // The message has to be fetched before sf_close(), which ends the handle's life.
    const std::string error = sf_error(file) ? sf_strerror(file) : "";
    sf_close(file);
    return error;
}

struct Decoded {
    std::vector<cw::DecodedFrame> frames;
    double seconds = 0.0; // processor time, the file's reading included
    std::string error;
};

// Decodes one file on the calling thread and collects its frames. The options are copied so that
// the sample rate can be taken from the file while the rest, such as a tone prior, stays as the
// caller set it. A file that does not open gives an error text, no frames and zero seconds.
Decoded decodeOurs(const std::string& path, const cw::DecoderOptions& base)
{
    Decoded out;
    cw::AudioFileError error;
    std::string message;
    auto file = cw::AudioFile::open(path, error, message);
    if (!file) {
        out.error = message;
        return out;
    }
    const double start = threadSeconds();
    cw::DecoderOptions options = base;
    options.sampleRate = file->info().sampleRate;
    cw::StreamDecoder decoder(options, nullptr, [&](const cw::DecodedFrame& f) { out.frames.push_back(f); });
    std::vector<float> block(4096);
    while (const std::size_t n = file->read(block.data(), block.size()))
        decoder.push(block.data(), n);
    // Comes before the clock is read, so that the work done at the end of the stream and the
    // frames reported there are part of the result.
    decoder.finish();
    out.seconds = threadSeconds() - start;
    return out;
}

struct Theirs {
    std::string text;
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0; // its own and sox's
};

// multimon-ng as a user runs it on a WAV file: it starts sox to resample to its rate.
std::optional<Theirs> decodeMultimon(const std::string& path)
{
    // The child's standard output comes back through this pipe: output[1] becomes its stdout, and
    // output[0] stays with this process.
    int output[2];
    if (pipe(output) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::vector<std::string> args { "multimon-ng", "-q", "-n", "-t", "wav", "-a", "MORSE_CW", path };
    // posix_spawnp() wants writable char pointers ending in a null one. They point into the
    // strings of args, which must stay alive and unchanged until the spawn returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // This process must drop its own copy of the writing end. While that stayed open, the read
    // loop below would wait for an end of file that could not come.
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    // Reads to the end of the output before waiting for the process. The other way round, a child
    // that filled the pipe would block on writing while this side blocked on its exit.
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(output[0]);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage); // its figures include sox, which it waits for
    Theirs out;
    out.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // User and system time added together, with the microseconds as the fraction.
    out.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + 1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    // A process that was killed or exited with an error counts as not run, and the text it gave is
    // dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // Leaves out what stands between angle brackets, and the brackets themselves, then keeps
    // letters, digits and spaces in upper case. "<x>cq de" becomes " CQ DE" without its leading
    // space, that is "CQ DE". Line ends and punctuation are dropped with no space put in their
    // place.
    bool inMarker = false;
    for (char c : text) {
        if (c == '<')
            inMarker = true;
        else if (c == '>')
            inMarker = false;
        else if (!inMarker && (std::isalnum(static_cast<unsigned char>(c)) || c == ' '))
            out.text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

constexpr int bucketCount = 6;
// Bucket b holds confidences from edge b up to, but not including, edge b + 1. The buckets narrow
// towards 1, and the last edge lies a little above it so that a confidence of exactly 1 has a
// bucket of its range. The table prints that edge as 1.
const double bucketEdges[bucketCount + 1] = { 0.0, 0.5, 0.7, 0.9, 0.97, 0.995, 1.0001 };

// The counts of one pass, added up into a row and then into the whole run. A default Tally adds
// nothing: its numbers are zero, and theyRan starts true because add() joins it with "and".
struct Tally {
    int whole = 0, exact = 0, wrong = 0, partial = 0, lost = 0, genie = 0, exactOfGenie = 0, falseFrames = 0;
    std::size_t characters = 0, errors = 0, theirErrors = 0;
    int theirExact = 0;
    bool theyRan = true;
    double audioSeconds = 0.0, ourSeconds = 0.0, theirCpuSeconds = 0.0;
    // Reliability: per confidence bucket, characters, wrong ones, summed confidence.
    std::size_t bucketCharacters[bucketCount] = {};
    std::size_t bucketWrong[bucketCount] = {};
    double bucketConfidence[bucketCount] = {};

    void add(const Tally& o)
    {
        whole += o.whole, exact += o.exact, wrong += o.wrong, partial += o.partial, lost += o.lost;
        genie += o.genie, exactOfGenie += o.exactOfGenie, falseFrames += o.falseFrames;
        characters += o.characters, errors += o.errors, theirErrors += o.theirErrors, theirExact += o.theirExact;
        // One pass without multimon-ng marks the whole sum, since its errors would then be missing
        // from a CER taken over all characters.
        theyRan = theyRan && o.theyRan;
        audioSeconds += o.audioSeconds, ourSeconds += o.ourSeconds, theirCpuSeconds += o.theirCpuSeconds;
        for (int b = 0; b < bucketCount; ++b) {
            bucketCharacters[b] += o.bucketCharacters[b];
            bucketWrong[b] += o.bucketWrong[b];
            bucketConfidence[b] += o.bucketConfidence[b];
        }
    }
    // Files one character under its confidence. 0.95 passes the edges 0.5, 0.7 and 0.9, stops
    // before 0.97 and lands in bucket 3. The bound on b keeps a value beyond the last edge in the
    // last bucket.
    void count(float confidence, bool right)
    {
        int b = 0;
        while (b + 1 < bucketCount && confidence >= bucketEdges[b + 1])
            ++b;
        ++bucketCharacters[b];
        bucketWrong[b] += right ? 0 : 1;
        bucketConfidence[b] += confidence;
    }
};

// Half a second of slack on both sides allows for small timing differences. For a frame sent from
// 10 to 20 s, one reported as ending at 9.6 s still touches it, and one ending at 9.5 s does not.
bool overlaps(const cw::DecodedFrame& got, const SentFrame& sent)
{
    return got.start < sent.end + 0.5 && got.end > sent.start - 0.5;
}

// Compares what was reported with what was sent in two steps. Each sent frame gathers the reported
// frames that overlap it in time and gets one outcome; reported frames that overlapped nothing are
// then counted as false. A missing multimon-ng result leaves its counts at zero and clears
// theyRan.
Tally score(const PassSimulator& pass, const Decoded& ours, const std::optional<Theirs>& theirs)
{
    Tally t;
    t.audioSeconds = pass.seconds();
    t.ourSeconds = ours.seconds;
    t.theyRan = theirs.has_value();
    const std::string theirText = theirs ? withoutSpaces(theirs->text) : "";
    if (theirs)
        t.theirCpuSeconds = theirs->cpuSeconds;
    // Marks the reported frames that touch a sent one, cut ones included, so that the last loop
    // does not count them as false again.
    std::vector<bool> used(ours.frames.size(), false);
    for (const SentFrame& sent : pass.frames()) {
        const std::string want = withoutSpaces(sent.text);
        std::string got;
        bool exact = false, wholeOver = false, partialOver = false;
        for (std::size_t i = 0; i < ours.frames.size(); ++i) {
            const cw::DecodedFrame& f = ours.frames[i];
            if (!overlaps(f, sent))
                continue;
            used[i] = true;
            // A cut frame has no full text to be measured against. The only thing checked is that
            // the decoder called its reading partial; neither the outcomes, the CER nor the
            // confidence buckets take it in.
            if (sent.cut) {
                t.falseFrames += f.partial ? 0 : 1;
                continue;
            }
            // Several reported frames over one sent frame are joined in the order they came, so a
            // frame split in two is still measured as one text.
            got += withoutSpaces(f.text);
            // Compares the texts with their spaces, so a frame with a wrong word gap is not exact
            // although it adds nothing to the CER.
            exact |= !f.partial && f.text == sent.text;
            wholeOver |= !f.partial;
            partialOver |= f.partial;
            const std::string mine = withoutSpaces(f.text);
            // right has an entry for each character of mine, the text without spaces, and the
            // confidences are read by the same index. The loop stops at the shorter of the two.
            const std::vector<bool> right = bench::matchedCharacters(want, mine);
            for (std::size_t c = 0; c < mine.size() && c < f.confidence.size(); ++c)
                t.count(f.confidence[c], right[c]);
        }
        if (sent.cut)
            continue;
        ++t.whole;
        const bool genie = sent.leastSnrDb >= geniePointDb;
        t.genie += genie ? 1 : 0;
        // The order of the tests makes the outcomes exclude each other, so exact, wrong, partial
        // and lost add up to whole. An exact frame stays exact even if a partial one was also
        // reported over it.
        if (exact) {
            ++t.exact;
            // Counts only the frames the genie reads too, so this never exceeds genie. Exact
            // frames below the genie's point show in exact alone.
            t.exactOfGenie += genie ? 1 : 0;
        } else if (wholeOver) {
            ++t.wrong;
        } else if (partialOver) {
            ++t.partial;
        } else {
            ++t.lost;
        }
        t.characters += want.size();
        t.errors += bench::editDistance(want, got, true);
        if (theirs) {
            t.theirErrors += bench::editDistance(want, theirText, true);
            // No times are used for multimon-ng: a frame is exact if its text stands anywhere in
            // the output for the whole recording, spaces ignored.
            t.theirExact += theirText.find(want) != std::string::npos ? 1 : 0;
        }
    }
    for (std::size_t i = 0; i < ours.frames.size(); ++i) {
        if (used[i])
            continue;
        // Nothing was sent here, so every character of the frame goes into the buckets as wrong.
        // High confidence in a false frame therefore shows up in the reliability table.
        ++t.falseFrames;
        for (float c : ours.frames[i].confidence)
            t.count(c, false);
    }
    return t;
}

// What the orbit predicts from a TLE whose satellite runs behind the real one:
// a fixed dial's sweep a little late; for a corrected station, the tone it tuned to.
cw::TonePrior tonePrior(const PassSimulator& pass, const PassOptions& options)
{
    // One point a second, with the last at or after the end of the pass: 600.5 s of audio gives
    // points from 0 to 601. With a lag of 2 s, the fixed dial's point at 100 s holds the tone the
    // pass had at 98 s.
    cw::TonePrior prior;
    for (double t = 0.0; t < pass.seconds() + 1.0; t += 1.0)
        prior.track.emplace_back(
            t, options.tuning == bench::Tuning::FixedDial ? pass.toneHzAt(t - options.tleLagSeconds) : options.toneHz);
    prior.marginHz = 300.0;
    return prior;
}

// The options depend on the arguments alone, so calling this again for the same job gives the same
// pass, as main() does to build the prior. Pass n has seed n + 1 in each row and at each SNR,
// which keeps rows comparable. The case is applied last and so has the final say.
PassOptions passOptions(const Case& c, double snrDb, int pass)
{
    PassOptions options;
    options.snrDb = snrDb;
    options.seed = 1 + static_cast<std::uint64_t>(pass);
    options.maxElevationDeg = elevations[static_cast<std::size_t>(pass) % std::size(elevations)];
    c.apply(options);
    return options;
}

// Gives 0 for an empty whole, as in a row where no characters were sent.
double percent(double part, double whole)
{
    return whole > 0.0 ? 100.0 * part / whole : 0.0;
}

// Makes one pass from the command line, prints its frames and writes the audio. Returns 2 for
// wrong arguments or an unknown case, and 1 when a file cannot be written.
int writeOne(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s write OUT.wav [CASE [SNR [SEED [ELEVATION]]]]\n", argv[0]);
        return 2;
    }
    // CASE is a row's number or, as with --case, text in its name: the first row that holds it.
    std::size_t which = 0;
    if (argc > 3) {
        const std::string named = argv[3];
        // Digits alone are taken as a row number, so "145" does not search the names: it is out of
        // range and brings up the list. "145 MHz" is a search and finds the fixed dial row without
        // a prior.
        if (!named.empty() && named.find_first_not_of("0123456789") == std::string::npos) {
            which = static_cast<std::size_t>(std::strtoul(named.c_str(), nullptr, 10));
        } else {
            // The size of the list stands for "not found". It also keeps the loop going until the
            // first match, and the range check below catches it if there is none.
            which = cases().size();
            for (std::size_t i = 0; i < cases().size() && which == cases().size(); ++i)
                if (std::string(cases()[i].name).find(named) != std::string::npos)
                    which = i;
        }
    }
    if (which >= cases().size()) {
        for (std::size_t i = 0; i < cases().size(); ++i)
            std::fprintf(stderr, "%zu  %s\n", i, cases()[i].name);
        return 2;
    }
    // Pass 0 gives seed 1 and 30 degrees. SEED and ELEVATION are set after the case has been
    // applied, so they win over it.
    PassOptions options = passOptions(cases()[which], argc > 4 ? std::atof(argv[4]) : 6.0, 0);
    if (argc > 5)
        options.seed = std::strtoull(argv[5], nullptr, 10);
    if (argc > 6)
        options.maxElevationDeg = std::atof(argv[6]);
    PassSimulator pass(options);
    std::printf("# %s, %+.1f dB, seed %llu, %.0f deg: %.1f s, closest at %.1f s\n", cases()[which].name, options.snrDb,
        static_cast<unsigned long long>(options.seed), options.maxElevationDeg, pass.seconds(),
        pass.closestApproachSeconds());
    // Samples the tone every half second. The slope is the change over a full second, which is why
    // the loop stops a second before the end.
    double lowest = 1e9, highest = -1e9, steepest = 0.0;
    for (double t = 0.0; t + 1.0 < pass.seconds(); t += 0.5) {
        lowest = std::min(lowest, pass.toneHzAt(t));
        highest = std::max(highest, pass.toneHzAt(t));
        steepest = std::max(steepest, std::abs(pass.toneHzAt(t + 1.0) - pass.toneHzAt(t)));
    }
    std::printf(
        "# the tone from %.1f to %.1f Hz, at most %.2f Hz/s; elevation %.1f deg and range %.0f km at the start\n",
        lowest, highest, steepest, pass.elevationDegAt(0.0), pass.rangeKmAt(0.0));
    for (const SentFrame& f : pass.frames())
        std::printf("%8.2f %8.2f %6.1f %s %s\n", f.start, f.end, f.leastSnrDb, f.cut ? "cut" : "whole", f.text.c_str());
    if (cases()[which].prior) {
        const std::string priorPath = std::string(argv[2]) + ".prior";
        std::FILE* out = std::fopen(priorPath.c_str(), "w");
        if (!out) {
            std::perror(priorPath.c_str());
            return 1;
        }
        // Built from the options after the command line's changes, so it fits the pass that is
        // written. The three decimals in the file round both times and tones.
        const cw::TonePrior prior = tonePrior(pass, options);
        std::fprintf(out, "%.3f\n", prior.marginHz);
        for (const auto& [t, hz] : prior.track)
            std::fprintf(out, "%.3f %.3f\n", t, hz);
        std::fclose(out);
    }
    const std::string error = writeWav(argv[2], pass);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], error.c_str());
        return 1;
    }
    return 0;
}

// Prints characters and frames as the decoder hands them over, so the two kinds of line are mixed
// in that order. priorPath may be null, and the decoder then gets no prior.
int decodeOne(const char* path, const char* priorPath)
{
    std::optional<cw::TonePrior> prior;
    if (priorPath) {
        std::FILE* in = std::fopen(priorPath, "r");
        if (!in) {
            std::perror(priorPath);
            return 1;
        }
        prior.emplace();
        double t = 0.0, hz = 0.0;
        // The margin comes first and is required. The pairs after it are read until one does not
        // parse, which ends the track at the end of the file or at a malformed line.
        if (std::fscanf(in, "%lf", &prior->marginHz) != 1) {
            std::fprintf(stderr, "%s: no margin\n", priorPath);
            std::fclose(in);
            return 1;
        }
        while (std::fscanf(in, "%lf %lf", &t, &hz) == 2)
            prior->track.emplace_back(t, hz);
        std::fclose(in);
    }
    cw::AudioFileError error;
    std::string message;
    auto file = cw::AudioFile::open(path, error, message);
    if (!file) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    cw::DecoderOptions options;
    options.sampleRate = file->info().sampleRate;
    options.tonePrior = prior;
    cw::StreamDecoder decoder(
        options,
        [](const cw::DecodedCharacter& c) {
            // 17 significant digits bring a double back exactly, and 9 do so for a float such as
            // the confidence. The three flags are printed as one group of digits.
            std::printf("c %.17g %.17g %.9g %.17g %.17g %.17g %d%d%d %s %s\n", c.start, c.end, c.confidence, c.toneHz,
                c.wpm, c.snrDb, c.wordSpaceBefore, c.pauseBefore, c.inFrame, c.text.c_str(), c.alternative.c_str());
        },
        [](const cw::DecodedFrame& f) {
            // The bars mark where the text ends and where the confidences end, because the text
            // can hold spaces itself.
            std::printf("f %.17g %.17g %.17g %.17g %.17g %d %s |", f.start, f.end, f.toneHz, f.wpm, f.snrDb, f.partial,
                f.text.c_str());
            for (float c : f.confidence)
                std::printf(" %.9g", c);
            std::printf(" |");
            for (const std::string& a : f.alternatives)
                std::printf(" %s", a.c_str());
            std::printf("\n");
        });
    std::vector<float> block(4096);
    while (const std::size_t n = file->read(block.data(), block.size()))
        decoder.push(block.data(), n);
    // Must come before the return, since the decoder can still hand out characters and frames at
    // the end of the stream.
    decoder.finish();
    return 0;
}

// Returns a new folder of its own for each run. mkdtemp() replaces the X's in the string it is
// given, so pattern holds the real name afterwards. A failure ends the program, as there is
// nowhere to put the recordings.
std::string temporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvanedec-pass-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// A plain pass and one with every effect, each decoded by both in turn on
// this one thread's core, several times: on a shared machine one run says
// little, so the least, middle and most of the runs are printed, and the
// ratio of the two taken run by run.
void speed(const std::string& folder, int runs)
{
    // Takes a copy, because sorting the caller's list would lose the order of the runs. An even
    // number gives the upper of the two middle values: index 2 of four. The list must not be
    // empty.
    const auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto spread = [&](const std::vector<double>& v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f", *std::min_element(v.begin(), v.end()), middle(v),
            *std::max_element(v.begin(), v.end()));
        return std::string(text);
    };
    std::printf("\nSpeed on one core, 48 kHz WAV at 0 dB, processor time as real time, %d runs in turn (least / "
                "middle / most):\n\n| pass | orvanedec | multimon-ng with its sox resampling | ours over theirs, "
                "middle |\n|---|---|---|---|\n",
        runs);
    for (const Case* c : { &cases().back(), &cases().front() }) {
        // Pass number 1, which means seed 2 and 55 degrees, at 0 dB.
        PassSimulator pass(passOptions(*c, 0.0, 1));
        const std::string path = folder + "/speed.wav";
        writeWav(path, pass);
        std::vector<double> ours, theirs, ratio;
        for (int run = 0; run < runs; ++run) {
            // Speed as a multiple of real time: 600 s of audio decoded in 2 s of processor time
            // gives 300.
            ours.push_back(pass.seconds() / decodeOurs(path, {}).seconds);
            if (const auto t = decodeMultimon(path)) {
                // Divides by the processor time and not by the wall time, to match how our own
                // decoding is measured.
                theirs.push_back(pass.seconds() / t->cpuSeconds);
                // Both values are from the run just made, even if multimon-ng failed in an earlier
                // one.
                ratio.push_back(ours.back() / theirs.back());
            }
        }
        char share[32] = "(not run)";
        if (!ratio.empty())
            std::snprintf(share, sizeof share, "%.2f", middle(ratio));
        std::printf("| %s, %.0f s | %s x | %s | %s |\n", c->name, pass.seconds(), spread(ours).c_str(),
            theirs.empty() ? "(not run)" : (spread(theirs) + " x").c_str(), share);
        std::filesystem::remove(path);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // `write` and `decode` take arguments by position and are handled before the option loop,
    // which would reject them.
    if (argc > 1 && std::strcmp(argv[1], "write") == 0)
        return writeOne(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "decode") == 0)
        return decodeOne(argv[2], argc > 3 ? argv[3] : nullptr);
    int passes = 3;
    unsigned jobs = 4;
    std::string only, keep;
    bool speedOnly = false;
    int speedRuns = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails the bound check, falls through to the end
        // and prints the usage. atoi() gives 0 for text that is not a number, which max() lifts to
        // 1.
        if (a == "--passes" && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else if (a == "--jobs" && i + 1 < argc)
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        else if (a == "--case" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "speed") {
            speedOnly = true;
            // The next argument is used up only if it is a positive number; otherwise the loop
            // looks at it as an option of its own.
            if (i + 1 < argc && std::atoi(argv[i + 1]) > 0)
                speedRuns = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr,
                "usage: %s [--passes N] [--jobs N] [--case TEXT] [--keep DIR] | speed [RUNS] | write ...\n", argv[0]);
            return 2;
        }
    }
    // With --keep the recordings of the table stay in the given folder. Otherwise each is deleted
    // after use, and the temporary folder, empty by then, is removed at the end.
    const std::string folder = keep.empty() ? temporaryFolder() : keep;
    std::filesystem::create_directories(folder);
    if (speedOnly) {
        speed(folder, speedRuns);
        if (keep.empty())
            std::filesystem::remove(folder);
        return 0;
    }

    // One pass of one table row, the unit of work a thread takes.
    struct Job {
        std::size_t row;
        int pass;
    };
    const double snrs[] = { 6.0, 0.0, -6.0 };
    std::vector<std::pair<const Case*, double>> rows;
    // Each chosen case gives three neighbouring rows, one per SNR. All 21 cases make 63 rows, and
    // with three passes each 189 jobs.
    for (const Case& c : cases())
        if (only.empty() || std::string(c.name).find(only) != std::string::npos)
            for (double snr : snrs)
                rows.emplace_back(&c, snr);
    std::vector<Job> work;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int p = 0; p < passes; ++p)
            work.push_back({ r, p });
    // Has its full size before the threads start and is not resized. Each job writes only its own
    // element, so the results need no lock.
    std::vector<Tally> results(work.size());
    std::atomic<std::size_t> next { 0 };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            // The atomic counter gives each job to exactly one thread, whichever is free. Each
            // thread ends when it draws a number past the last job.
            for (std::size_t k; (k = next++) < work.size();) {
                const auto [c, snr] = rows[work[k].row];
                PassSimulator pass(passOptions(*c, snr, work[k].pass));
                char name[64];
                // Row and pass together are unique, so threads running at the same time do not
                // write to the same file.
                std::snprintf(name, sizeof name, "/pass-%zu-%d.wav", work[k].row, work[k].pass);
                const std::string path = folder + name;
                if (const std::string error = writeWav(path, pass); !error.empty()) {
                    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
                    // The job keeps its default Tally and adds nothing to its row, which then
                    // stands for fewer passes.
                    continue;
                }
                cw::DecoderOptions decoderOptions;
                if (c->prior)
                    decoderOptions.tonePrior = tonePrior(pass, passOptions(*c, snr, work[k].pass));
                // Each decoder's time is its own: the thread's clock for ours, the child's
                // resource usage for multimon-ng. The two calls can therefore run in either order,
                // and other jobs' processor time is not counted.
                results[k] = score(pass, decodeOurs(path, decoderOptions), decodeMultimon(path));
                if (keep.empty())
                    std::filesystem::remove(path);
            }
        });
    // The results may be read only after every thread has ended. The threads also use locals of
    // main() by reference, which must outlive them.
    for (std::thread& t : threads)
        t.join();

    std::printf("Whole passes at 48 kHz, %d per row (maximum elevations from 15 to 80 deg), SNR in 2500 Hz at closest "
                "approach; genie: every element at %.1f dB or more\n\n",
        passes, geniePointDb);
    std::printf("| %-34s | SNR | whole | exact | wrong | partial | lost | genie | exact/genie | false | CER | "
                "multimon-ng CER | multimon-ng exact |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n",
        "pass");
    Tally overall;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        Tally row;
        // Adds up by row number, so the table comes out in the order of the cases however the jobs
        // finished.
        for (std::size_t k = 0; k < work.size(); ++k)
            if (work[k].row == r)
                row.add(results[k]);
        overall.add(row);
        char theirs[32];
        if (row.theyRan)
            std::snprintf(theirs, sizeof theirs, "%6.2f %%", percent(row.theirErrors, row.characters));
        else
            std::snprintf(theirs, sizeof theirs, "(not run)");
        std::printf("| %-34s | %+3.0f | %5d | %5d | %5d | %7d | %4d | %5d | %4d of %-3d | %5d | %6.2f %% | %s | %d |\n",
            rows[r].first->name, rows[r].second, row.whole, row.exact, row.wrong, row.partial, row.lost, row.genie,
            row.exactOfGenie, row.genie, row.falseFrames, percent(row.errors, row.characters), theirs, row.theirExact);
    }
    std::printf("\nReliability of the frames' character confidences, over every row\n\n| confidence | characters | "
                "mean confidence | says wrong | found wrong |\n|---|---|---|---|---|\n");
    for (int b = 0; b < bucketCount; ++b) {
        const auto n = static_cast<double>(overall.bucketCharacters[b]);
        // "Says wrong" is what the confidences themselves predict: a mean of 0.95 expects 5 %
        // wrong characters. The nearer "found wrong" is to it, the better the confidences are
        // calibrated.
        const double mean = n > 0 ? overall.bucketConfidence[b] / n : 0.0;
        std::printf("| %.3f-%.3f | %zu | %.3f | %.1f %% | %.1f %% |\n", bucketEdges[b],
            std::min(1.0, bucketEdges[b + 1]), overall.bucketCharacters[b], mean, n > 0 ? 100.0 * (1.0 - mean) : 0.0,
            percent(static_cast<double>(overall.bucketWrong[b]), n));
    }
    // The lower bound avoids a division by zero when multimon-ng gave no time at all; its figure
    // means nothing then.
    std::printf("\nProcessor time over all rows: orvanedec %.0f x real time, multimon-ng with sox %.0f x (%d jobs at "
                "once)\n",
        overall.audioSeconds / overall.ourSeconds, overall.audioSeconds / std::max(1e-9, overall.theirCpuSeconds),
        jobs);
    // Runs after the worker threads have ended, so the benchmark's own jobs do not compete with it
    // for the processor.
    speed(folder, 3);
    if (keep.empty())
        std::filesystem::remove(folder);
    return 0;
}
