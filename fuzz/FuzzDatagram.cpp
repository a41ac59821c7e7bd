// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary datagrams at arbitrary arrival times: the stream's clock only
// moves forward, stays within its lead, and every sample handed out is in
// range.
#include "cw/DatagramReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

// Each record: two bytes of length, one byte of milliseconds since the last
// arrival (255: a long silence; 254: nothing more comes for a while after
// it), then the datagram's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    orvanedec::cw::DatagramOptions options;
    options.sampleRate = size > 0 ? 8000.0 + 1000.0 * (data[0] % 40) : 48000.0;
    orvanedec::cw::DatagramReader reader(options);
    double arrival = 1000.0;
    std::size_t at = size > 0 ? 1 : 0;
    std::vector<float> out;
    while (at + 3 <= size) {
        const std::size_t length = static_cast<std::size_t>(data[at] | (data[at + 1] << 8)) % 4096;
        arrival += data[at + 2] == 255 ? 60.0 : data[at + 2] / 1000.0;
        at += 3;
        const std::size_t available = std::min(length, size - at);
        const double before = reader.position();
        out.clear();
        const auto outcome = reader.take(data + at, available, arrival, out);
        at += available;
        if (outcome == orvanedec::cw::DatagramOutcome::Restarted)
            continue;
        check(reader.position() >= before);
        check(reader.position() - (arrival - reader.anchor()) <= options.maxLead + 1.0);
        // What was held (a burst that made up for a stall) and the silence put in before it.
        check(out.size() <= (2 * options.maxGap + options.maxLead + 1.0) * options.sampleRate + available);
        for (float v : out)
            check(v >= -1.0f && v < 1.0f);
        if (data[at - available - 1] == 254) { // and then nothing more for a while
            out.clear();
            reader.expire(arrival + 0.5, out);
            check(out.size() <= (2 * options.maxGap + options.maxLead + 1.0) * options.sampleRate);
            for (float v : out)
                check(v >= -1.0f && v < 1.0f);
        }
    }
    out.clear();
    reader.flush(out);
    check(static_cast<double>(out.size()) <= (options.maxGap + options.maxLead) * options.sampleRate + 4096.0);
    return 0;
}
