#include "host/live.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <time.h>

#include "host/director.h"
#include "host/frame_image.h"
#include "host/trace_lines.h"
#include "pc/bios.h"
#include "pc/textfont.h"

namespace vd::host {

// ----- the pieces ----------------------------------------------------------------------------

std::optional<std::size_t> chooseFrame(std::span<const HeldFrame> frames, pc::Time now, bool finished,
                                       std::optional<std::uint64_t> shown) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const HeldFrame& f = frames[i];
        if (!f.valid || (!finished && f.time > now)) continue;
        if (!best || f.number > frames[*best].number) best = i;
    }
    if (best && shown && frames[*best].number <= *shown) return std::nullopt;
    return best;
}

Rect pictureRect(Scale scale, int ow, int oh, int frameWidth, int frameHeight) {
    if (scale == Scale::stretch || ow <= 0 || oh <= 0) return {0, 0, ow, oh};
    if (scale == Scale::integer && frameWidth > 0 && frameHeight > 0) {
        int bw = 0, bh = 0;
        aspectSize(frameWidth, frameHeight, bw, bh);
        const int k = std::min(ow / bw, oh / bh);
        if (k >= 1) return {(ow - k * bw) / 2, (oh - k * bh) / 2, k * bw, k * bh};
        // Smaller than the base size: fit instead.
    }
    Rect r{0, 0, ow, oh};
    if (ow * 3 > oh * 4) {
        r.w = oh * 4 / 3;
        r.x = (ow - r.w) / 2;
    } else {
        r.h = ow * 3 / 4;
        r.y = (oh - r.h) / 2;
    }
    return r;
}

bool PixelScaler::setSize(int sw, int sh, int w, int h) {
    columns.clear();
    rows.clear();
    sourceWidth = sourceHeight = width = height = 0;
    constexpr int largest = 1 << 15;
    if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0 || sw > largest || sh > largest || w > largest || h > largest)
        return false;
    // Each output pixel takes the source pixel under its centre.
    const auto map = [](std::vector<std::uint16_t>& to, int source, int output) {
        to.resize(static_cast<std::size_t>(output));
        for (int i = 0; i < output; ++i)
            to[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>((2 * static_cast<std::int64_t>(i) + 1) * source / (2 * static_cast<std::int64_t>(output)));
    };
    map(columns, sw, w);
    map(rows, sh, h);
    sourceWidth = sw;
    sourceHeight = sh;
    width = w;
    height = h;
    return true;
}

void PixelScaler::outputRows(int from, int to, int& first, int& last) const {
    const auto at = [this](int source) {
        if (source <= 0) return 0;
        return static_cast<int>(std::lower_bound(rows.begin(), rows.end(), static_cast<std::uint16_t>(std::min(source, sourceHeight))) -
                                rows.begin());
    };
    first = at(from);
    last = std::max(first, at(to));
}

