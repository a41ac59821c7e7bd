// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanedec::cw {

std::mutex& SndfileOpeningLock()
{
    static std::mutex lock;
    return lock;
}

namespace {

// Big enough that libsndfile's own buffering dominates, small enough to stay bounded.
constexpr std::size_t InterleavedBlockFrames = 4096;

SNDFILE* Handle(void* handle)
{
    return static_cast<SNDFILE*>(handle);
}

std::string Seconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The name as messages show it: a control character in a file name cannot
// start a line of its own.
std::string ShownName(const std::string& name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string FormatName(SNDFILE* file, int format)
{
    SF_FORMAT_INFO major {};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO minor {};
    minor.format = format & SF_FORMAT_SUBMASK;
    std::string name;
    if (sf_command(file, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name)
        name = major.name;
    if (sf_command(file, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0 && minor.name)
        name += (name.empty() ? "" : ", ") + std::string(minor.name);
    return name.empty() ? "unknown format" : name;
}

// The block size of a FLAC frame from its header's code, or 0 when the code
// leaves it to bytes after the frame number (read by the caller).
int FlacBlockSize(int code)
{
    if (code == 1)
        return 192;
    if (code >= 2 && code <= 5)
        return 576 << (code - 2);
    if (code >= 8)
        return 256 << (code - 8);
    return 0;
}

} // namespace

// libmpg123, under libsndfile, writes a line to stderr for every broken
// frame of an MP3 file, thousands for a damaged one, and libsndfile gives no
// way to quiet it. While the library works, stderr goes to a scratch file of
// the recording's own; its lines are counted and said as one message.
class LibraryChatter {
public:
    ~LibraryChatter()
    {
        if (sink_)
            std::fclose(sink_);
    }

    // Once the file is known not to be an MP3 its reads need no guard: the
    // guard is one lock for the whole process, and decoders on several
    // threads would otherwise take turns at it for every block.
    // What other threads wrote to stderr while a file that is not an MP3 was
    // opened is theirs, not the library's: it goes to stderr after all.
    void neededOnlyIf(bool mp3)
    {
        needed_ = mp3;
        if (mp3 || !sink_)
            return;
        std::fflush(sink_);
        std::rewind(sink_);
        char block[4096];
        while (const std::size_t n = std::fread(block, 1, sizeof block, sink_))
            std::fwrite(block, 1, n, stderr);
        std::fclose(sink_);
        sink_ = nullptr;
    }

    template <typename Call> auto around(Call call)
    {
        if (!needed_)
            return call();
        static std::mutex swapping;
        const std::lock_guard lock(swapping);
        if (!sink_)
            sink_ = std::tmpfile();
        std::fflush(stderr);
        const int saved = sink_ ? ::dup(STDERR_FILENO) : -1;
        if (saved >= 0)
            ::dup2(::fileno(sink_), STDERR_FILENO);
        auto result = call();
        if (saved >= 0) {
            std::fflush(stderr);
            ::dup2(saved, STDERR_FILENO);
            ::close(saved);
        }
        return result;
    }

    // Lines written so far.
    std::int64_t lines() const
    {
        if (!sink_)
            return 0;
        std::fflush(sink_);
        std::int64_t count = 0;
        char block[4096];
        std::rewind(sink_);
        while (const std::size_t n = std::fread(block, 1, sizeof block, sink_))
            count += std::count(block, block + n, '\n');
        std::fseek(sink_, 0, SEEK_END);
        return count;
    }

private:
    std::FILE* sink_ = nullptr;
    bool needed_ = true;
};

// Where libsndfile's bytes come from: a file or a block of memory. Reading
// through our own I/O tells how far into the file the decode is, which is the
// only progress measure for formats whose length is not in the header.
struct AudioFile::Source {
    std::FILE* file = nullptr;
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t offset = 0;

    ~Source()
    {
        if (file)
            std::fclose(file);
    }

    static Source& of(void* self) { return *static_cast<Source*>(self); }
    static sf_count_t length(void* self) { return of(self).size; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        Source& s = of(self);
        const sf_count_t base = whence == SEEK_CUR ? s.offset : whence == SEEK_END ? s.size : 0;
        // Clamped rather than refused: libsndfile probes past the end of short files.
        s.offset = std::clamp<sf_count_t>(base + offset, 0, s.size);
        if (s.file && std::fseek(s.file, static_cast<long>(s.offset), SEEK_SET) != 0)
            return -1;
        return s.offset;
    }
    static sf_count_t read(void* out, sf_count_t count, void* self)
    {
        Source& s = of(self);
        const sf_count_t n = std::clamp<sf_count_t>(s.size - s.offset, 0, std::max<sf_count_t>(count, 0));
        sf_count_t got = n;
        if (s.file)
            got = static_cast<sf_count_t>(std::fread(out, 1, static_cast<std::size_t>(n), s.file));
        else if (n > 0)
            std::memcpy(out, s.data + s.offset, static_cast<std::size_t>(n));
        s.offset += got;
        return got;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return of(self).offset; }
};

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, AudioFileError& error, std::string& message)
{
    auto file = std::unique_ptr<AudioFile>(new AudioFile);
    file->name_ = ShownName(std::filesystem::path(path).filename().string());
    auto cannot = [&](const std::string& why) {
        error = AudioFileError::CannotOpen;
        message = "Cannot open " + file->name_ + ": " + why;
        return nullptr;
    };
    // Non-blocking, so that a FIFO without a writer is refused at once
    // rather than hanging in open; only a regular file is a recording.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannot(std::strerror(errno));
    struct stat about { };
    if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
        const int code = errno;
        ::close(fd);
        if (S_ISDIR(about.st_mode))
            return cannot("it is a folder");
        if (S_ISFIFO(about.st_mode))
            return cannot("it is a FIFO, not a regular file");
        if (S_ISCHR(about.st_mode) || S_ISBLK(about.st_mode))
            return cannot("it is a device, not a regular file");
        return cannot(about.st_mode == 0 ? std::strerror(code) : "it is not a regular file");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file->source_ = std::make_unique<Source>();
    file->source_->file = ::fdopen(fd, "rb");
    if (!file->source_->file) {
        const int code = errno;
        ::close(fd);
        return cannot(std::strerror(code));
    }
    file->source_->size = static_cast<sf_count_t>(about.st_size);
    return finishOpen(std::move(file), error, message);
}

std::unique_ptr<AudioFile> AudioFile::openMemory(
    const void* data, std::size_t size, const std::string& name, AudioFileError& error, std::string& message)
{
    auto file = std::unique_ptr<AudioFile>(new AudioFile);
    file->name_ = ShownName(name);
    file->source_ = std::make_unique<Source>();
    file->source_->data = static_cast<const unsigned char*>(data);
    file->source_->size = static_cast<sf_count_t>(size);
    return finishOpen(std::move(file), error, message);
}

std::unique_ptr<AudioFile> AudioFile::finishOpen(
    std::unique_ptr<AudioFile> file, AudioFileError& error, std::string& message)
{
    const std::string& name = file->name_;
    if (file->source_->size == 0) {
        error = AudioFileError::Empty;
        message = name + " is empty";
        return nullptr;
    }
    if (const std::string lie = file->flacBlockSizeLie(); !lie.empty()) {
        error = AudioFileError::Corrupt;
        message = name + " is damaged: " + lie;
        return nullptr;
    }
    SF_VIRTUAL_IO io { &Source::length, &Source::seek, &Source::read, &Source::write, &Source::tell };
    SF_INFO info {};
    file->chatter_ = std::make_unique<LibraryChatter>();
    // Why an open failed is the library's one error for the whole process,
    // which the next open on another thread resets: it is read under the
    // same lock as the open, or a file that is not audio on one thread could
    // be told "damaged: No Error." while another opened a good one.
    int code = SF_ERR_NO_ERROR;
    std::string reason;
    SNDFILE* handle = file->chatter_->around([&] {
        const std::lock_guard lock(SndfileOpeningLock());
        SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &info, file->source_.get());
        if (!opened) {
            code = sf_error(nullptr);
            reason = sf_strerror(nullptr);
        }
        return opened;
    });
    if (!handle) {
        if (code == SF_ERR_UNRECOGNISED_FORMAT) {
            error = AudioFileError::NotAudio;
            message = name + " is not an audio file this program can read (WAV, FLAC, OGG Vorbis or Opus, MP3)";
        } else if (code == SF_ERR_UNSUPPORTED_ENCODING) {
            error = AudioFileError::Unsupported;
            message = name + " is audio in an encoding this program cannot read";
        } else {
            // The bytes were there (we opened the file ourselves), so the rest is damage.
            error = AudioFileError::Corrupt;
            message = name + " is damaged: " + reason;
        }
        return nullptr;
    }
    file->handle_ = handle;
    file->chatter_->neededOnlyIf((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG);
    file->info_.sampleRate = info.samplerate;
    file->info_.channels = info.channels;
    file->info_.frames = info.frames;
    file->info_.format = FormatName(handle, info.format);
    file->format_ = info.format;
    // libsndfile shortens a WAV or AIFF data chunk that runs past the end of
    // the file without failing; its log is the only trace.
    std::string log(4096, '\0');
    sf_command(handle, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    for (const char* chunk : { "\ndata : ", "\nSSND : " }) {
        const auto at = log.find(chunk);
        file->headerOverstated_ |= at != std::string::npos && log.find("(should be", at) < log.find('\n', at + 1);
    }
    // An RF64 file's sizes are in its ds64 chunk, which libsndfile reports without judging.
    if (const auto ds64 = log.find("\nds64 : "); ds64 != std::string::npos) {
        const auto at = log.find("Data size : ", ds64);
        if (at != std::string::npos && at < log.find("\nfmt ", ds64))
            file->headerOverstated_ |= std::strtoull(log.c_str() + at + 12, nullptr, 10)
                > static_cast<unsigned long long>(file->source_->size);
    }

    const AudioFileInfo& got = file->info_;
    auto refuse = [&](AudioFileError kind, std::string text) {
        error = kind;
        message = std::move(text);
        return nullptr;
    };
    if (got.channels < 1 || got.channels > MaxChannels)
        return refuse(AudioFileError::Unsupported,
            name + " has " + std::to_string(got.channels) + " channels; this program takes mono or stereo");
    if (got.sampleRate < MinSampleRate || got.sampleRate > MaxSampleRate)
        return refuse(AudioFileError::Unsupported,
            name + " is sampled at " + std::to_string(info.samplerate) + " Hz; this program takes 8000 Hz to 96000 Hz");
    if (got.frames == SF_COUNT_MAX)
        file->info_.frames = -1;
    if (got.frames == 0)
        return refuse(AudioFileError::Empty, name + " holds no audio");
    if (got.frames > 0 && got.duration() < MinDuration)
        return refuse(AudioFileError::TooShort,
            name + " is too short to decode: " + std::to_string(got.frames)
                + (got.frames == 1 ? " sample" : " samples"));

    file->interleaved_ = std::make_unique<float[]>(InterleavedBlockFrames * static_cast<std::size_t>(got.channels));
    file->interleavedFrames_ = InterleavedBlockFrames;
    const int subformat = info.format & SF_FORMAT_SUBMASK;
    if (subformat == SF_FORMAT_FLOAT || subformat == SF_FORMAT_DOUBLE)
        file->gain_ = file->levelGain();
    file->oggUnended_ = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && !file->oggEnds();
    error = AudioFileError::None;
    message.clear();
    return file;
}

// A float file may hold any level, and the decoder's filters and thresholds
// lose their footing far from full scale (nothing was found at 3e7 or 1e-18):
// one gain for the whole file, from its finite peak, brings it to full scale.
// Levels near full scale are kept as they are.
float AudioFile::levelGain()
{
    SNDFILE* handle = Handle(handle_);
    const std::size_t values = interleavedFrames_ * static_cast<std::size_t>(info_.channels);
    double peak = 0.0;
    sf_count_t got = 0;
    while ((got = chatter_->around([&] {
        return sf_readf_float(handle, interleaved_.get(), static_cast<sf_count_t>(interleavedFrames_));
    })) > 0)
        for (std::size_t i = 0; i < std::min(values, static_cast<std::size_t>(got) * info_.channels); ++i)
            if (std::isfinite(interleaved_[i]))
                peak = std::max(peak, std::fabs(static_cast<double>(interleaved_[i])));
    sf_seek(handle, 0, SEEK_SET);
    constexpr double Quietest = 1.0 / 1024;
    constexpr double Loudest = 4.0;
    if (peak == 0.0 || (peak >= Quietest && peak <= Loudest))
        return 1.0f;
    // A peak of a few denormals would ask for more gain than a float holds.
    return static_cast<float>(std::min(1.0 / peak, 1e30));
}

// Whether the last page of an Ogg file ends its stream: a file cut between
// pages reads as whole, with the length of what is left.
bool AudioFile::oggEnds() const
{
    Source& source = *source_;
    if (!source.file)
        return true; // in memory: nothing to look at cheaply; the reader decides
    constexpr long Tail = 65536;
    const long start = static_cast<long>(std::max<sf_count_t>(0, source.size - Tail));
    std::string tail(static_cast<std::size_t>(source.size - start), '\0');
    const long keep = std::ftell(source.file);
    const bool read = std::fseek(source.file, start, SEEK_SET) == 0
        && std::fread(tail.data(), 1, tail.size(), source.file) == tail.size();
    std::fseek(source.file, keep, SEEK_SET);
    const auto page = tail.rfind("OggS");
    // The page header's type byte: 4 marks the last page of a stream.
    return !read || page == std::string::npos || page + 5 >= tail.size() || (tail[page + 5] & 0x04) != 0;
}

// libsndfile trusts a FLAC file's stated block size, and a stream whose
// frames hold another number of samples reads back as garbage without an
// error. A stream of one block size says so in its first frame.
std::string AudioFile::flacBlockSizeLie()
{
    Source& source = *source_;
    auto bytesAt = [&](sf_count_t at, std::size_t count) {
        std::string bytes(count, '\0');
        Source::seek(at, SEEK_SET, &source);
        bytes.resize(static_cast<std::size_t>(Source::read(bytes.data(), static_cast<sf_count_t>(count), &source)));
        return bytes;
    };
    const std::string start = bytesAt(0, 8 + 34);
    Source::seek(0, SEEK_SET, &source);
    if (start.size() < 8 + 34 || start.compare(0, 4, "fLaC") != 0 || (start[4] & 0x7f) != 0)
        return {};
    auto byte = [](const std::string& bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const int minBlock = byte(start, 8) << 8 | byte(start, 9);
    const int maxBlock = byte(start, 10) << 8 | byte(start, 11);
    if (minBlock != maxBlock)
        return {};
    // Past every metadata block to the first frame.
    sf_count_t at = 4;
    for (int blocks = 0; blocks < 1024; ++blocks) {
        const std::string header = bytesAt(at, 4);
        if (header.size() < 4)
            return {};
        at += 4 + (byte(header, 1) << 16 | byte(header, 2) << 8 | byte(header, 3));
        if (byte(header, 0) & 0x80)
            break;
    }
    const std::string frame = bytesAt(at, 16);
    Source::seek(0, SEEK_SET, &source);
    if (frame.size() < 16 || byte(frame, 0) != 0xff || (byte(frame, 1) & 0xfe) != 0xf8 || (byte(frame, 1) & 1))
        return {};
    const int code = byte(frame, 2) >> 4;
    int actual = FlacBlockSize(code);
    if (actual == 0 && (code == 6 || code == 7)) {
        // The frame number is UTF-8 coded: its first byte tells its length.
        const unsigned char lead = byte(frame, 4);
        std::size_t length = 1;
        while (length < 7 && (lead & (0x80 >> (length - 1))) && (lead & (0x80 >> length)))
            ++length;
        const std::size_t after = 4 + (lead & 0x80 ? length : 1);
        actual = 1 + (code == 6 ? byte(frame, after) : (byte(frame, after) << 8 | byte(frame, after + 1)));
    }
    // A stream shorter than one block has a shorter first (and last) frame.
    const auto total = static_cast<std::uint64_t>(byte(start, 21) & 0x0f) << 32
        | static_cast<std::uint64_t>(byte(start, 22)) << 24 | byte(start, 23) << 16 | byte(start, 24) << 8
        | byte(start, 25);
    if (actual == 0 || actual == maxBlock
        || (actual < maxBlock && total != 0 && total <= static_cast<std::uint64_t>(maxBlock)))
        return {};
    return "its header gives a block size of " + std::to_string(maxBlock) + " samples, its frames hold "
        + std::to_string(actual);
}

AudioFile::AudioFile() = default;

AudioFile::~AudioFile()
{
    if (handle_)
        chatter_->around([&] { return sf_close(Handle(handle_)); });
}

double AudioFile::progress() const
{
    if (atEnd_)
        return 1.0;
    if (info_.frames > 0)
        return std::min(1.0, static_cast<double>(position_) / static_cast<double>(info_.frames));
    return source_->size > 0 ? static_cast<double>(source_->offset) / static_cast<double>(source_->size) : 1.0;
}

void AudioFile::reachEnd()
{
    atEnd_ = true;
    SNDFILE* handle = Handle(handle_);
    std::string cut = name_ + " is damaged or cut short: it ends after " + Seconds(position_ / info_.sampleRate);
    if (sf_error(handle) != SF_ERR_NO_ERROR) {
        fail(AudioFileError::Corrupt, cut + " (" + sf_strerror(handle) + ")");
        return;
    }
    if (oggUnended_) {
        fail(AudioFileError::Corrupt, cut + ", before the end of its stream");
        return;
    }
    // Where the length is unknown, the decoder stopping far before the end
    // of the bytes is the only sign (a FLAC file whose block sizes lie).
    if (info_.frames < 0 && position_ > 0
        && source_->offset + std::max<sf_count_t>(4096, source_->size / 100) < source_->size) {
        fail(AudioFileError::Corrupt,
            cut + ", though " + std::to_string(source_->size - source_->offset) + " bytes of it are left unread");
        return;
    }
    if (const std::int64_t complaints = chatter_->lines(); complaints > 0) {
        fail(AudioFileError::Corrupt,
            name_ + " is damaged: its decoder met " + std::to_string(complaints)
                + (complaints == 1 ? " broken frame" : " broken frames"));
        return;
    }
    if (position_ > 0 && !heardAnything_) {
        fail(AudioFileError::Empty, name_ + " holds only silence: every sample is zero");
        return;
    }
    if (headerOverstated_)
        cut += ", before the end its header announces";
    else if (info_.frames > 0)
        cut += " of the " + Seconds(info_.duration()) + " its header announces";
    // An MP3 file's length is estimated and may be off by a frame or two.
    const bool estimated = (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    const std::int64_t slack = estimated ? std::max<std::int64_t>(info_.frames / 50, 4096) : 0;
    // Where the length is unknown (a cut OGG file), only a file giving no audio at all shows the damage.
    if (position_ + slack < info_.frames || headerOverstated_ || (info_.frames < 0 && position_ == 0))
        fail(AudioFileError::Corrupt, cut);
}

void AudioFile::fail(AudioFileError error, std::string message)
{
    error_ = error;
    message_ = std::move(message);
    atEnd_ = true;
}

std::size_t AudioFile::read(float* out, std::size_t count)
{
    if (atEnd_ || count == 0)
        return 0;
    const auto channels = static_cast<std::size_t>(info_.channels);
    // The level's gain and the mix's share in one factor, so no sample is divided.
    const float scale = gain_ / static_cast<float>(channels);
    std::size_t done = 0;
    if (channels == 1) {
        // Straight into the caller's buffer: nothing to mix.
        while (done < count) {
            const sf_count_t got = chatter_->around(
                [&] { return sf_readf_float(Handle(handle_), out + done, static_cast<sf_count_t>(count - done)); });
            if (got <= 0)
                break;
            // A float file can hold NaN or infinity, which would poison every filter
            // after it, and a tiny peak's gain can carry a sample past the float range.
            // A local flag, so the loop runs in vector registers.
            // Four at a time as a vector: the compiler does not vectorise the plain loop.
            using Floats = float __attribute__((vector_size(16)));
            using Ints = std::int32_t __attribute__((vector_size(16)));
            Ints heard = {};
            float* x = out + done;
            float* const end = x + got;
            for (; end - x >= 4; x += 4) {
                Floats v;
                std::memcpy(&v, x, sizeof v);
                v *= scale;
                const Floats magnitude = v < 0.0f ? -v : v;
                const Ints finite = magnitude <= std::numeric_limits<float>::max();
                v = finite ? v : Floats {};
                heard |= v != 0.0f;
                std::memcpy(x, &v, sizeof v);
            }
            bool heardHere = (heard[0] | heard[1] | heard[2] | heard[3]) != 0;
            for (; x != end; ++x) {
                const float scaled = *x * scale;
                *x = std::isfinite(scaled) ? scaled : 0.0f;
                heardHere |= *x != 0.0f;
            }
            heardAnything_ = heardAnything_ || heardHere;
            done += static_cast<std::size_t>(got);
            position_ += got;
        }
    }
    while (channels > 1 && done < count) {
        const std::size_t want = std::min(count - done, interleavedFrames_);
        const sf_count_t got = chatter_->around(
            [&] { return sf_readf_float(Handle(handle_), interleaved_.get(), static_cast<sf_count_t>(want)); });
        if (got <= 0)
            break;
        const float* in = interleaved_.get();
        for (sf_count_t i = 0; i < got; ++i, in += channels) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += in[c];
            const float scaled = sum * scale;
            const float sample = std::isfinite(scaled) ? scaled : 0.0f;
            heardAnything_ |= sample != 0.0f;
            out[done + static_cast<std::size_t>(i)] = sample;
        }
        done += static_cast<std::size_t>(got);
        position_ += got;
        if (static_cast<std::size_t>(got) < want)
            break;
    }
    if (done == 0)
        reachEnd();
    return done;
}

} // namespace orvanedec::cw
