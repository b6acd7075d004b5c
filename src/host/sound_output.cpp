#include "host/sound_output.h"

#include <algorithm>
#include <vector>

#if VD_HAVE_AUDIO_RENDER
#include "host/audio/audio.h"
#endif

namespace vd::host {

#if VD_HAVE_AUDIO_RENDER

bool haveAudioRenderer() { return true; }

struct SoundState {
    audio::Renderer renderer;
    audio::WavWriter wav;
    WavRecorder::Sink sink;  // instead of the file
    std::vector<std::int16_t> buffer;
    std::size_t pending = 0;  // samples in buffer not yet written to the file
    pc::Time asked = 0;         // the latest time renderTo() was given
    pc::Time renderedTo = 0;    // and the time rendered to
    bool failed = false;
    explicit SoundState(bool authentic) : renderer(authentic ? audio::Filter::authentic : audio::Filter::off) {}
};

std::unique_ptr<WavRecorder> WavRecorder::open(Sink sink, bool authenticFilter, std::string&) {
    auto recorder = std::make_unique<WavRecorder>();
    recorder->state = std::make_unique<SoundState>(authenticFilter);
    recorder->state->sink = std::move(sink);
    recorder->state->buffer.resize(4096);
    return recorder;
}
std::unique_ptr<WavRecorder> WavRecorder::open(const std::string& path, bool authenticFilter, std::string& error) {
    auto recorder = open(Sink{}, authenticFilter, error);  // no sink: the file
    if (!recorder->state->wav.open(path, outputRate, error)) return nullptr;
    recorder->state->buffer.resize(32'768);
    return recorder;
}
WavRecorder::~WavRecorder() = default;
void WavRecorder::handOver() {
    state->renderer.push(events.data(), eventCount);
    eventCount = 0;
}

namespace {

// A file's samples are rendered 40 ms of virtual time at a time rather than at every sync point
// (a millisecond apart): the renderer and the emulation then each keep the processor's caches
// longer.
constexpr pc::Time fileBurst = pc::unitsPerSecond / 25;

// The file takes the samples a buffer at a time.
void writePending(SoundState& s) {
    if (s.pending > 0 && !s.wav.write(s.buffer.data(), s.pending)) s.failed = true;
    s.pending = 0;
}

// Every sample before t to the file.
void renderFile(WavRecorder& r, SoundState& s, pc::Time t) {
    r.handOver();
    s.renderedTo = t;
    for (;;) {
        const std::size_t n = s.renderer.render(t, s.buffer.data() + s.pending, s.buffer.size() - s.pending);
        s.pending += n;
        if (s.pending == s.buffer.size()) writePending(s);
        if (n == 0) return;
    }
}

}  // namespace

void WavRecorder::renderTo(pc::Time t) {
    SoundState& s = *state;
    if (!s.sink) {
        s.asked = std::max(s.asked, t);
        if (t >= s.renderedTo + fileBurst) renderFile(*this, s, t);
        return;
    }
    handOver();
    for (;;) {
        const std::size_t n = s.renderer.render(t, s.buffer.data(), s.buffer.size());
        if (n == 0) return;
        if (!s.sink(s.buffer.data(), n)) s.failed = true;
    }
}
bool WavRecorder::finish(std::string& error) {
    if (state->sink) {
        if (state->failed) error = "the sound could not be written";
        return !state->failed;
    }
    renderFile(*this, *state, state->asked);
    writePending(*state);
    return state->wav.finish(error) && !state->failed;
}
std::string WavRecorder::failure() const { return !state->sink && state->wav.failed() ? state->wav.failure() : std::string(); }

SampleStream::SampleStream(bool authenticFilter) : state(std::make_unique<SoundState>(authenticFilter)) {}
SampleStream::~SampleStream() = default;
void SampleStream::push(const pc::AudioEvent& event) { state->renderer.push(event); }
void SampleStream::push(const pc::AudioEvent* events, std::size_t count) { state->renderer.push(events, count); }
std::size_t SampleStream::take(pc::Time limit, std::int16_t* out, std::size_t count) {
    return state->renderer.render(limit, out, count);
}
pc::Time SampleStream::position() const { return state->renderer.position(); }

#else

namespace {

// Virtual time of output sample n (exact: no drift over any run length).
pc::Time sampleTime(std::uint64_t n) {
    return (n / outputRate) * pc::unitsPerSecond + (n % outputRate) * pc::unitsPerSecond / outputRate;
}

}  // namespace

bool haveAudioRenderer() { return false; }

struct SoundState {
    std::uint64_t samples = 0;  // taken so far
};

// Without the audio renderer there is no sound to write: say so.
std::unique_ptr<WavRecorder> WavRecorder::open(const std::string& path, bool, std::string& error) {
    error = path + ": this build has no audio renderer";
    return nullptr;
}
std::unique_ptr<WavRecorder> WavRecorder::open(Sink, bool, std::string& error) {
    error = "this build has no audio renderer";
    return nullptr;
}
WavRecorder::~WavRecorder() = default;
void WavRecorder::handOver() { eventCount = 0; }
void WavRecorder::renderTo(pc::Time) {}
bool WavRecorder::finish(std::string&) { return true; }
std::string WavRecorder::failure() const { return {}; }

SampleStream::SampleStream(bool) : state(std::make_unique<SoundState>()) {}
SampleStream::~SampleStream() = default;
void SampleStream::push(const pc::AudioEvent&) {}
void SampleStream::push(const pc::AudioEvent*, std::size_t) {}
std::size_t SampleStream::take(pc::Time limit, std::int16_t* out, std::size_t count) {
    std::size_t n = 0;
    while (n < count && sampleTime(state->samples) < limit) {
        out[n++] = 0;
        ++state->samples;
    }
    return n;
}
pc::Time SampleStream::position() const { return sampleTime(state->samples); }

#endif

}  // namespace vd::host