void PixelScaler::draw(const std::uint8_t* pixels, const std::uint32_t* colours, std::uint32_t* out, std::size_t pitch,
                       int from, int to) const {
    int first = 0, last = 0;
    outputRows(from, to, first, last);
    const std::uint16_t* map = columns.data();
    const auto w = static_cast<std::size_t>(width);
    for (int y = first; y < last; ++y) {
        std::uint32_t* o = out + static_cast<std::size_t>(y) * pitch;
        if (y > first && rows[static_cast<std::size_t>(y)] == rows[static_cast<std::size_t>(y) - 1]) {
            std::memcpy(o, o - pitch, w * sizeof *o);
            continue;
        }
        const std::uint8_t* s = pixels + static_cast<std::size_t>(rows[static_cast<std::size_t>(y)]) * static_cast<std::size_t>(sourceWidth);
        for (std::size_t x = 0; x < w; ++x) o[x] = colours[s[map[x]] & 15];
    }
}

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
    for (std::size_t i = 0; i < count; ++i) {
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

namespace {

using Clock = std::chrono::steady_clock;

// How far the PC may run ahead of what is being heard: enough to ride out a late wake-up of its
// thread, little enough that a key press is answered without a felt delay.
constexpr pc::Time audioLead = pc::unitsFromMilliseconds(40);
constexpr int audioBufferSamples = 1024;  // about 21 ms at 48 kHz
constexpr std::size_t frameSlots = 8;     // more than the frames that fit in audioLead

// A frame as the adapter scanned it: indices and the palette they stand for.
struct FrameSlot {
    std::vector<std::uint8_t> pixels;
    std::array<std::uint32_t, 16> rgb{};
    int width = 0;
    int height = 0;
    HeldFrame held;
};

// What the F1 overlay shows, gathered on the PC thread.
struct OverlayInfo {
    std::string section = "-";
    int order = -1, pattern = -1, row = -1;
    double load = 0;  // share of virtual time in interrupt handlers over the last second
    pc::Time now = 0;
};

struct Live {
    const LiveOptions& options;
    pc::Pc& pc;

    // Frames, newest in the slot before nextSlot.
    std::mutex frameMutex;
    std::array<FrameSlot, frameSlots> slots;
    std::size_t nextSlot = 0;
    std::vector<std::uint8_t> copying;  // PC thread only

    // Keys from the window, drained by the PC thread.
    std::mutex keyMutex;
    std::vector<std::uint8_t> keyQueue;
    std::atomic<bool> keysWaiting{false};

    // Sound. Events are gathered on the PC thread and handed over at each sync.
    bool audio = false;
    pc::Time deviceLatency = 0;
    std::mutex soundMutex;
    std::condition_variable soundMoved;
    SampleStream stream;
    std::vector<pc::AudioEvent> gathered;  // PC thread only
    std::atomic<pc::Time> pcTime{0};       // the PC has handed over every event before this
    std::atomic<pc::Time> heardTime{0};    // the next sample the device will get
    std::atomic<std::int64_t> heardWallNs{0};  // when the device last took samples
    Fader fader;                           // audio thread, under soundMutex
    std::int64_t clockOffset = 0;          // main thread: presentation clock minus wall clock
    bool clockSteered = false;
    std::int64_t lastPresentTime = 0;
    std::int16_t lastSample = 0;           // audio thread only
    std::atomic<std::uint64_t> underruns{0};

    PresentClock wallClock;  // without audio; under pauseMutex
    std::mutex pauseMutex;
    std::condition_variable pauseChanged;
    std::atomic<bool> paused{false};

    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    bool stoppedByHost = false;  // PC thread
    int exitCode = 0;
    bool programEnded = false;
    EndScreen screen;
    std::string error;

    Director director;

    std::mutex overlayMutex;
    OverlayInfo overlay;
    pc::Time loadSince = 0, loadHandlerSince = 0;  // PC thread

    Live(const LiveOptions& o, pc::Pc& p)
        : options(o), pc(p), stream(o.authenticFilter), director({o.keys, o.skipTo, {}, /*scriptedKeysOnly=*/false}) {}
};

pc::Time unitsFromDuration(Clock::duration d) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
    return us <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(us));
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

// ----- PC thread -----------------------------------------------------------------------------

bool wantFrame(void*, std::uint64_t) { return true; }

void frameHook(void* context, const pc::Frame& frame) {
    Live& live = *static_cast<Live*>(context);
    live.copying.assign(frame.pixels.begin(), frame.pixels.end());
    std::lock_guard lock(live.frameMutex);
    FrameSlot& slot = live.slots[live.nextSlot];
    slot.pixels.swap(live.copying);
    slot.rgb = frame.rgb;
    slot.width = frame.width;
    slot.height = frame.height;
    slot.held = {frame.number, frame.time, true};
    live.nextSlot = (live.nextSlot + 1) % frameSlots;
}

void handOverSound(Live& live, pc::Time now) {
    {
        std::lock_guard lock(live.soundMutex);
        for (const pc::AudioEvent& e : live.gathered) live.stream.push(e);
    }
    live.gathered.clear();
    live.pcTime.store(now);
}

[[noreturn]] void stopRun(Live& live) {
    live.stoppedByHost = true;
    throw pc::RunStopped{0, "window closed"};
}

void updateOverlay(Live& live, pc::Pc& pc) {
    const pc::Time window = pc::unitsPerSecond;
    if (pc.now - live.loadSince < window) return;
    const double load = static_cast<double>(pc.handlerTime - live.loadHandlerSince) / static_cast<double>(pc.now - live.loadSince);
    live.loadSince = pc.now;
    live.loadHandlerSince = pc.handlerTime;
    std::lock_guard lock(live.overlayMutex);
    live.overlay.load = load;
    live.overlay.now = pc.now;
}

// Keys from the window to the keyboard controller, due at once.
void takeKeys(Live& live, pc::Pc& pc) {
    std::lock_guard lock(live.keyMutex);
    for (const std::uint8_t code : live.keyQueue) pc::queueKey(pc, pc.now, code);
    live.keyQueue.clear();
    live.keysWaiting.store(false);
}

void syncHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    if (live.quit.load()) stopRun(live);
    takeKeys(live, pc);
    atSync(live.director, pc);
    updateOverlay(live, pc);
    if (live.audio) {
        handOverSound(live, pc.now);
        std::unique_lock lock(live.soundMutex);
        // A key from the window ends the wait: it reaches the program now, not a buffer later.
        while (!live.quit.load() && !live.keysWaiting.load() && pc.now > live.heardTime.load() + audioLead)
            live.soundMoved.wait_for(lock, std::chrono::milliseconds(20));
    } else {
        std::unique_lock lock(live.pauseMutex);
        for (;;) {
            if (live.quit.load() || live.keysWaiting.load()) break;
            if (live.wallClock.pausedAt) {
                live.pauseChanged.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            live.wallClock.skipStall(pc.now, Clock::now());
            const Clock::time_point due = live.wallClock.due(pc.now);
            if (due <= Clock::now() + std::chrono::milliseconds(1)) break;
            live.pauseChanged.wait_until(lock, due);
        }
    }
    if (live.quit.load()) stopRun(live);
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Live& live = *static_cast<Live*>(context);
    if (const auto* section = std::get_if<pc::SectionEvent>(&event); section && section->phase == "enter") {
        std::lock_guard lock(live.overlayMutex);
        live.overlay.section = section->name;
    } else if (const auto* row = std::get_if<pc::RowEvent>(&event)) {
        std::lock_guard lock(live.overlayMutex);
        live.overlay.order = row->at.order;
        live.overlay.pattern = row->at.pattern;
        live.overlay.row = row->at.row;
    }
    atEvent(live.director, live.pc, event);
}

void waitingHook(void* context, pc::Pc& pc) {
    Live& live = *static_cast<Live*>(context);
    atWaiting(live.director, pc);  // and then the keyboard's keys
}

void audioHook(void* context, const pc::AudioEvent& event) { static_cast<Live*>(context)->gathered.push_back(event); }

// What DOS does when the program has returned: the prompt at the cursor, then it waits for the
// next command. A key (or the window closing) ends the session.
void dosPrompt(pc::Pc& pc, void*) {
    pc::biosDataWrite16(pc, pc::bda::keyboardHead, pc::biosDataRead16(pc, pc::bda::keyboardTail));
    if (pc::biosDataRead8(pc, pc::bda::cursorPosition) != 0) {
        pc::bios::teletype(pc, '\r');
        pc::bios::teletype(pc, '\n');
    }
    for (const char c : std::string_view("C:\\>")) pc::bios::teletype(pc, static_cast<std::uint8_t>(c));
    pc::bios::readKey(pc);
}

void runPc(Live& live, Program program) {
    try {
        powerOn(live.director, live.pc);
        live.exitCode = pc::runProgram(live.pc, program.entry, program.context);
        live.programEnded = !live.stoppedByHost;
        if (live.programEnded) live.screen = captureEndScreen(live.pc);
        if (live.programEnded && live.options.promptAtEnd) pc::runProgram(live.pc, &dosPrompt, nullptr);
    } catch (const pc::RunError& e) {
        live.exitCode = e.code;
        live.error = e.what();
    } catch (const std::exception& e) {
        live.exitCode = 1;
        live.error = e.what();
    }
    live.finished.store(true);
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

// ----- audio thread --------------------------------------------------------------------------

void audioCallback(void* userdata, Uint8* bytes, int length) {
    Live& live = *static_cast<Live*>(userdata);
    auto* out = reinterpret_cast<std::int16_t*>(bytes);
    const std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
    {
        std::lock_guard lock(live.soundMutex);
        live.fader.paused = live.paused.load();
        const std::size_t taken = fillAudio(live.stream, live.fader, live.pcTime.load(), out, count, live.lastSample);
        if (taken < count && !live.fader.paused && !live.finished.load() && live.heardTime.load() > 0)
            live.underruns.fetch_add(1);
        live.heardTime.store(live.stream.position());
        live.heardWallNs.store(wallNs());
    }
    live.soundMoved.notify_all();
}

// ----- main thread ---------------------------------------------------------------------------

struct Screen {
    SDL_Window* window = nullptr;
    // Either a renderer (a GPU's) with textures, or none: the picture is then drawn straight into
    // the window's surface by our own scaler.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // the frame at its own size, scaled by whole pixels...
    SDL_Texture* sharp = nullptr;    // ...into this, which is smoothed to the window's size
    SDL_Texture* overlay = nullptr;
    int sharpWidth = 0, sharpHeight = 0, overlayWidth = 0, overlayHeight = 0;
    std::vector<std::uint32_t> argb;  // the frame for the picture texture

    // Drawing straight to the window.
    SDL_Surface* surface = nullptr;  // the window's, as last drawn
    int surfaceWidth = 0, surfaceHeight = 0;
    SDL_Surface* staging = nullptr;  // 32-bit pixels, where the window's are not
    PixelScaler scaler;
    bool surfaceDrawn = false;  // the surface holds the shown frame and its borders
    std::vector<std::uint32_t> overlayPixels;  // ARGB, overlayWidth x overlayHeight

    // The frame on screen: its indices, for redrawing, for screenshots, and to find what changed.
    std::optional<std::uint64_t> shown;
    std::vector<std::uint8_t> shownPixels;
    std::array<std::uint32_t, 16> shownRgb{};
    int width = 0, height = 0;
    std::vector<std::uint8_t> changedRows;  // of the frame just taken: 1 where it differs from the last
    bool showOverlay = false;
    std::uint64_t presented = 0;  // frames presented, for the overlay's rate
    std::uint64_t distinct = 0, skipped = 0;  // emulated frames shown and passed over
    std::optional<Clock::time_point> firstPicture;
    double frameRate = 0;
    Clock::time_point rateSince = Clock::now();
    std::uint64_t presentedSince = 0;

    ~Screen() {
        for (SDL_Texture* t : {overlay, sharp, picture})
            if (t) SDL_DestroyTexture(t);
        if (staging) SDL_FreeSurface(staging);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

enum class Taken : std::uint8_t { none, same, changed };

// Takes the frame whose time has come: `changed` when it differs from the one on screen
// (changedRows says where); one equal to it counts as shown and needs no drawing.
Taken takeFrame(Live& live, Screen& screen, pc::Time now) {
    std::lock_guard lock(live.frameMutex);
    std::array<HeldFrame, frameSlots> held;
    for (std::size_t i = 0; i < frameSlots; ++i) held[i] = live.slots[i].held;
    const auto chosen = chooseFrame(held, now, live.finished.load(), screen.shown);
    if (!chosen) return Taken::none;
    FrameSlot& best = live.slots[*chosen];
    const auto h = static_cast<std::size_t>(std::max(best.height, 0));
    const auto w = static_cast<std::size_t>(std::max(best.width, 0));
    const bool comparable = screen.shown && best.width == screen.width && best.height == screen.height &&
                            best.rgb == screen.shownRgb && best.pixels.size() == screen.shownPixels.size() &&
                            best.pixels.size() == w * h;
    screen.changedRows.assign(h, 1);
    bool changed = !comparable;
    if (comparable) {
        for (std::size_t y = 0; y < h; ++y) {
            screen.changedRows[y] = std::memcmp(&best.pixels[y * w], &screen.shownPixels[y * w], w) != 0;
            changed = changed || screen.changedRows[y];
        }
    }
    if (screen.shown) screen.skipped += best.held.number - *screen.shown - 1;
    ++screen.distinct;
    screen.shown = best.held.number;
    // The slot's buffer is the shown frame's now, and the old one goes back to the slot.
    screen.shownPixels.swap(best.pixels);
    best.held.valid = false;
    screen.shownRgb = best.rgb;
    screen.width = best.width;
    screen.height = best.height;
    if (screen.shownPixels.size() != w * h) screen.shownPixels.resize(w * h);  // never read past it
    return changed ? Taken::changed : Taken::same;
}

// How long until the next frame after the one on screen falls due at the presentation clock's
// `now`; a short while when the PC has not made it yet.
Clock::duration untilNextFrame(Live& live, const Screen& screen, pc::Time now) {
    std::optional<pc::Time> next;
    {
        std::lock_guard lock(live.frameMutex);
        for (const FrameSlot& slot : live.slots)
            if (slot.held.valid && (!screen.shown || slot.held.number > *screen.shown) && (!next || slot.held.time < *next))
                next = slot.held.time;
    }
    if (!next) return std::chrono::milliseconds(4);
    if (*next <= now) return Clock::duration::zero();
    const auto us = static_cast<std::int64_t>(pc::microsecondsFromUnits(*next - now));
    return std::chrono::microseconds(std::min<std::int64_t>(us, 20'000));
}

// The overlay's lines in the VGA's 8x16 character set on a dark translucent panel, as ARGB.
void buildOverlay(Screen& screen, const std::vector<std::string>& lines) {
    std::size_t columns = 0;
    for (const std::string& l : lines) columns = std::max(columns, l.size());
    const int w = static_cast<int>(columns) * 8 + 16, h = static_cast<int>(lines.size()) * 16 + 12;
    screen.overlayPixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xC0000000u);
    for (std::size_t row = 0; row < lines.size(); ++row)
        for (std::size_t col = 0; col < lines[row].size(); ++col) {
            const auto& glyph = pc::textFont16[static_cast<std::uint8_t>(lines[row][col])];
            for (std::size_t gy = 0; gy < 16; ++gy)
                for (std::size_t gx = 0; gx < 8; ++gx)
                    if (glyph[gy] & (0x80 >> gx))
                        screen.overlayPixels[(6 + row * 16 + gy) * static_cast<std::size_t>(w) + 8 + col * 8 + gx] = 0xFFFFFF55u;
        }
    if (!screen.renderer) {
        screen.overlayWidth = w;
        screen.overlayHeight = h;
        return;
    }
    if (!screen.overlay || w != screen.overlayWidth || h != screen.overlayHeight) {
        if (screen.overlay) SDL_DestroyTexture(screen.overlay);
        screen.overlay = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!screen.overlay) return;
        SDL_SetTextureBlendMode(screen.overlay, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(screen.overlay, SDL_ScaleModeNearest);
        screen.overlayWidth = w;
        screen.overlayHeight = h;
    }
    SDL_UpdateTexture(screen.overlay, nullptr, screen.overlayPixels.data(), w * 4);
}

// The overlay's size factor in an output this wide.
int overlayZoom(int outputWidth) { return outputWidth >= 1280 ? 2 : 1; }

// ----- through a renderer (a GPU) ------------------------------------------------------------

void uploadFrame(Screen& screen) {
    if (!screen.picture) {
        screen.picture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           screen.width, screen.height);
        if (!screen.picture) return;
        SDL_SetTextureScaleMode(screen.picture, SDL_ScaleModeNearest);
    }
    int tw = 0, th = 0;
    SDL_QueryTexture(screen.picture, nullptr, nullptr, &tw, &th);
    if (tw != screen.width || th != screen.height) {
        SDL_DestroyTexture(screen.picture);
        screen.picture = nullptr;
        uploadFrame(screen);
        return;
    }
    screen.argb.resize(screen.shownPixels.size());
    for (std::size_t i = 0; i < screen.shownPixels.size(); ++i)
        screen.argb[i] = 0xFF000000u | screen.shownRgb[screen.shownPixels[i] & 15];
    SDL_UpdateTexture(screen.picture, nullptr, screen.argb.data(), screen.width * 4);
}

void presentRendered(Screen& screen, Scale scale) {
    SDL_SetRenderTarget(screen.renderer, nullptr);
    SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
    SDL_RenderClear(screen.renderer);
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(screen.renderer, &ow, &oh);
    if (screen.shown && screen.picture && ow > 0 && oh > 0) {
        const Rect r = pictureRect(scale, ow, oh, screen.width, screen.height);
        const SDL_Rect dest{r.x, r.y, r.w, r.h};
        // Sharp scaling: whole-pixel enlargement as far as it fits, then a smooth stretch by less
        // than one pixel's worth, so that 350 lines on a 480-line picture keep even line widths
        // and edges are at most one output pixel soft.
        const int kx = std::clamp(dest.w / screen.width, 1, 8);
        const int ky = std::clamp(dest.h / screen.height, 1, 8);
        const int sw = screen.width * kx, sh = screen.height * ky;
        const bool exact = sw == dest.w && sh == dest.h;
        if (!exact && SDL_RenderTargetSupported(screen.renderer) &&
            (!screen.sharp || sw != screen.sharpWidth || sh != screen.sharpHeight)) {
            if (screen.sharp) SDL_DestroyTexture(screen.sharp);
            screen.sharp = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
            if (screen.sharp) SDL_SetTextureScaleMode(screen.sharp, SDL_ScaleModeLinear);
            screen.sharpWidth = sw;
            screen.sharpHeight = sh;
        }
        if (!exact && screen.sharp && SDL_SetRenderTarget(screen.renderer, screen.sharp) == 0) {
            SDL_RenderCopy(screen.renderer, screen.picture, nullptr, nullptr);
            SDL_SetRenderTarget(screen.renderer, nullptr);
            SDL_RenderCopy(screen.renderer, screen.sharp, nullptr, &dest);
        } else {
            SDL_RenderCopy(screen.renderer, screen.picture, nullptr, &dest);
        }
    }
    if (screen.showOverlay && screen.overlay) {
        const int k = overlayZoom(ow);
        const SDL_Rect dest{8, 8, screen.overlayWidth * k, screen.overlayHeight * k};
        SDL_RenderCopy(screen.renderer, screen.overlay, nullptr, &dest);
    }
    SDL_RenderPresent(screen.renderer);
}

// ----- straight to the window ----------------------------------------------------------------

// Whether 32-bit pixels of this format can be written and darkened byte by byte.
bool drawableFormat(const SDL_PixelFormat* f) {
    return f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
}

// The overlay onto the picture: its panel darkens what is under it (the border under it is black).
void blendOverlay(Screen& screen, SDL_Surface* target, const Rect& picture) {
    const int k = overlayZoom(target->w);
    const std::uint32_t text = SDL_MapRGB(target->format, 0xFF, 0xFF, 0x55);
    const auto pitch = static_cast<std::size_t>(target->pitch) / 4;
    auto* pixels = static_cast<std::uint32_t*>(target->pixels);
    const int w = std::min(screen.overlayWidth * k, target->w - 8), h = std::min(screen.overlayHeight * k, target->h - 8);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* o = pixels + static_cast<std::size_t>(8 + y) * pitch + 8;
        const std::uint32_t* src = &screen.overlayPixels[static_cast<std::size_t>(y / k) * static_cast<std::size_t>(screen.overlayWidth)];
        const bool pictureRow = 8 + y >= picture.y && 8 + y < picture.y + picture.h;
        for (int x = 0; x < w; ++x) {
            if (src[x / k] >> 24 == 0xFF) {
                o[x] = text;
                continue;
            }
            const bool onPicture = pictureRow && 8 + x >= picture.x && 8 + x < picture.x + picture.w;
            o[x] = onPicture ? (o[x] >> 2) & 0x3F3F3F3Fu : 0;  // a quarter of the light comes through
        }
    }
}

// Draws what changed of the shown frame into the window's surface and sends those rows to the
// window; `full` redraws everything, borders too (a new or resized surface, the overlay).
void presentDirect(Screen& screen, Scale scale, bool full) {
    SDL_Surface* ws = SDL_GetWindowSurface(screen.window);
    if (!ws || ws->w <= 0 || ws->h <= 0) return;
    if (ws != screen.surface || ws->w != screen.surfaceWidth || ws->h != screen.surfaceHeight) {
        screen.surface = ws;
        screen.surfaceWidth = ws->w;
        screen.surfaceHeight = ws->h;
        if (screen.staging) SDL_FreeSurface(screen.staging);
        screen.staging = nullptr;
        if (!drawableFormat(ws->format)) {
            screen.staging = SDL_CreateRGBSurfaceWithFormat(0, ws->w, ws->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (!screen.staging) return;
        }
        screen.surfaceDrawn = false;
    }
    SDL_Surface* target = screen.staging ? screen.staging : ws;
    const bool haveFrame = screen.shown && screen.width > 0 && screen.height > 0;
    Rect r{};
    if (haveFrame) {
        r = pictureRect(scale, ws->w, ws->h, screen.width, screen.height);
        if (screen.scaler.sourceWidth != screen.width || screen.scaler.sourceHeight != screen.height ||
            screen.scaler.width != r.w || screen.scaler.height != r.h) {
            screen.scaler.setSize(screen.width, screen.height, r.w, r.h);
            screen.surfaceDrawn = false;
        }
    }
    full = full || !screen.surfaceDrawn || screen.showOverlay;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    if (full) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    std::vector<SDL_Rect> rects;
    if (haveFrame && screen.scaler.width > 0) {
        std::array<std::uint32_t, 16> colours{};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint32_t c = screen.shownRgb[i];
            colours[i] = SDL_MapRGB(target->format, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c));
        }
        const auto pitch = static_cast<std::size_t>(target->pitch) / 4;
        std::uint32_t* origin = static_cast<std::uint32_t*>(target->pixels) + static_cast<std::size_t>(r.y) * pitch +
                                static_cast<std::size_t>(r.x);
        // Runs of changed source rows, each drawn and sent as one rectangle.
        const int rowsOf = screen.height;
        for (int from = 0; from < rowsOf;) {
            if (!full && !screen.changedRows[static_cast<std::size_t>(from)]) {
                ++from;
                continue;
            }
            int to = from + 1;
            while (to < rowsOf && (full || screen.changedRows[static_cast<std::size_t>(to)])) ++to;
            screen.scaler.draw(screen.shownPixels.data(), colours.data(), origin, pitch, from, to);
            int first = 0, last = 0;
            screen.scaler.outputRows(from, to, first, last);
            if (last > first) rects.push_back({r.x, r.y + first, r.w, last - first});
            from = to;
        }
    }
    if (screen.showOverlay && !screen.overlayPixels.empty()) blendOverlay(screen, target, r);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    screen.surfaceDrawn = haveFrame;
    if (full) {
        if (screen.staging) SDL_BlitSurface(screen.staging, nullptr, ws, nullptr);
        SDL_UpdateWindowSurface(screen.window);
    } else if (!rects.empty()) {
        if (screen.staging)
            for (SDL_Rect& rect : rects) {
                SDL_Rect to = rect;
                SDL_BlitSurface(screen.staging, &rect, ws, &to);
            }
        SDL_UpdateWindowSurfaceRects(screen.window, rects.data(), static_cast<int>(rects.size()));
    }
}

void present(Screen& screen, Scale scale, bool full) {
    if (screen.renderer) presentRendered(screen, scale);
    else presentDirect(screen, scale, full);
    ++screen.presented;
    if (screen.shown && !screen.firstPicture) screen.firstPicture = Clock::now();
}

std::vector<std::string> overlayLines(Live& live, Screen& screen) {
    OverlayInfo info;
    {
        std::lock_guard lock(live.overlayMutex);
        info = live.overlay;
    }
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - screen.rateSince).count();
    if (elapsed >= 1.0) {
        screen.frameRate = static_cast<double>(screen.presented - screen.presentedSince) / elapsed;
        screen.presentedSince = screen.presented;
        screen.rateSince = now;
    }
    char text[4][96];
    std::snprintf(text[0], sizeof text[0], "section  %s%s", info.section.c_str(), live.paused.load() ? "  (paused)" : "");
    if (info.order >= 0)
        std::snprintf(text[1], sizeof text[1], "music    order %d  pattern %d  row %d  (pos:%02X%02X)", info.order,
                      info.pattern, info.row, info.pattern & 0xFF, info.row & 0xFF);
    else
        std::snprintf(text[1], sizeof text[1], "music    -");
    std::snprintf(text[2], sizeof text[2], "CPU      %.0f%% in interrupts  (%s, %s)", info.load * 100,
                  std::string(live.pc.cpu->name).c_str(), std::string(live.pc.adapter->name).c_str());
    std::snprintf(text[3], sizeof text[3], "display  %.1f frames/s of %u Hz", screen.frameRate, live.pc.adapter->refreshHz);
    return {text[0], text[1], text[2], text[3]};
}

void screenshot(const Live& live, const Screen& screen) {
    if (!screen.shown || screen.shownPixels.empty()) return;
    RgbImage raw;
    raw.width = screen.width;
    raw.height = screen.height;
    raw.rgb.reserve(screen.shownPixels.size() * 3);
    for (const std::uint8_t index : screen.shownPixels) {
        const std::uint32_t c = screen.shownRgb[index & 15];
        raw.rgb.push_back(static_cast<std::uint8_t>(c >> 16));
        raw.rgb.push_back(static_cast<std::uint8_t>(c >> 8));
        raw.rgb.push_back(static_cast<std::uint8_t>(c));
    }
    std::error_code ec;
    std::filesystem::create_directories(live.options.capturesDir, ec);
    char name[64];
    std::snprintf(name, sizeof name, "veldrime-%06llu", static_cast<unsigned long long>(*screen.shown));
    const std::string base = (std::filesystem::path(live.options.capturesDir) / name).string();
    std::string error;
    if (!writePng(base + ".png", stretchToAspect(raw), error)) {
        std::fprintf(stderr, "veldrime: screenshot: %s\n", error.c_str());
        return;
    }
    std::printf("screenshot: %s.png\n", base.c_str());
    if (live.options.rawScreenshots) {
        if (writePng(base + "-raw.png", raw, error)) std::printf("screenshot: %s-raw.png\n", base.c_str());
        else std::fprintf(stderr, "veldrime: screenshot: %s\n", error.c_str());
    }
    std::fflush(stdout);
}

void queueFromWindow(Live& live, std::uint8_t code) {
    {
        std::lock_guard lock(live.keyMutex);
        live.keyQueue.push_back(code);
        live.keysWaiting.store(true);
    }
    // Wake the PC thread if it is holding back for the audio or the wall clock.
    { std::lock_guard lock(live.soundMutex); }
    live.soundMoved.notify_all();
    { std::lock_guard lock(live.pauseMutex); }
    live.pauseChanged.notify_all();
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
bool softwareRasteriser(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    constexpr unsigned glRenderer = 0x1F01;
    const auto* name = reinterpret_cast<const char*>(getString(glRenderer));
    if (!name) return false;
    for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, soft)) return true;
    return false;
}

