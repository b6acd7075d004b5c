#include "host/sound_output.h"

namespace vd::host {
namespace {

// Virtual time of output sample n (exact: no drift over any run length).
pc::Time sampleTime(std::uint64_t n) {
    return (n / outputRate) * pc::unitsPerSecond + (n % outputRate) * pc::unitsPerSecond / outputRate;
}

}  // namespace

struct SoundState {
    std::uint64_t samples = 0;  // taken so far
};

// Until the audio renderer is part of the build there is no sound to write: say so.
std::unique_ptr<WavRecorder> WavRecorder::open(const std::string& path, std::string& error) {
    error = path + ": this build has no audio renderer";
    return nullptr;
}
WavRecorder::~WavRecorder() = default;
void WavRecorder::push(const pc::AudioEvent&) {}
void WavRecorder::renderTo(pc::Time) {}
bool WavRecorder::finish(std::string&) { return true; }

SampleStream::SampleStream() : state(std::make_unique<SoundState>()) {}
SampleStream::~SampleStream() = default;
void SampleStream::push(const pc::AudioEvent&) {}
std::size_t SampleStream::take(pc::Time limit, std::int16_t* out, std::size_t count) {
    std::size_t n = 0;
    while (n < count && sampleTime(state->samples) < limit) {
        out[n++] = 0;
        ++state->samples;
    }
    return n;
}
pc::Time SampleStream::position() const { return sampleTime(state->samples); }

}  // namespace vd::host
