// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace orvanedec::cw {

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

} // namespace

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
    file->name_ = std::filesystem::path(path).filename().string();
    auto cannot = [&](const std::string& why) {
        error = AudioFileError::CannotOpen;
        message = "Cannot open " + file->name_ + ": " + why;
        return nullptr;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return cannot("it is a folder");
    file->source_ = std::make_unique<Source>();
    file->source_->file = std::fopen(path.c_str(), "rb");
    if (!file->source_->file)
        return cannot(std::strerror(errno));
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return cannot(ec.message());
    file->source_->size = static_cast<sf_count_t>(size);
    return finishOpen(std::move(file), error, message);
}

std::unique_ptr<AudioFile> AudioFile::openMemory(
    const void* data, std::size_t size, const std::string& name, AudioFileError& error, std::string& message)
{
    auto file = std::unique_ptr<AudioFile>(new AudioFile);
    file->name_ = name;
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
    SF_VIRTUAL_IO io { &Source::length, &Source::seek, &Source::read, &Source::write, &Source::tell };
    SF_INFO info {};
    SNDFILE* handle = sf_open_virtual(&io, SFM_READ, &info, file->source_.get());
    if (!handle) {
        const int code = sf_error(nullptr);
        if (code == SF_ERR_UNRECOGNISED_FORMAT) {
            error = AudioFileError::NotAudio;
            message = name + " is not an audio file this program can read (WAV, FLAC, OGG Vorbis or Opus, MP3)";
        } else if (code == SF_ERR_UNSUPPORTED_ENCODING) {
            error = AudioFileError::Unsupported;
            message = name + " is audio in an encoding this program cannot read";
        } else {
            // The bytes were there (we opened the file ourselves), so the rest is damage.
            error = AudioFileError::Corrupt;
            message = name + " is damaged: " + sf_strerror(nullptr);
        }
        return nullptr;
    }
    file->handle_ = handle;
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

    // Float files beyond full scale are read as they are; the decoder copes with any level.
    file->interleaved_ = std::make_unique<float[]>(InterleavedBlockFrames * static_cast<std::size_t>(got.channels));
    file->interleavedFrames_ = InterleavedBlockFrames;
    error = AudioFileError::None;
    message.clear();
    return file;
}

AudioFile::AudioFile() = default;

AudioFile::~AudioFile()
{
    if (handle_)
        sf_close(Handle(handle_));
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
    // NaN or infinity would poison every filter after it; integer samples cannot hold them.
    const int encoding = format_ & SF_FORMAT_SUBMASK;
    const bool integers = encoding == SF_FORMAT_PCM_S8 || encoding == SF_FORMAT_PCM_U8 || encoding == SF_FORMAT_PCM_16
        || encoding == SF_FORMAT_PCM_24 || encoding == SF_FORMAT_PCM_32 || encoding == SF_FORMAT_ULAW
        || encoding == SF_FORMAT_ALAW;
    std::size_t done = 0;
    if (channels == 1) {
        // Straight into the caller's buffer: nothing to mix.
        while (done < count) {
            const sf_count_t got = sf_readf_float(Handle(handle_), out + done, static_cast<sf_count_t>(count - done));
            if (got <= 0)
                break;
            if (!integers)
                for (float* x = out + done; x != out + done + got; ++x)
                    *x = std::isfinite(*x) ? *x : 0.0f;
            done += static_cast<std::size_t>(got);
            position_ += got;
        }
    }
    // Exact for one and two channels, the most this reader takes.
    const float share = 1.0f / static_cast<float>(channels);
    while (channels > 1 && done < count) {
        const std::size_t want = std::min(count - done, interleavedFrames_);
        const sf_count_t got = sf_readf_float(Handle(handle_), interleaved_.get(), static_cast<sf_count_t>(want));
        if (got <= 0)
            break;
        const float* in = interleaved_.get();
        for (sf_count_t i = 0; i < got; ++i, in += channels) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += in[c];
            out[done + static_cast<std::size_t>(i)] = std::isfinite(sum) ? sum * share : 0.0f;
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