// SDL's video drivers that show nothing: its fallback where there is no window system
// (offscreen), and the one tests ask for (dummy).
bool showsNothing(const char* video) { return !std::strcmp(video, "dummy") || !std::strcmp(video, "offscreen"); }

// Whether there may be a GPU to draw with: a device node of one, or a renderer asked for by name.
bool mayHaveGpu() {
    if (const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER); hint && *hint) return std::strcmp(hint, "software") != 0;
    const char* video = SDL_GetCurrentVideoDriver();
    if (!video || showsNothing(video)) return false;
    std::error_code ec;
    for (const char* node : {"/dev/dri", "/dev/nvidiactl"})
        if (std::filesystem::exists(node, ec)) return true;
    return false;
}

// A window on a driver that shows nothing is seen by nobody: such a driver counts as a display
// only when asked for by name (SDL_VIDEODRIVER=dummy, as the tests do).
bool windowSystem() {
    const char* video = SDL_GetCurrentVideoDriver();
    if (!video || !showsNothing(video)) return true;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return asked && *asked;
}

LiveResult noDisplay(const char* what) {
    LiveResult r;
    r.exitCode = 2;
    r.noDisplay = true;
    r.noDisplayReason = std::string(what) + ": " + SDL_GetError();
    return r;
}

}  // namespace

