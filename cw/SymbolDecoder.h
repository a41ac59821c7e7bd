// SPDX-License-Identifier: GPL-3.0-or-later
// Decides the characters: a Viterbi search over marks and gaps of the grammar,
// frame by frame, scored by the likelihood of the tone being keyed in each
// mark; decided a fixed lag behind the newest frame. The search, the mark
// scoring and the decisions live in SymbolDecoder.cpp, SymbolMarks.cpp and
// SymbolDecisions.cpp.
#pragma once

#include "cw/Downconverter.h"
#include "cw/Grammar.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanedec::cw {

struct SymbolEvent {
    bool pause = false; // a pause between transmissions, not a character
    int symbol = -1; // index into morseAlphabet()
    Role role = Role::Free;
    Separation before = Separation::Pause; // what separates it from the character before
    std::size_t start = 0; // frames
    std::size_t end = 0;
    float confidence = 0.0f; // the search's posterior over the readings the role allows
    // How often a character judged so is right: from how far it beats its
    // likeliest rival and how strong its marks stand over the noise, in a
    // frame also against the frame's other characters. The posterior alone
    // trusts its model of the audio too far.
    float reliability = 0.0f;
    float lead = 0.0f; // how far it beats its likeliest rival (log likelihood)
    int alternative = -1; // the likeliest other character, -1 when there is none
    float toneHz = 0.0f;
    // The tone's strength over its marks: the sum over marks of |mark sum|^2 /
    // noise less the mark's length, and of length^2. Their ratio is the
    // power of one frame over its noise; sums over characters pool them.
    double markEnergy = 0.0;
    double markWeight = 0.0;
};

// One frame as one consistent reading, from pause to pause.
struct FrameReading {
    std::vector<SymbolEvent> characters;
    bool afterPause = false; // false: the audio began inside it, or it was longer than what is kept
    bool beforePause = false; // false: the audio ended inside it
};

class SymbolDecoder {
public:
    // unitFrames: baseband frames per Morse unit; lagFrames: how far behind the
    // newest frame decisions are made; shortLookahead: the amplitude looks
    // less far ahead of each frame, so decisions come sooner (live).
    SymbolDecoder(double unitFrames, std::size_t lagFrames, bool shortLookahead = false);

    // The key-down level to start from, found over the first frames to come.
    void primeAmplitude(const std::vector<BasebandFrame>& frames);
    // Characters come a fixed lag behind; frames once the pause after them is decided.
    void push(const BasebandFrame& frame, std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames);
    void finish(std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames);

    double unitFrames() const { return unit_; }
    // The key-down amplitude the marks are judged by, per frame, as it stands
    // at the last frame stepped.
    double keyDownAmplitude() const { return amplitude_; }
    std::size_t framesDecoded() const { return time_; }

private:
    static constexpr double impossible = -1e18;

    struct Segment {
        int state;
        std::size_t start;
        std::size_t end;
        bool entered; // the segment's start was reached, not only its later part
        bool cut; // still under way, or stopped by the end of the audio
    };

    void estimateAmplitude(std::size_t frame);
    bool fitEnvelope(std::size_t frame, double level);
    bool fitParabola(double centre, double reachUnits, double level, double c[3], double& variance) const;
    double lookaheadUnitsOf() const { return static_cast<double>(lookahead_) / unit_; }
    double amplitudeAt(std::size_t frame) const;
    void step();
    std::size_t coherenceReach(std::size_t& apart) const;
    void settleCoherence();
    void updateCoherence(std::size_t t);
    double markScore(std::size_t start, std::size_t end) const;
    void decide(std::size_t cutoff, bool atEnd, std::vector<SymbolEvent>& events, std::vector<FrameReading>& frames);
    static constexpr std::size_t noPause = static_cast<std::size_t>(-1);
    std::size_t pauseBegins(std::size_t t) const;
    bool startMarkFollows(const std::vector<Segment>& segments, std::size_t idle, std::size_t cutoff, bool atEnd) const;
    int sourceOf(int state, std::size_t start) const;
    void traceBack(int state, std::size_t t, std::size_t stop, bool stopAtPause, std::vector<Segment>& segments) const;
    std::vector<SymbolEvent> characters(const std::vector<Segment>& segments, bool atEnd, std::size_t cutoff,
        std::size_t from, std::size_t* decidedUpTo, std::vector<std::size_t>* pauses) const;
    void score(SymbolEvent& event) const;
    void measure(SymbolEvent& event, const std::vector<Segment>& segments, std::size_t first, std::size_t last) const;

