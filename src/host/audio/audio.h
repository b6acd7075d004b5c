// The host's audio: the sound devices' timed levels (pc::AudioEvent) turned into 48 kHz 16-bit
// mono, and the WAV writer for headless runs.
//
// Reconstruction is band-limited: every jump of a level (a DAC's byte, an edge of the speaker
// line) is entered as the step response of a low-pass at its exact virtual time, so nothing
// above 24 kHz folds into the output; the speaker's ultrasonic timer 2 carrier is entered as its
// mean. A sample is final half a kernel (0.5 ms) after its time: render() lags `until` by that.
// Then each device has its output stage:
// - the DACs (Sound Blaster, parallel-port DAC): level (v - 128) / 128, a coupling high-pass;
// - the PC speaker: the line's level about its carrier's mean, through a model of a small
//   speaker (high-pass: the cone does not move air below a few hundred hertz, and no DC;
//   low-pass: the cone cannot follow the short pulses), with gain.
// Filter::authentic adds the output roll-off each device had; Filter::off keeps only the
// reconstruction and a DC blocker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/output_file.h"
#include "pc/clock.h"
#include "pc/sound_devices.h"

namespace vd::host::audio {

constexpr int outputRate = 48'000;
// How far the rendered samples stay behind the time given to render(), in samples.
constexpr int renderLatency = 26;

enum class Filter : std::uint8_t { authentic, off };
// "authentic" or "off"; nothing for anything else.
std::optional<Filter> parseFilter(std::string_view name);

// Virtual time at which output sample n begins (exact for any run length).
pc::Time sampleTime(std::uint64_t n);
// How many samples begin before virtual time t: the least n with sampleTime(n) >= t.
std::uint64_t samplesBefore(pc::Time t);

struct RendererState;

// Not thread-safe: the caller serialises push and render.
class Renderer {
public:
    explicit Renderer(Filter filter = Filter::authentic);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Events in the order the PC reports them (non-decreasing time).
    void push(const pc::AudioEvent& event);
    // The same for `count` events at once (a tighter loop).
    void push(const pc::AudioEvent* events, std::size_t count);
    // Renders up to `max` samples, none beginning at or after `until`, into `out`; returns how
    // many. Events before `until` must have been pushed.
    std::size_t render(pc::Time until, std::int16_t* out, std::size_t max);
    // The number and the virtual time of the next sample to be rendered.
    std::uint64_t samplesRendered() const;
    pc::Time position() const;

private:
    std::unique_ptr<RendererState> state_;
};

// A 16-bit PCM mono WAV file written as it goes (under a temporary name, or to standard output
// for "-"); finish() fixes up the header's sizes where the file can be rewritten, and gives it
// its name.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool open(const std::string& path, int rate, std::string& error);
    bool write(const std::int16_t* samples, std::size_t count);
    bool finish(std::string& error);
    // A write has failed; failure() says which file and why.
    bool failed() const { return failed_; }
    std::string failure() const;

private:
    void fail();
    OutputFile out_;
    std::uint64_t samples_ = 0;
    int rate_ = outputRate;
    bool failed_ = false;
    int error_ = 0;  // errno of the first failed write
    std::string path_;
};

}  // namespace vd::host::audio
