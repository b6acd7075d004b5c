#include "host/live_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vd::host {


void PresentClock::pause(Clock::time_point now) {
    if (!pausedAt) pausedAt = now;
}

void PresentClock::resume(Clock::time_point now) {
    if (!pausedAt) return;
    pausedFor += now - *pausedAt;
    pausedAt.reset();
}

pc::Time PresentClock::at(Clock::time_point now) const {
    const Clock::time_point end = pausedAt ? *pausedAt : now;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end - start - pausedFor).count();
    return us <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(us));
}

PresentClock::Clock::time_point PresentClock::due(pc::Time t) const {
    return start + pausedFor + std::chrono::microseconds(static_cast<std::int64_t>(pc::microsecondsFromUnits(t)));
}

bool PresentClock::skipStall(pc::Time t, Clock::time_point now, Clock::duration longest) {
    if (pausedAt) return false;
    const Clock::duration late = now - due(t);
    if (late <= longest) return false;
    pausedFor += late;
    return true;
}

std::size_t fillAudio(SampleStream& stream, Fader& fader, pc::Time limit, std::int16_t* out, std::size_t count,
                      std::int16_t& lastSample) {
    std::size_t taken = 0;
    std::size_t i = 0;
    // At full volume the stream's samples go out as they are, in one block.
    if (!fader.paused && fader.level == Fader::fadeSamples && count > 0) {
        taken = stream.take(limit, out, count);
        if (taken > 0) lastSample = out[taken - 1];
        // The PC is late (a slow host): the level is held rather than clicked to zero.
        std::fill(out + taken, out + count, lastSample);
        return taken;
    }
    for (; i < count; ++i) {
        if (fader.paused && fader.level == 0) {
            out[i] = 0;
            continue;
        }
        std::int16_t s = lastSample;
        if (stream.take(limit, &s, 1) == 1) {
            ++taken;
            lastSample = s;
        }
        // The PC is late (a slow host): the level is held rather than clicked to zero.
        out[i] = static_cast<std::int16_t>(static_cast<int>(s) * fader.level / Fader::fadeSamples);
        if (fader.paused && fader.level > 0) --fader.level;
        if (!fader.paused && fader.level < Fader::fadeSamples) ++fader.level;
    }
    return taken;
}

namespace window {

pc::Time unitsFromDuration(Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(us));
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::int64_t wallNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The virtual time now being seen and heard, on the main thread: the wall clock, steered
// gently onto the audio clock (what the device has taken, moved on by the wall clock since it
// last took samples, less what it still holds), so that the device's uneven callbacks do not
// make the picture stutter, while over a whole run the picture cannot drift from the sound.
pc::Time presentTime(Live& live) {
    if (!live.audio) {
        std::lock_guard lock(live.pauseMutex);
        return live.wallClock.at(Clock::now());
    }
    const pc::Time heard = live.heardTime.load();
    pc::Time since = 0;
    const bool paused = live.paused.load();
    if (!paused) {
        const std::int64_t ns = wallNs() - live.heardWallNs.load();
        since = ns <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(ns / 1000));
        since = std::min(since, live.deviceLatency);
    }
    const pc::Time audioClock = heard + since > live.deviceLatency ? heard + since - live.deviceLatency : 0;
    const auto wall = static_cast<std::int64_t>(unitsFromDuration(Clock::now() - live.wallClock.start));
    const auto target = static_cast<std::int64_t>(audioClock);
    std::int64_t estimate = wall + live.clockOffset;
    const std::int64_t error = target - estimate;
    if (paused || !live.clockSteered || std::llabs(error) > static_cast<std::int64_t>(pc::unitsFromMilliseconds(60))) {
        live.clockOffset = target - wall;  // start, pause, or a gap: take the audio clock as it is
        live.clockSteered = true;
    } else {
        live.clockOffset += error / 64;
    }
    estimate = std::max(wall + live.clockOffset, live.lastPresentTime);  // never backwards
    live.lastPresentTime = estimate;
    return static_cast<pc::Time>(estimate < 0 ? 0 : estimate);
}

void handOverSound(Live& live, pc::Time now) {
    {
        std::lock_guard lock(live.soundMutex);
        live.stream.push(live.gathered.data(), live.gathered.size());
    }
    live.gathered.clear();
    live.pcTime.store(now);
}

void runPcForBlock(Live& live, std::size_t count) {
    if (live.pcRun->finished()) return;
    {
        // `lead` past the end of the block taken now: the next one is made already when the
        // device asks for it (with what the window shows held to what is heard, a PC only just
        // ahead of the block would have the window look for frames not yet made every few
        // milliseconds).
        std::lock_guard lock(live.soundMutex);
        live.runUntil = live.stream.position() + pc::unitsPerSecond * count / outputRate + live.lead;
    }
    const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    live.pcRun->resume();
    live.pcCpuSeconds += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
}

void audioCallback(void* userdata, Uint8* bytes, int length) {
    Live& live = *static_cast<Live*>(userdata);
    auto* out = reinterpret_cast<std::int16_t*>(bytes);
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    if (live.pcRun) runPcForBlock(live, count);
    {
        std::lock_guard lock(live.soundMutex);
        live.fader.paused = live.paused.load();
        const std::size_t taken = fillAudio(live.stream, live.fader, live.pcTime.load(), out, count, live.lastSample);
        if (taken < count && !live.fader.paused && !live.finished.load() && live.heardTime.load() > 0)
            live.underruns.fetch_add(1);
        live.heardTime.store(live.stream.position());
        live.heardWallNs.store(wallNs());
    }
    live.audioCpuSeconds.store(cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - std::max(live.pcCpuSeconds, 0.0));
}

void togglePause(Live& live) {
    const bool pause = !live.paused.load();
    live.paused.store(pause);
    {
        std::lock_guard lock(live.pauseMutex);
        if (pause) live.wallClock.pause(Clock::now());
        else live.wallClock.resume(Clock::now());
    }
    live.pauseChanged.notify_all();
}

// Whether an OpenGL renderer draws with a software rasteriser (no GPU, as under Xvfb): there
// SDL's own software renderer, straight to the window, costs a fraction of the time.

SDL_AudioDeviceID openAudio(Live& live) {
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = outputRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = audioBufferSamples;
        want.callback = &audioCallback;
        want.userdata = &live;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device) {
            live.deviceLatency = pc::unitsPerSecond * have.samples / outputRate;
            live.lead = std::max(audioLead, live.deviceLatency + audioLead / 2);
        }
    }
    if (!device) std::fprintf(stderr, "veldrime: no audio device (%s); running silent\n", SDL_GetError());
    live.audio = device != 0;
    return device;
}

void requestQuit(Live& live) {
    live.quit.store(true);
    live.pauseChanged.notify_all();
}

}  // namespace window
}  // namespace vd::host
