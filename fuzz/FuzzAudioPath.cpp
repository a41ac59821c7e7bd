// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for a recording opened by its path, as decode-audio and
// the Receive window open it: the bytes as a file (or, by the first byte's
// choice, a FIFO without a writer, which must be refused at once), then read
// to the end. Reaches what the in-memory target does not: the non-blocking
// open, the look at an Ogg file's last page, the MP3 library's complaints.
#include "cw/AudioFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\nleak:libvorbis.so\n";
}

namespace {

const std::string& ScratchPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/orvanedec-fuzz-XXXXXX";
        if (!::mkdtemp(folder))
            std::abort();
        return std::string(folder) + "/recording";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string& path = ScratchPath();
    ::unlink(path.c_str());
    const bool fifo = data[0] == 0xff;
    if (fifo) {
        if (::mkfifo(path.c_str(), 0600) != 0)
            std::abort();
    } else {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(data + 1, 1, size - 1, out) != size - 1 || std::fclose(out) != 0)
            std::abort();
    }
    orvanedec::cw::AudioFileError error;
    std::string message;
    auto file = orvanedec::cw::AudioFile::open(path, error, message);
    if (fifo && (file || error != orvanedec::cw::AudioFileError::CannotOpen))
        __builtin_trap(); // a FIFO is never a recording
    if (!file) {
        if (message.empty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    std::vector<float> samples(1 + data[0] * 37u);
    while (const std::size_t n = file->read(samples.data(), samples.size()))
        for (std::size_t i = 0; i < n; ++i)
            if (samples[i] != samples[i])
                __builtin_trap(); // the reader promises finite samples
    if (file->error() != orvanedec::cw::AudioFileError::None && file->message().empty())
        __builtin_trap();
    return 0;
}
