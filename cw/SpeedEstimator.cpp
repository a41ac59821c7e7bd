// SPDX-License-Identifier: GPL-3.0-or-later
#include "cw/SpeedEstimator.h"

#include "cw/FftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

namespace orvanedec::cw {

namespace {

constexpr double unitsPerWord = 50.0; // PARIS
constexpr double edgeWindowSeconds = 0.008; // the envelope is compared across this, either side
constexpr double envelopeWindowSeconds = 0.016; // coherent power for the envelope train
constexpr std::size_t decimation = 2; // frames per sample of the envelope and edge trains
constexpr std::size_t zeroPadding = 4; // spectrum points per line width, so no line falls between them
constexpr double lineWidthHz = 0.15; // either side
constexpr double neighbourhoodHz = 1.5; // a line is measured against the spectrum this far around it

// Magnitude spectrum of a train with its mean removed, over its local level:
// 1 is the noise level, lines stand above it.
std::vector<double> normalisedSpectrum(const std::vector<float>& train, std::size_t n, double hzPerBin, double widthHz)
{
    double mean = 0.0;
    for (float x : train) {
        mean += x;
    }
    mean /= static_cast<double>(train.size());
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = nullptr;
    {
        const std::lock_guard guard(fftwPlannerLock());
        plan = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    }
    std::fill(in, in + n, 0.0f);
    for (std::size_t i = 0; i < train.size(); ++i) {
        in[i] = static_cast<float>(train[i] - mean);
    }
    fftwf_execute(plan);
    std::vector<double> power(n / 2 + 2, 0.0); // cumulative
    for (std::size_t k = 0; k <= n / 2; ++k) {
        power[k + 1] = power[k] + double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
    }
    // Power over a little band: a keyer's jitter spreads its lines, and the
    // sum over the spread is what stands out.
    const auto spread = static_cast<std::size_t>(std::lround(widthHz / hzPerBin));
    std::vector<double> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        const std::size_t lo = k > spread ? k - spread : 0;
        const std::size_t hi = std::min(n / 2 + 1, k + spread + 1);
        magnitude[k] = std::sqrt((power[hi] - power[lo]) / static_cast<double>(hi - lo));
    }
    {
        const std::lock_guard guard(fftwPlannerLock());
        fftwf_destroy_plan(plan);
    }
    fftwf_free(in);
    fftwf_free(out);
    // Each point over the mean of its neighbourhood: the keying's broad
    // low-frequency content must not pass for a line.
    const auto reach = std::max<std::size_t>(4, static_cast<std::size_t>(std::lround(neighbourhoodHz / hzPerBin)));
    std::vector<double> prefix(magnitude.size() + 1, 0.0);
    for (std::size_t k = 0; k < magnitude.size(); ++k) {
        prefix[k + 1] = prefix[k] + magnitude[k];
    }
    std::vector<double> lines(magnitude.size(), 0.0);
    for (std::size_t k = 0; k < magnitude.size(); ++k) {
        const std::size_t lo = k > reach ? k - reach : 0;
        const std::size_t hi = std::min(magnitude.size(), k + reach + 1);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        lines[k] = mean > 0.0 && std::isfinite(mean) ? magnitude[k] / mean : 0.0;
    }
    magnitude.swap(lines);
    return magnitude;
}

} // namespace