int pcScanCode(int sdl) {
    // Set 1 make codes of the AT keyboard; the cursor keys send the numeric keypad's codes, as
    // the BIOS reports them.
    if (sdl >= SDL_SCANCODE_A && sdl <= SDL_SCANCODE_Z) {
        static constexpr std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        return letters[sdl - SDL_SCANCODE_A];
    }
    if (sdl >= SDL_SCANCODE_1 && sdl <= SDL_SCANCODE_0) return 0x02 + (sdl - SDL_SCANCODE_1);
    if (sdl >= SDL_SCANCODE_F1 && sdl <= SDL_SCANCODE_F10) return 0x3B + (sdl - SDL_SCANCODE_F1);
    switch (sdl) {
        case SDL_SCANCODE_ESCAPE: return 0x01;
        case SDL_SCANCODE_MINUS: return 0x0C;
        case SDL_SCANCODE_EQUALS: return 0x0D;
        case SDL_SCANCODE_BACKSPACE: return 0x0E;
        case SDL_SCANCODE_TAB: return 0x0F;
        case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x1C;
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL: return 0x1D;
        case SDL_SCANCODE_SEMICOLON: return 0x27;
        case SDL_SCANCODE_APOSTROPHE: return 0x28;
        case SDL_SCANCODE_GRAVE: return 0x29;
        case SDL_SCANCODE_LSHIFT: return 0x2A;
        case SDL_SCANCODE_BACKSLASH: return 0x2B;
        case SDL_SCANCODE_COMMA: return 0x33;
        case SDL_SCANCODE_PERIOD: return 0x34;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE: return 0x35;
        case SDL_SCANCODE_RSHIFT: return 0x36;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT: return 0x38;
        case SDL_SCANCODE_SPACE: return 0x39;
        case SDL_SCANCODE_CAPSLOCK: return 0x3A;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
        case SDL_SCANCODE_SCROLLLOCK: return 0x46;
        case SDL_SCANCODE_HOME:
        case SDL_SCANCODE_KP_7: return 0x47;
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_KP_8: return 0x48;
        case SDL_SCANCODE_PAGEUP:
        case SDL_SCANCODE_KP_9: return 0x49;
        case SDL_SCANCODE_KP_MINUS: return 0x4A;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_KP_4: return 0x4B;
        case SDL_SCANCODE_KP_5: return 0x4C;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_KP_6: return 0x4D;
        case SDL_SCANCODE_KP_PLUS: return 0x4E;
        case SDL_SCANCODE_END:
        case SDL_SCANCODE_KP_1: return 0x4F;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_2: return 0x50;
        case SDL_SCANCODE_PAGEDOWN:
        case SDL_SCANCODE_KP_3: return 0x51;
        case SDL_SCANCODE_INSERT:
        case SDL_SCANCODE_KP_0: return 0x52;
        case SDL_SCANCODE_DELETE:
        case SDL_SCANCODE_KP_PERIOD: return 0x53;
        case SDL_SCANCODE_F11: return 0x57;
        case SDL_SCANCODE_F12: return 0x58;
        default: return 0;
    }
}

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

