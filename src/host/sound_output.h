// The host's side of the sound: the run's AudioEvents through the audio renderer into 48 kHz
// samples, for a WAV file (headless) or the audio device (live).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pc/pc.h"

namespace vd::host {

constexpr int outputRate = 48'000;

// Whether this build reconstructs sound (without the renderer every sample is silence).
bool haveAudioRenderer();

struct SoundState;  // the renderer and, for a recording, the WAV file

// Renders as the run goes and writes the samples to a WAV file.
struct WavRecorder {
    std::unique_ptr<SoundState> state;

    // Null, with `error` set, when the file cannot be created.
    static std::unique_ptr<WavRecorder> open(const std::string& path, bool authenticFilter, std::string& error);
    // The same samples to `sink` instead of a file (a video's sound encoder); a false from the
    // sink is a failed write. Null, with `error` set, in a build without sound.
    using Sink = std::function<bool(const std::int16_t* samples, std::size_t count)>;
    static std::unique_ptr<WavRecorder> open(Sink sink, bool authenticFilter, std::string& error);
    ~WavRecorder();
    // Events wait here and go to the renderer together before it renders, so that its loop
    // over them runs without the emulation in between. Field by field: the PC has just stored
    // them one by one, and a load of the whole event straight after would wait for those
    // stores to reach the cache.
    void push(const pc::AudioEvent& event) {
        pc::AudioEvent& e = events[eventCount++];
        e.at = event.at;
        e.source = event.source;
        e.value = event.value;
        e.carrierCount = event.carrierCount;
        e.carrierPhase = event.carrierPhase;
        if (eventCount == events.size()) handOver();
    }
    // Every sample before virtual time `t`; events before `t` must have been pushed. A file takes
    // them in bursts: by finish(), every sample before the latest `t` is written.
    void renderTo(pc::Time t);
    // Fixes up the header; false (with `error`) when the file (or the sink) could not be written.
    bool finish(std::string& error);
    // A write to the file has failed (a full disk): the message naming it, else empty.
    std::string failure() const;

    std::array<pc::AudioEvent, 512> events;  // small enough to stay in the first-level cache
    std::size_t eventCount = 0;
    // The waiting events to the renderer.
    void handOver();
};

// Samples for the audio device: events pushed by the PC, samples taken by the device's
// callback. Not locked: the caller holds one lock around both.
struct SampleStream {
    std::unique_ptr<SoundState> state;

    explicit SampleStream(bool authenticFilter = true);
    ~SampleStream();
    void push(const pc::AudioEvent& event);
    void push(const pc::AudioEvent* events, std::size_t count);
    // Up to `count` samples, none at or after virtual time `limit`; returns how many.
    std::size_t take(pc::Time limit, std::int16_t* out, std::size_t count);
    // The virtual time of the next sample to be taken.
    pc::Time position() const;
};

}  // namespace vd::host
