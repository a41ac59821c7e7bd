// SPDX-License-Identifier: GPL-3.0-or-later
// What a station records of a whole pass of the beacon: a cubesat near 600 km
// on a circular orbit over a rotating Earth, its tone following the Doppler
// residual of the station's tuning, its strength following range and
// elevation, with spin fading, multipath, a neighbour's QSO, a receiver spur,
// clicks and static crashes, a receiver AGC and the receiver's 300-2700 Hz
// filter. Each effect is switched on by giving it a strength.
//
// SNR in 2500 Hz as in the CW benchmark: the key-down tone power at closest
// approach (before any fading) over the power white noise puts into 2500 Hz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvanedec::bench {

enum class Tuning {
    Steady, // the tone stays where it is: no orbit in the audio
    Corrected, // the station corrects from a TLE some days old: a residual of tens to hundreds of Hz
    FixedDial, // a fixed SSB dial: the whole Doppler shift sweeps the tone
};

struct PassOptions {
    double sampleRate = 48000.0;
    double snrDb = 6.0; // in 2500 Hz, at closest approach
    std::uint64_t seed = 1;

    // The pass: recorded from 2 degrees above the horizon to 2 degrees, over a station at 48 degrees north.
    double maxElevationDeg = 50.0;
    double altitudeKm = 600.0;

    Tuning tuning = Tuning::Steady;
    double toneHz = 800.0; // Steady, Corrected: the tone with no residual; FixedDial: at closest approach
    double downlinkMHz = 435.0;
    double tleLagSeconds = 0.8; // Corrected: how far the TLE's satellite runs behind the real one
    double tuningOffsetHz = 60.0; // Corrected: the station's dial and the transmitter's error together

    bool pathLoss = false; // free-space loss by slant range, and horizonLossDb more at the horizon
    double horizonLossDb = 5.0;

    double spinHz = 0.0; // spin fading: nulls per second, 0 for none
    double spinNullDb = 25.0; // how deep each null is; the phase flips across it

    double multipathDepth = 0.0; // the ground reflection's amplitude at the horizon, 0 for none
    double multipathHz = 0.4; // how fast it beats against the direct path
    double multipathBelowDeg = 20.0; // it fades out above this elevation

    bool neighbour = false; // a second CW station keying a QSO in overs
    double neighbourOffsetHz = 250.0; // from toneHz; it has no Doppler
    double neighbourDb = 0.0; // relative to the beacon at closest approach
    double neighbourWpm = 24.0;

    bool carrier = false; // a steady receiver spur
    double carrierOffsetHz = 120.0;
    double carrierDb = 0.0;
    double carrierWanderHz = 4.0;

    double clicksPerSecond = 0.0; // impulsive clicks
    double crashesPerMinute = 0.0; // static crashes, 50-400 ms each
    bool agc = false; // a receiver AGC: fast attack, slow release, pumping on impulses

    bool receiverFilter = true; // 300-2700 Hz on everything
    bool noise = true;

    // What the beacon sends: its frames; nothing (the other effects alone); or
    // its tone unkeyed, a carrier that follows the Doppler.
    enum class Beacon { Frames, Silent, Steady } beacon = Beacon::Frames;
    double wpm = 20.0;
    int groups = 25;
    double pauseSeconds = 10.0; // between frames
};

// One keyed element: [start, end) in seconds of the recording.
struct KeyedElement {
    double start = 0.0;
    double end = 0.0;
};

// A beacon frame as sent. Frames running over the start or end of the
// recording are cut; the others are whole.
struct SentFrame {
    std::string text;
    double start = 0.0; // the first element's key-down, seconds of the recording (negative when cut)
    double end = 0.0;
    bool cut = false;
    std::vector<KeyedElement> elements; // only those inside the recording
    double leastSnrDb = 0.0; // the weakest element's SNR in 2500 Hz
};

class PassSimulator {
public:
    explicit PassSimulator(const PassOptions& options);

    // Writes up to count samples, returns how many (0 at the end).
    std::size_t render(float* out, std::size_t count);

    std::size_t totalSamples() const { return totalSamples_; }
    double seconds() const { return static_cast<double>(totalSamples_) / options_.sampleRate; }
    double closestApproachSeconds() const { return closestSeconds_; } // of the recording
    const std::vector<SentFrame>& frames() const { return frames_; }

    // The truth at a time of the recording, for scoring and for the tone prior.
    double toneHzAt(double seconds) const; // the beacon's audio tone
    double elevationDegAt(double seconds) const;
    double rangeKmAt(double seconds) const;
    double snrDbAt(double seconds) const; // key-down SNR in 2500 Hz, fading and filter included

private:
    struct Sample {
        double rangeKm = 0.0;
        double rangeRate = 0.0; // km/s
        double elevationDeg = 0.0;
    };
    struct Keyer {
        std::vector<KeyedElement> elements;
        std::size_t next = 0;
        double phase = 0.0;
    };
    Sample orbitAt(double seconds) const;
    double dopplerHzAt(double seconds) const;
    double filterGain(double hz) const; // power gain of the receiver filter
    double pathAmplitude(double seconds) const; // relative to closest approach
    void gainAt(double seconds, double& re, double& im) const; // spin and multipath
    double keyEnvelope(Keyer& keyer, double seconds) const;
    double biquads(double x);

    PassOptions options_;
    double riseSeconds_ = 0.0; // of the orbit's own clock
    double closestSeconds_ = 0.0; // of the recording
    double orbitStep_ = 0.01;
    std::vector<Sample> orbit_; // every orbitStep_ from a second before the recording
    std::vector<double> tone_; // the beacon's audio tone at the same steps
    double closestRangeKm_ = 0.0;
    double noiseBandRms_ = 1.0; // of the noise through the receiver filter
    double gainRe_ = 1.0; // the fading now
    double gainIm_ = 0.0;
    double toneNow_ = 0.0;
    std::size_t totalSamples_ = 0;
    std::size_t position_ = 0;
    std::vector<SentFrame> frames_;
    Keyer beacon_;
    Keyer neighbour_;
    double carrierPhase_ = 0.0;
    double amplitude_ = 0.1; // beacon key-down peak at closest approach
    double noiseSigma_ = 0.0;
    double outputGain_ = 1.0;
    double agcEnvelope_ = 0.0;
    double agcHold_ = 0.0;
    double impulse_ = 0.0; // the click ringing now
    double impulseDecay_ = 0.0;
    double crash_ = 0.0; // the crash envelope now
    double crashDecay_ = 0.0;
    // Drawn before rendering, so the genie counts the noise they add.
    struct Crash {
        std::size_t start; // sample
        double peak; // of the noise's sigma
        double decay; // per sample
    };
    std::vector<Crash> crashes_;
    std::size_t nextCrash_ = 0;
    double crashPowerAt(double seconds) const; // over the noise's
    double spinPhase0_ = 0.0;
    double multipathPhase0_ = 0.0;
    double carrierWanderPhase_[2] = { 0.0, 0.0 };
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0.0, z2 = 0.0;
    };
    std::vector<Biquad> filter_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
    std::uniform_real_distribution<double> uniform_;
};

// Edit distance from want to got; with free ends, to the best-matching part of got.
std::size_t editDistance(const std::string& want, const std::string& got, bool freeEnds);
// For each character of got, whether the best alignment with want matches it.
std::vector<bool> matchedCharacters(const std::string& want, const std::string& got);

} // namespace orvanedec::bench