    struct ScoredCharacter {
        std::size_t start, end, to;
        int symbol;
        Role role;
        float confidence;
        float reliability;
        float lead;
        int alternative;
    };

    double& delta(int state, std::size_t t)
    {
        return delta_[static_cast<std::size_t>(state) * deltaRing_ + (t & deltaMask_)];
    }
    double delta(int state, std::size_t t) const
    {
        return delta_[static_cast<std::size_t>(state) * deltaRing_ + (t & deltaMask_)];
    }

    Grammar grammar_;
    double unit_;
    std::size_t lag_;
    std::size_t lookahead_; // frames beyond the one decided, for the amplitude
    std::size_t lookbehind_; // and before it
    std::size_t longestSegment_ = 0;
    std::size_t pauseSettled_ = 0; // frames into a pause before the frame before it is read
    std::vector<std::size_t> markLengths_; // the lengths a mark can have, in frames
    std::vector<int> minFrames_;
    std::vector<int> maxFrames_;
    std::vector<std::vector<double>> durationScore_; // per state, by frames - minFrames
    // A gap whose longest lengths all score alike (a fade, a stretched gap
    // inside a character): from flatFrom_ on, the best of them is the best of
    // what led in over a sliding window, kept as a queue of the candidates
    // that can still win, newest last. 0: no such tail.
    struct FlatTail {
        std::vector<double> score;
        std::vector<std::size_t> start; // the frame the segment began
        std::size_t head = 0; // ring positions
        std::size_t size = 0;
    };
    std::vector<int> flatFrom_;
    std::vector<FlatTail> flatTails_;

    // Frames in a ring; prefix sums are over all frames from the first.
    std::size_t frameRing_;
    std::size_t frameMask_;
    std::vector<std::complex<float>> value_;
    std::vector<float> noise_;
    std::vector<float> toneHz_;
    std::vector<float> gain_; // the blanker's on the tone
    std::vector<std::complex<double>> plainPrefix_; // of value
    std::vector<std::complex<double>> weightedPrefix_; // of amplitude * value
    std::vector<double> energyPrefix_; // of amplitude^2
    std::size_t received_ = 0;
    double amplitude_ = 0.0;
    double keyedAmplitude_ = 0.0; // the last level found with keying
    std::size_t unkeyedUnits_ = 1000; // estimates without keying since
    std::size_t amplitudeFrame_ = 0;
    double recentUnitSnr_ = 0.0; // the key-down level's recent peak over the noise, per unit
    // Where a strong tone fades, its key-down power as a parabola in time
    // around `envelopeCentre_` (frames; coefficients per unit and unit^2).
    bool envelopeFitted_ = false;
    double envelopeCentre_ = 0.0;
    double envelope_[3] = {};
    double correlation_ = 0.0; // of the frames' sums either side of a frame, smoothed
    double power_ = 0.0; // of the tone in those sums, smoothed
    double coherence_ = 0.0; // 1 where the phase runs on from mark to mark, 0 where it does not

    // Viterbi state.
    std::size_t time_ = 0; // frames decided on so far
    std::size_t deltaRing_;
    std::size_t deltaMask_;
    std::vector<double> delta_; // [state][time]: best score of a segment of that state ending then
    std::size_t traceRing_;
    std::size_t traceMask_;
    std::vector<std::uint8_t> length_; // [time][state]: the best segment's length; 0: the pause went on
    std::vector<std::int16_t> endState_; // [time][role]: the best character of that role ending then
    std::vector<std::int16_t> hubSource_; // [time][hub]: the gap it was entered from
    std::vector<std::int8_t> gapSource_; // [time][state]: the role (index into `after`) it followed
    std::vector<double> hubScore_; // [hub][time]
    std::vector<double> gapEntry_; // [state][time]: best score of a gap starting then
    std::vector<double> markScores_; // by length, for segments ending at the newest frame
    std::size_t emittedUpTo_ = 0; // frames before this are decided and out
    std::size_t framesReadUpTo_ = 0; // frames before this belong to readings already told
    std::size_t nextDecision_ = 0;
    mutable std::vector<ScoredCharacter> scored_; // the latest characters scored, oldest first
};

} // namespace orvanedec::cw
