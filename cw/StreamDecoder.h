// SPDX-License-Identifier: GPL-3.0-or-later
// The CW receiver: a streaming decoder fed blocks of mono samples, handing
// out characters and beacon frames with their times and confidences. While
// several stations key in the band each is read on its own, and frames come
// from whichever keeps the beacon's grammar; the others' text is free text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanedec::cw {

// The tone expected over the audio, as an orbit's Doppler prediction gives
// it: the tracker follows no tone further than marginHz from it, so a louder
// signal elsewhere in the band cannot take the beacon's place.
struct TonePrior {
    // (seconds from the first sample pushed, audio Hz) in time order; held
    // flat before the first point and after the last. The decoder leaves out
    // points that are not finite and puts the rest in time order.
    std::vector<std::pair<double, double>> track;
    double marginHz = 300.0; // the prediction's error: a TLE some days old, the dial's offset

    // The expected tone at a time, over a track in time order; NaN when it is empty.
    double hzAt(double seconds) const;
    // The same, searched from `hint` (the point after the time last asked
    // for, updated): a decoder asks for times close together, over and over.
    double hzAt(double seconds, std::size_t& hint) const;
};

struct DecoderOptions {
    double sampleRate = 48000.0; // samples per second of what push() is given
    double minToneHz = 300.0; // the band the tone is searched and followed in
    double maxToneHz = 3000.0;
    double minWpm = 10.0; // the keying speeds considered
    double maxWpm = 30.0;
    // For a live display: characters come out within about a second of their
    // end, from a second, quicker reading of the audio (the tone followed from
    // the past alone, decisions made sooner); frames are read as from a
    // recording, so they come some seconds after their end. Twice the work.
    bool live = false;
    std::optional<TonePrior> tonePrior; // none: the whole band is searched
};

// One decoded character, in the order keyed.
struct DecodedCharacter {
    std::string text; // UTF-8: a letter, digit or punctuation mark, or a prosign such as "<AR>"
    double start = 0.0; // seconds from the first sample pushed: the first element's key-down
    double end = 0.0; // the last element's key-up
    float confidence = 0.0f; // 0 to 1: how sure the decoder is of this reading
    std::string alternative; // the likeliest other reading, empty when there is none
    bool wordSpaceBefore = false; // a word gap separates it from the previous character
    bool pauseBefore = false; // a pause between transmissions separates them (wordSpaceBefore is set too)
    bool inFrame = false; // part of a beacon frame (start mark or its groups)
    double toneHz = 0.0; // the tone and speed while it was keyed
    double wpm = 0.0;
    double snrDb = 0.0; // the tone over the noise at it, in 2500 Hz, from its marks alone: rough
};

// A beacon frame: the start mark and its hexadecimal groups.
struct DecodedFrame {
    std::string text; // as the main window takes it: "HI HI 4F 52 ..."
    double start = 0.0; // seconds from the first sample pushed
    double end = 0.0;
    double toneHz = 0.0;
    double wpm = 0.0;
    // One per character of text that is not a space, in order.
    std::vector<float> confidence;
    std::vector<std::string> alternatives;
    bool partial = false; // fewer groups than the beacon sends, whatever cut it; never passed off as whole
    // The tone over the noise at it, in dB in 2500 Hz, over all the frame's
    // marks (the convention of an SNR in a voice channel): within about 2 dB
    // on steady audio from -6 to +20 dB.
    double snrDb = 0.0;
};

// What the decoder hears right now, for a live display.
struct DecoderStatus {
    double time = 0.0; // seconds of audio pushed so far
    double levelDb = -120.0; // input level, dB full scale
    double toneHz = 0.0; // 0 while no tone is tracked
    double wpm = 0.0; // 0 until the speed is known
    bool locked = false; // a tone is tracked and characters come out
};

class StreamDecoder {
public:
    using CharacterHandler = std::function<void(const DecodedCharacter&)>;
    using FrameHandler = std::function<void(const DecodedFrame&)>;

    StreamDecoder(const DecoderOptions& options, CharacterHandler onCharacter, FrameHandler onFrame);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Any block size gives the same output, a block of zero samples included.
    void push(const float* samples, std::size_t count);
    // The end of the audio: whatever is still pending comes out.
    void finish();

    DecoderStatus status() const;

private:
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<State> quick_; // live only: tells the characters, while state_ reads the frames
};

} // namespace orvanedec::cw
