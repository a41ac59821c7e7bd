// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a file or paste of element sets: every set accepted has
// right checksums and fields in range, and the model either refuses it with
// a reason or runs on it without faults.
#include "FuzzCheck.h"
#include "orbit/Passes.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

using orvanedec::fuzz::check;
namespace orbit = orvanedec::orbit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const orbit::TleSet set = orbit::ParseTleText(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const orbit::Tle& tle : set.tles) {
        check(tle.line1.size() == 69 && tle.line2.size() == 69);
        check(tle.line1[68] - '0' == orbit::TleChecksum(tle.line1));
        check(tle.line2[68] - '0' == orbit::TleChecksum(tle.line2));
        check(tle.eccentricity >= 0 && tle.eccentricity < 1 && tle.meanMotion > 0);
        check(std::isfinite(tle.epochUnix) && std::isfinite(tle.bstar));
        std::string error;
        const auto model = orbit::Sgp4::Create(tle, &error);
        check(model.has_value() != !error.empty());
        if (!model)
            continue;
        for (const double minutes : { -1440.0, 0.0, 90.0, 20160.0 }) {
            orbit::StateVector state;
            if (model->propagate(minutes, &state) == orbit::Sgp4Error::None) {
                for (int k = 0; k < 3; ++k)
                    check(std::isfinite(state.position[k]) && std::isfinite(state.velocity[k]));
            }
        }
        // A short search, so that a strange orbit cannot make one input run for long.
        const auto station = orbit::GroundStation::Create({ 52.5, 13.4, 0 }, nullptr);
        const orbit::PassPredictor predictor(*model, *station);
        for (const orbit::Pass& pass : predictor.find(tle.epochUnix, tle.epochUnix + 3 * 3600, 0).passes)
            check(pass.aosUnix <= pass.maxElevationUnix && pass.maxElevationUnix <= pass.losUnix);
    }
    return 0;
}
