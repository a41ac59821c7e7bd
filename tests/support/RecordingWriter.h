// SPDX-License-Identifier: GPL-3.0-or-later
// Writes generated beacon audio to a recording through libsndfile, block by
// block, so even an hour-long file never sits in memory whole.
#pragma once

#include "tests/support/BeaconAudio.h"

#include <sndfile.h>

#include <string>
#include <vector>

namespace orvanedec::testsupport {

// format: SF_FORMAT_WAV | SF_FORMAT_PCM_16 and the like. With two channels
// the same audio goes to both. Returns libsndfile's complaint, empty when written.
inline std::string WriteRecording(
    const std::string& path, BeaconAudio& audio, int sampleRate, int format, int channels = 1)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return sf_strerror(nullptr);
    // Noise peaks beyond full scale are clipped, as a recorder would; libsndfile's FLAC writer stops at them otherwise.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> mono(8192), frames(mono.size() * static_cast<std::size_t>(channels));
    while (const std::size_t n = audio.render(mono.data(), mono.size())) {
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = mono[i];
        if (sf_writef_float(file, frames.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
            break;
    }
    const std::string error
        = sf_error(file) || audio.render(mono.data(), 1) ? std::string("not all written: ") + sf_strerror(file) : "";
    sf_close(file);
    return error;
}

} // namespace orvanedec::testsupport