SpeedEstimate estimateSpeed(const std::vector<BasebandFrame>& frames, double frameSeconds, double minWpm, double maxWpm)
{
    const auto window
        = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(edgeWindowSeconds / frameSeconds)));
    if (frames.size() < 8 * window) {
        return {};
    }
    std::vector<std::complex<double>> prefix(frames.size() + 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        prefix[i + 1] = prefix[i] + std::complex<double>(frames[i].value);
    }
    auto power = [&](std::size_t end) { return std::norm(prefix[end] - prefix[end - window]); };
    const auto envelopeWindow
        = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(envelopeWindowSeconds / frameSeconds)));
    // Two trains. The key edges (the change of a short coherent power across a
    // window) repeat at the unit rate and its multiples. Every element and gap
    // is an odd number of units, so every mark starts on the same parity of
    // the unit clock: the envelope repeats at half the unit rate and its odd
    // multiples. Together they single out the unit, not its half or double.
    std::vector<float> edges;
    std::vector<float> envelope;
    double edgeSum = 0.0;
    double envelopeSum = 0.0;
    std::size_t inSum = 0;
    for (std::size_t end = std::max(2 * window, envelopeWindow); end <= frames.size(); ++end) {
        const double change = power(end) - power(end - window);
        edgeSum += change * change;
        envelopeSum += std::norm(prefix[end] - prefix[end - envelopeWindow]);
        if (++inSum == decimation) {
            edges.push_back(static_cast<float>(edgeSum));
            envelope.push_back(static_cast<float>(envelopeSum));
            edgeSum = envelopeSum = 0.0;
            inSum = 0;
        }
    }
    const double trainSeconds = frameSeconds * decimation;
    const std::size_t n = std::bit_ceil(edges.size() * zeroPadding);
    const double hzPerBin = 1.0 / (trainSeconds * static_cast<double>(n));
    // Lines are found on spectra summed over a little band (robust to a
    // keyer's jitter), then placed exactly on the unsmoothed ones.
    const std::vector<double> edgeLines = normalisedSpectrum(edges, n, hzPerBin, lineWidthHz);
    const std::vector<double> envelopeLines = normalisedSpectrum(envelope, n, hzPerBin, lineWidthHz);
    const std::vector<double> sharpEdgeLines = normalisedSpectrum(edges, n, hzPerBin, 0.0);
    const std::vector<double> sharpEnvelopeLines = normalisedSpectrum(envelope, n, hzPerBin, 0.0);
    auto at = [&](const std::vector<double>& lines, double hz) {
        const auto k = static_cast<std::size_t>(std::lround(hz / hzPerBin));
        return k < lines.size() ? lines[k] : 0.0;
    };
    auto score = [&](const std::vector<double>& envelopes, const std::vector<double>& edgeTrain, double hz) {
        return at(envelopes, 0.5 * hz) + at(envelopes, 1.5 * hz) + at(edgeTrain, hz) + at(edgeTrain, 2.0 * hz);
    };

    const double lowHz = minWpm * unitsPerWord / 60.0;
    const double highHz = maxWpm * unitsPerWord / 60.0;
    // The best unit rate over the range, with every candidate's score.
    auto search
        = [&](const std::vector<double>& envelopes, const std::vector<double>& edgeTrain, std::vector<double>& scores) {
              std::pair<double, double> best { 0.0, -1.0 }; // hz, score
              for (auto k = static_cast<std::size_t>(std::ceil(lowHz / hzPerBin));
                   static_cast<double>(k) * hzPerBin <= highHz; ++k) {
                  const double hz = static_cast<double>(k) * hzPerBin;
                  const double value = score(envelopes, edgeTrain, hz);
                  scores.push_back(value);
                  if (value > best.second) {
                      best = { hz, value };
                  }
              }
              return best;
          };
    std::vector<double> scores;
    const auto [bestHz, best] = search(envelopeLines, edgeLines, scores);
    if (scores.empty() || !(bestHz > 0.0)) {
        return {};
    }
    double exactHz = bestHz;
    double sharpest = -1.0;
    for (double hz = bestHz - lineWidthHz; hz <= bestHz + lineWidthHz; hz += hzPerBin) {
        const double value = score(sharpEnvelopeLines, sharpEdgeLines, hz);
        if (value > sharpest) {
            sharpest = value;
            exactHz = hz;
        }
    }
    // The same search on the unsmoothed spectra: for machine keying its line
    // stands far out, and where both agree the smoothed one can be trusted lower.
    std::vector<double> sharpScores;
    const auto [sharpHz, sharpBest] = search(sharpEnvelopeLines, sharpEdgeLines, sharpScores);
    auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    const double smoothMedian = median(scores);
    const double sharpMedian = median(sharpScores);
    SpeedEstimate estimate;
    estimate.unitSeconds = 1.0 / exactHz;
    estimate.strength = smoothMedian > 0.0 ? best / smoothMedian : 0.0;
    estimate.sharpUnitSeconds = 1.0 / sharpHz;
    estimate.sharpStrength = sharpMedian > 0.0 ? sharpBest / sharpMedian : 0.0;
    return estimate;
}

} // namespace orvanedec::cw
