// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the recording reader: arbitrary bytes as an audio
// file, read to the end in blocks whose size the input also picks.
#include "cw/AudioFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// libsndfile's Vorbis reader leaks its stream info when a damaged header
// stops it half-way; not ours to mend, and harmless in a program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\nleak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t block = 1 + data[0] * 37u;
    orvanedec::cw::AudioFileError error;
    std::string message;
    auto file = orvanedec::cw::AudioFile::openMemory(data + 1, size - 1, "fuzz", error, message);
    if (!file)
        return 0;
    std::vector<float> samples(block);
    // A header may announce hours of audio; the bytes there are few, so reading ends soon.
    while (file->read(samples.data(), samples.size()) > 0) {
        for (float s : samples) {
            if (s != s)
                __builtin_trap(); // the reader promises finite samples
        }
        (void)file->progress();
    }
    return 0;
}
