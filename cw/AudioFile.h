// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a recording block by block through libsndfile, mixed to mono floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvanedec::cw {

// libsndfile keeps the error of a failed open in one place for the whole
// process: whoever opens a file through it holds this lock until that error is
// read, or another thread's open overwrites it.
std::mutex& SndfileOpeningLock();

struct AudioFileInfo {
    double sampleRate = 0.0;
    int channels = 0;
    std::int64_t frames = 0; // samples per channel, as the header says; -1 when it does not say
    std::string format; // for messages: "WAV, 16-bit PCM"

    double duration() const { return sampleRate > 0.0 && frames > 0 ? static_cast<double>(frames) / sampleRate : 0.0; }
};

enum class AudioFileError {
    None,
    CannotOpen, // missing, unreadable, a folder
    NotAudio,
    Unsupported, // audio, but a sample rate, channel count or encoding this program does not take
    Empty,
    TooShort,
    Corrupt, // found broken while reading; what came before it stays usable
};

class LibraryChatter;

class AudioFile {
public:
    static constexpr double MinSampleRate = 8000.0;
    static constexpr double MaxSampleRate = 96000.0;
    static constexpr int MaxChannels = 2;
    static constexpr double MinDuration = 0.1; // seconds; shorter than any Morse character at 30 WPM plus its gap

    // Opens path; on failure returns null and sets error and message.
    // name is what messages call the file (its name without the folder).
    static std::unique_ptr<AudioFile> open(const std::string& path, AudioFileError& error, std::string& message);
    // The same over bytes in memory, which must outlive the object.
    static std::unique_ptr<AudioFile> openMemory(
        const void* data, std::size_t size, const std::string& name, AudioFileError& error, std::string& message);

    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    const AudioFileInfo& info() const { return info_; }
    const std::string& name() const { return name_; }

    // Reads up to count frames mixed to mono into out. Returns how many were
    // read: 0 at the end or once the file turned out broken (see error()).
    std::size_t read(float* out, std::size_t count);
    std::int64_t position() const { return position_; }
    // How much of the file has been read, 0 to 1, also where the length is unknown.
    double progress() const;
    bool atEnd() const { return atEnd_; }
    AudioFileError error() const { return error_; }
    const std::string& message() const { return message_; }

private:
    struct Source;
    AudioFile();
    static std::unique_ptr<AudioFile> finishOpen(
        std::unique_ptr<AudioFile> file, AudioFileError& error, std::string& message);
    void fail(AudioFileError error, std::string message);
    void reachEnd();
    float levelGain();
    bool oggEnds() const;
    std::string flacBlockSizeLie();

    void* handle_ = nullptr; // SNDFILE*
    std::unique_ptr<Source> source_;
    std::unique_ptr<LibraryChatter> chatter_;
    AudioFileInfo info_;
    int format_ = 0; // libsndfile's SF_FORMAT_* bits
    bool headerOverstated_ = false; // the header announced more audio than the file holds
    bool oggUnended_ = false; // an Ogg file whose last page does not end its stream: cut short
    float gain_ = 1.0f; // a float file's level brought to full scale
    bool heardAnything_ = false; // a sample other than zero was read
    std::string name_;
    std::unique_ptr<float[]> interleaved_;
    std::size_t interleavedFrames_ = 0;
    std::int64_t position_ = 0;
    bool atEnd_ = false;
    AudioFileError error_ = AudioFileError::None;
    std::string message_;
};

} // namespace orvanedec::cw
