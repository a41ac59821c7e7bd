// SPDX-License-Identifier: GPL-3.0-or-later
// FFTW's planner is not thread-safe: plans are made and destroyed under this lock,
// so decoders may run on several threads at once.
#pragma once

#include <mutex>

namespace orvanedec::cw {

inline std::mutex& fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace orvanedec::cw
