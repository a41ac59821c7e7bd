#include "cw/StreamDecoder.h"

namespace orvanedec::cw {

struct StreamDecoder::State {
    DecoderOptions options;
    CharacterHandler onCharacter;
    FrameHandler onFrame;
    DecoderStatus status;
    std::size_t samplesPushed = 0;
};

StreamDecoder::StreamDecoder(const DecoderOptions& options, CharacterHandler onCharacter, FrameHandler onFrame)
    : state_(std::make_unique<State>())
{
    state_->options = options;
    state_->onCharacter = std::move(onCharacter);
    state_->onFrame = std::move(onFrame);
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::push(const float*, std::size_t count)
{
    state_->samplesPushed += count;
    state_->status.time = static_cast<double>(state_->samplesPushed) / state_->options.sampleRate;
}

void StreamDecoder::finish() { }

DecoderStatus StreamDecoder::status() const
{
    return state_->status;
}

} // namespace orvanedec::cw