LiveResult runLive(const LiveOptions& options, Program program) {
    const auto started = Clock::now();
    const double cpuStarted = processCpuSeconds();
    LiveResult result;
    if (!program.entry) {
        std::fprintf(stderr, "veldrime: no program to run\n");
        result.exitCode = 1;
        return result;
    }
    // The sound's filter tables take a while to build: that is done while the window opens.
    auto pcOwner = std::make_unique<pc::Pc>();
    std::unique_ptr<Live> liveOwner;
    std::thread building([&] { liveOwner = std::make_unique<Live>(options, *pcOwner); });
    struct Joined {
        std::thread& thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } buildingJoined{building};
    // The window first: without a display nothing else is started. Signals are the caller's
    // (SDL would make them a quit event, and the status could not say which signal it was).
    if (options.interrupt) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return noDisplay("video");
    struct SdlSession {
        ~SdlSession() { SDL_Quit(); }
    } sdlSession;
    if (!windowSystem()) {
        SDL_SetError("no window system, only SDL's %s driver", SDL_GetCurrentVideoDriver());
        return noDisplay("video");
    }
    Screen screen;
    screen.window = SDL_CreateWindow("VELDRIME", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                         (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!screen.window) return noDisplay("window");
    SDL_SetWindowMinimumSize(screen.window, 320, 240);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> traceFile(nullptr, &std::fclose);
    if (!options.traceFile.empty()) {
        traceFile.reset(std::fopen(options.traceFile.c_str(), "w"));
        if (!traceFile) {
            std::fprintf(stderr, "veldrime: %s: cannot write the trace\n", options.traceFile.c_str());
            result.exitCode = 1;
            return result;
        }
    }

    building.join();
    Live& live = *liveOwner;
    live.director.trace.file = traceFile.get();
    live.director.trace.rows = options.traceRows;

    pc::Pc& pc = *pcOwner;
    pc::powerOn(pc, options.machine);
    pc.tracing = true;  // the overlay follows the sections and the music
    pc.host.context = &live;
    pc.host.wantFrame = &wantFrame;
    pc.host.frame = &frameHook;
    pc.host.sync = &syncHook;
    pc.host.event = &eventHook;
    pc.host.waitingForKey = &waitingHook;
    pc.host.audio = &audioHook;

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
        if (device) live.deviceLatency = pc::unitsPerSecond * have.samples / outputRate;
    }
    if (!device) std::fprintf(stderr, "veldrime: no audio device (%s); running silent\n", SDL_GetError());
    live.audio = device != 0;
    if (!live.audio) pc.host.audio = nullptr;

    live.wallClock.start = Clock::now();
    live.heardWallNs.store(wallNs());
    std::thread pcThread(&runPc, std::ref(live), program);
    if (device) SDL_PauseAudioDevice(device, 0);
    // A GPU's renderer takes a while to load: the PC starts meanwhile, and the pictures it makes
    // are shown as soon as there is somewhere to draw them. Without a GPU, OpenGL would be a
    // software rasteriser, dearer than drawing the picture straight into the window ourselves.
    if (mayHaveGpu()) {
        screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (screen.renderer && softwareRasteriser(screen.renderer)) {
            SDL_DestroyRenderer(screen.renderer);
            screen.renderer = nullptr;
        }
    }
    if (!screen.renderer) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own pixels
        if (!SDL_GetWindowSurface(screen.window)) {
            LiveResult failed = noDisplay("window surface");
            live.quit.store(true);
            live.soundMoved.notify_all();
            live.pauseChanged.notify_all();
            pcThread.join();
            if (device) SDL_CloseAudioDevice(device);
            return failed;
        }
    }
    screen.showOverlay = options.overlay;

    bool full = true;  // the next picture redraws everything, borders too
    bool altDown = false;
    int interruptedBy = 0;
    while (!live.finished.load()) {
        if (options.interrupt && !interruptedBy && (interruptedBy = options.interrupt->load()) != 0) {
            // A signal: as a window close, and the status says which signal it was.
            live.quit.store(true);
            live.soundMoved.notify_all();
            live.pauseChanged.notify_all();
        }
        const Clock::time_point read = Clock::now();
        const pc::Time now = presentTime(live);
        const Taken taken = takeFrame(live, screen, now);
        // The overlay's figures change while the picture stands still.
        if (taken == Taken::changed || full || (taken == Taken::same && screen.showOverlay)) {
            if (screen.showOverlay) buildOverlay(screen, overlayLines(live, screen));
            if (screen.renderer && taken == Taken::changed) uploadFrame(screen);
            present(screen, options.scale, full);
            full = false;
        }
        // Sleep until the next frame falls due, or an event: on the clock for the last stretch,
        // since the event wait counts in whole milliseconds. The wait counts from when the clock
        // was read, not from now: drawing a whole picture can take half a frame's time.
        const Clock::time_point due = read + untilNextFrame(live, screen, now);
        const Clock::duration wait = due - Clock::now();
        SDL_Event e;
        bool event = false;
        if (wait > std::chrono::microseconds(1500)) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait - std::chrono::microseconds(500));
            event = SDL_WaitEventTimeout(&e, static_cast<int>(ms.count())) != 0;
        } else {
            event = SDL_PollEvent(&e) != 0;
            if (!event) std::this_thread::sleep_until(due);
        }
        if (event) {
            do {
                switch (e.type) {
                    case SDL_QUIT:
                        live.quit.store(true);
                        live.soundMoved.notify_all();
                        live.pauseChanged.notify_all();
                        break;
                    case SDL_KEYDOWN:
                    case SDL_KEYUP: {
                        const SDL_Scancode sc = e.key.keysym.scancode;
                        const bool down = e.type == SDL_KEYDOWN;
                        if (sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT) altDown = down;
                        // The host's own keys never reach the emulated keyboard.
                        const bool altEnter = (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && altDown;
                        if (sc == SDL_SCANCODE_F1 || sc == SDL_SCANCODE_F3 || sc == SDL_SCANCODE_F11 ||
                            sc == SDL_SCANCODE_F12 || altEnter) {
                            if (!down || e.key.repeat) break;
                            if (sc == SDL_SCANCODE_F1) screen.showOverlay = !screen.showOverlay;
                            if (sc == SDL_SCANCODE_F3) togglePause(live);
                            if (sc == SDL_SCANCODE_F12) screenshot(live, screen);
                            if (sc == SDL_SCANCODE_F11 || altEnter) {
                                const bool fullscreen = SDL_GetWindowFlags(screen.window) & SDL_WINDOW_FULLSCREEN;
                                SDL_SetWindowFullscreen(screen.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                            }
                            full = true;
                            break;
                        }
                        if (const int code = pcScanCode(sc)) {
                            // Key repeat arrives as further key-downs: further make codes, as the
                            // keyboard's typematic repeat sends them.
                            queueFromWindow(live, static_cast<std::uint8_t>(down ? code : code | 0x80));
                        }
                        break;
                    }
                    case SDL_WINDOWEVENT:
                        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                            full = true;
                        break;
                    default: break;
                }
            } while (SDL_PollEvent(&e));
        }
    }
    pcThread.join();
    if (device) SDL_CloseAudioDevice(device);
    if (!live.error.empty()) std::fprintf(stderr, "veldrime: %s\n", live.error.c_str());
    result.exitCode = interruptedBy ? 128 + interruptedBy : live.exitCode;
    result.programEnded = live.programEnded;
    result.screen = live.screen;
    result.framesShown = screen.distinct;
    result.framesSkipped = screen.skipped;
    result.underruns = live.underruns.load();
    if (screen.firstPicture)
        result.firstPictureMs = std::chrono::duration<double, std::milli>(*screen.firstPicture - started).count();
    result.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.cpuSeconds = processCpuSeconds() - cpuStarted;
    if (options.stats) {
        std::fprintf(stderr,
                     "veldrime: %.1f s: %llu frames shown, %llu passed over, %llu audio underruns, first picture after "
                     "%.0f ms, CPU %.1f%% of one core\n",
                     result.wallSeconds, static_cast<unsigned long long>(result.framesShown),
                     static_cast<unsigned long long>(result.framesSkipped),
                     static_cast<unsigned long long>(result.underruns), result.firstPictureMs,
                     result.wallSeconds > 0 ? 100 * result.cpuSeconds / result.wallSeconds : 0.0);
    }
    return result;
}

}  // namespace vd::host
