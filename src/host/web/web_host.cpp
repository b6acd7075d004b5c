// The browser host: the demo on its PC in a web page. The page calls in through the functions
// below (exported C names); the PC runs on the page's thread and yields to the browser where the
// live host's PC thread would wait for the audio clock. Everything that is not the browser's own
// business (the command line, key scripts, skipping, the trace, the sound's reconstruction, the
// pictures) is the hosts' shared code.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/audio/audio.h"
#include "host/director.h"
#include "host/frame_choice.h"
#include "host/frame_image.h"
#include "host/headless.h"
#include "host/live.h"
#include "host/options.h"
#include "host/script.h"
#include "host/sound_output.h"
#include "host/trace_lines.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "shell/demo.h"

// The page's side (library.js).
extern "C" {
// Sleeps until the page wakes the run (a key, a sound report, a change of pause) or `ms` pass.
void vdPageWait(double ms);
// Hands samples (48 kHz, 16-bit mono) to the audio worklet.
void vdPageSamples(const std::int16_t* samples, int count);
// The run has ended (after the end page's key).
void vdPageFinished(int code, const char* error);
}

namespace vd::host::browser {
namespace {

// The longest the page's thread is held by the PC before the browser gets a turn.
constexpr double sliceMs = 12;
constexpr std::size_t frameSlots = 8;
// Samples gathered before they are sent to the worklet (about 5 ms).
constexpr std::size_t sendBatch = 256;

struct Slot {
    std::vector<std::uint8_t> pixels;
    std::array<std::uint32_t, 16> rgb{};
    int width = 0, height = 0;
    HeldFrame held;
};

struct OverlayInfo {
    std::string section = "-";
    int order = -1, pattern = -1, row = -1;
    double load = 0;
};

struct Web {
    std::vector<std::string> args;
    CommandLine line;
    LiveOptions options;
    std::unique_ptr<pc::Pc> pc;
    std::unique_ptr<Demo> demo;
    Director director{DirectorOptions{}};
    std::unique_ptr<SampleStream> stream;

    std::array<Slot, frameSlots> slots;
    std::size_t nextSlot = 0;
    std::uint64_t shownNumber = ~0ull;
    bool shownValid = false;
    Slot shown;                          // the frame on the canvas
    std::vector<std::uint32_t> rgba;     // the shown frame for the canvas

    std::vector<std::uint8_t> keyQueue;  // from the page

    // The clock of what is seen and heard. Until the audio runs, the wall clock (stopped while
    // paused); then the samples the worklet has played.
    bool audio = false;
    std::uint64_t samplesTaken = 0;   // from the stream: sent, or dropped before the audio ran
    std::uint64_t audioBase = 0;      // the sample the worklet began with
    std::uint64_t samplesPlayed = 0;  // of those sent, as the worklet last reported
    double reportedAt = 0;            // page time of that report
    double wallStart = 0, pausedFor = 0, pausedAt = -1;
    pc::Time lastPresent = 0;
    bool paused = false;
    std::uint64_t underruns = 0;
    std::vector<std::int16_t> pending;

    double sliceStart = 0;
    bool running = false;
    bool finished = false;
    bool atPrompt = false;  // the program has returned; the end page waits for a key
    int exitCode = 0;
    std::string error;
    OverlayInfo overlay;
    pc::Time loadSince = 0, loadHandlerSince = 0;
    std::string text;  // returned strings live here until the next call
};

Web& state() {
    static Web w;
    return w;
}

pc::Time unitsFromMs(double ms) { return ms <= 0 ? 0 : pc::unitsFromMicroseconds(static_cast<std::uint64_t>(ms * 1000)); }

// The virtual time that has been heard (or, without sound, is due on the wall clock).
pc::Time heardTime(const Web& w) {
    if (w.audio) return audio::sampleTime(w.audioBase + w.samplesPlayed);
    const double now = w.pausedAt >= 0 ? w.pausedAt : emscripten_get_now();
    return unitsFromMs(now - w.wallStart - w.pausedFor);
}

// What the picture shows now: the heard time moved on by the page's clock since the worklet's
// last report (its reports come a few milliseconds apart), never backwards.
pc::Time presentTime(Web& w) {
    pc::Time t = heardTime(w);
    if (w.audio && !w.paused) t += std::min(unitsFromMs(emscripten_get_now() - w.reportedAt), pc::unitsFromMilliseconds(20));
    w.lastPresent = std::max(w.lastPresent, t);
    return w.lastPresent;
}

void sendSamples(Web& w) {
    if (w.pending.empty()) return;
    vdPageSamples(w.pending.data(), static_cast<int>(w.pending.size()));
    w.pending.clear();
}

// The stream's finished samples: to the worklet while the audio runs, dropped before (the menu
// is silent, and what the audio begins with must be now, not the start of the run).
void takeSound(Web& w, pc::Time until) {
    std::int16_t buffer[512];
    for (;;) {
        const std::size_t n = w.stream->take(until, buffer, std::size(buffer));
        if (n == 0) break;
        w.samplesTaken += n;
        if (w.audio) w.pending.insert(w.pending.end(), buffer, buffer + n);
    }
    if (w.pending.size() >= sendBatch) sendSamples(w);
}

[[noreturn]] void stopRun() { throw pc::RunStopped{0, "page closed"}; }

bool wantFrame(void*, std::uint64_t) { return true; }

void frameHook(void* context, const pc::Frame& frame) {
    Web& w = *static_cast<Web*>(context);
    Slot& slot = w.slots[w.nextSlot];
    slot.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    slot.rgb = frame.rgb;
    slot.width = frame.width;
    slot.height = frame.height;
    slot.held = {frame.number, frame.time, true};
    w.nextSlot = (w.nextSlot + 1) % frameSlots;
}

void updateOverlay(Web& w, const pc::Pc& pc) {
    if (pc.now - w.loadSince < pc::unitsPerSecond) return;
    w.overlay.load = static_cast<double>(pc.handlerTime - w.loadHandlerSince) / static_cast<double>(pc.now - w.loadSince);
    w.loadSince = pc.now;
    w.loadHandlerSince = pc.handlerTime;
}

void syncHook(void* context, pc::Pc& pc) {
    Web& w = *static_cast<Web*>(context);
    if (!w.running) stopRun();
    for (const std::uint8_t code : w.keyQueue) pc::queueKey(pc, pc.now, code);
    const bool keyCame = !w.keyQueue.empty();
    w.keyQueue.clear();
    atSync(w.director, pc);
    updateOverlay(w, pc);
    takeSound(w, pc.now);
    if (keyCame) return;  // a key reaches the program now, not a buffer later
    // Held to what has been heard; the browser gets a turn at least every slice.
    for (;;) {
        const pc::Time heard = heardTime(w);
        if (pc.now <= heard + audioLead && emscripten_get_now() - w.sliceStart < sliceMs) return;
        sendSamples(w);
        double ms = 0;
        if (pc.now > heard + audioLead) {
            // The worklet's reports wake the run; without sound the wall clock says when.
            ms = w.paused ? 100 : w.audio ? 20 : std::max(1.0, static_cast<double>(pc::microsecondsFromUnits(pc.now - heard - audioLead)) / 1000);
        }
        vdPageWait(ms);
        w.sliceStart = emscripten_get_now();
        if (!w.running) stopRun();
        if (!w.keyQueue.empty()) {
            for (const std::uint8_t code : w.keyQueue) pc::queueKey(pc, pc.now, code);
            w.keyQueue.clear();
            return;
        }
    }
}

void eventHook(void* context, const pc::Pc&, const pc::Event& event) {
    Web& w = *static_cast<Web*>(context);
    if (const auto* section = std::get_if<pc::SectionEvent>(&event); section && section->phase == "enter") {
        w.overlay.section = section->name;
    } else if (const auto* row = std::get_if<pc::RowEvent>(&event)) {
        w.overlay.order = row->at.order;
        w.overlay.pattern = row->at.pattern;
        w.overlay.row = row->at.row;
    }
    atEvent(w.director, *w.pc, event);
}

void waitingHook(void* context, pc::Pc& pc) { atWaiting(static_cast<Web*>(context)->director, pc); }

void audioHook(void* context, const pc::AudioEvent& event) { static_cast<Web*>(context)->stream->push(event); }

// One run from power-on to the end page's key. Returns false when the run failed or was stopped.
bool runOnce(Web& w) {
    w.pc = std::make_unique<pc::Pc>();
    w.demo = std::make_unique<Demo>();
    loadDemo(*w.demo);
    w.stream = std::make_unique<SampleStream>(w.options.authenticFilter);
    w.director = Director({w.options.keys, w.options.sections, w.options.skipTo, {}, /*scriptedKeysOnly=*/false});
    w.director.trace.rows = w.options.traceRows;
    w.slots = {};
    w.shownValid = false;
    w.shownNumber = ~0ull;
    w.overlay = {};
    w.loadSince = w.loadHandlerSince = 0;
    w.lastPresent = 0;
    w.samplesTaken = 0;
    w.pending.clear();
    w.wallStart = emscripten_get_now();
    w.pausedFor = 0;
    w.pausedAt = w.paused ? w.wallStart : -1;
    if (w.audio) {
        // The worklet goes on from what it has played: the new run's samples start with it.
        w.audioBase = 0;
        w.samplesPlayed = 0;
        EM_ASM({ Module.vdAudioRestart && Module.vdAudioRestart(); });
    }

    pc::Pc& pc = *w.pc;
    pc::powerOn(pc, w.options.machine);
    pc.tracing = true;  // the overlay shows the section and the music's position
    pc.host.context = &w;
    pc.host.wantFrame = &wantFrame;
    pc.host.frame = &frameHook;
    pc.host.sync = &syncHook;
    pc.host.event = &eventHook;
    pc.host.waitingForKey = &waitingHook;
    pc.host.audio = &audioHook;
    w.sliceStart = emscripten_get_now();
    try {
        powerOn(w.director, pc);
        w.exitCode = pc::runProgram(pc, &demoMain, w.demo.get());
        if (!w.running) return false;
        if (w.options.promptAtEnd) {
            w.atPrompt = true;
            // The DOS prompt; here its key starts the demo again.
            const int code = pc::runProgram(pc, &pc::dos::commandPrompt, nullptr);
            w.atPrompt = false;
            if (!w.running || code != 0) return false;
        }
        return true;
    } catch (const pc::RunError& e) {
        w.exitCode = e.code;
        w.error = e.what();
    } catch (const std::exception& e) {
        w.exitCode = 1;
        w.error = e.what();
    }
    return false;
}

CommandLineResult parseArgs(const std::vector<std::string>& args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return parseCommandLine(views, {}, demoSections());
}

// Options that ask for files or a terminal, which a page has not.
std::string browserProblem(const CommandLine& line) {
    if (line.music) return "--music: the music alone is not in the page; play the demo";
    if (line.action != Action::run) return "only the demo runs in the page";
    if (!line.headless) {
        // The live window's files: a page has nowhere to put them (F12 downloads a screenshot).
        if (!line.traceFile.empty()) return "--trace: the live page writes no files (?headless&trace=/NAME runs into the page's memory)";
        if (!line.capturesDir.empty()) return "--captures: the page's screenshots are downloads";
        if (line.stats) return "--stats: the page has no terminal to print to; F1's overlay shows how the run keeps time";
    }
    return {};
}

}  // namespace
}  // namespace vd::host::browser

using namespace vd::host;
using namespace vd::host::browser;
namespace pc = vd::pc;

extern "C" {

EMSCRIPTEN_KEEPALIVE void vd_arg(const char* text) { state().args.emplace_back(text); }

// Checks the arguments given so far; an empty string when the run can start, else the message.
EMSCRIPTEN_KEEPALIVE const char* vd_check() {
    Web& w = state();
    const CommandLineResult parsed = parseArgs(w.args);
    w.text = parsed.ok ? browserProblem(parsed.line) : parsed.error;
    if (parsed.ok) w.line = parsed.line;
    return w.text.c_str();
}

EMSCRIPTEN_KEEPALIVE int vd_headless() { return state().line.headless ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vd_scale() { return static_cast<int>(state().line.scale); }
EMSCRIPTEN_KEEPALIVE int vd_overlay_wanted() { return state().line.overlay ? 1 : 0; }

// The live run, until the page closes. Runs again from the menu after each end page.
EMSCRIPTEN_KEEPALIVE int vd_run() {
    Web& w = state();
    w.options = liveOptions(w.line);
    w.running = true;
    while (runOnce(w)) {}
    w.finished = true;
    vdPageFinished(w.exitCode, w.error.c_str());
    return w.exitCode;
}

// The run the command line asks for with --headless, unpaced, its files in the page's memory
// file system. The result as one JSON object.
EMSCRIPTEN_KEEPALIVE const char* vd_run_headless() {
    Web& w = state();
    auto demo = std::make_unique<vd::Demo>();
    vd::loadDemo(*demo);
    const double start = emscripten_get_now();
    const HeadlessResult r = runProgramHeadless(headlessOptions(w.line), Program{&vd::demoMain, demo.get()});
    const double ms = emscripten_get_now() - start;
    char text[256];
    std::snprintf(text, sizeof text, "{\"exit\":%d,\"stopped\":%s,\"retraces\":%llu,\"end\":%llu,\"ms\":%.0f,\"error\":", r.exitCode,
                  r.stopped ? "true" : "false", static_cast<unsigned long long>(r.retraces),
                  static_cast<unsigned long long>(vd::pc::microsecondsFromUnits(r.end)), ms);
    w.text = text;
    w.text += '"';
    for (const char c : r.error) {
        if (c == '"' || c == '\\') w.text += '\\';
        w.text += c >= ' ' ? c : ' ';
    }
    w.text += "\"}";
    return w.text.c_str();
}

EMSCRIPTEN_KEEPALIVE void vd_key(int code) {
    Web& w = state();
    w.keyQueue.push_back(static_cast<std::uint8_t>(code));
}

EMSCRIPTEN_KEEPALIVE void vd_stop() { state().running = false; }

EMSCRIPTEN_KEEPALIVE void vd_set_paused(int paused) {
    Web& w = state();
    if (w.paused == (paused != 0)) return;
    w.paused = paused != 0;
    const double now = emscripten_get_now();
    if (w.paused) w.pausedAt = now;
    else if (w.pausedAt >= 0) {
        w.pausedFor += now - w.pausedAt;
        w.pausedAt = -1;
    }
}
EMSCRIPTEN_KEEPALIVE int vd_paused() { return state().paused ? 1 : 0; }

// The worklet has started: from now on its playing is the clock. Samples up to the present are
// dropped (the worklet begins with what is due now).
EMSCRIPTEN_KEEPALIVE void vd_audio_started() {
    Web& w = state();
    if (w.audio || !w.stream) return;
    const pc::Time now = heardTime(w);
    w.audio = true;
    std::int16_t buffer[512];
    while (const std::size_t n = w.stream->take(now, buffer, std::size(buffer))) w.samplesTaken += n;
    w.pending.clear();
    w.audioBase = w.samplesTaken;
    w.samplesPlayed = 0;
    w.reportedAt = emscripten_get_now();
}

// The worklet's report: samples played of those sent since the run (re)started, underruns.
EMSCRIPTEN_KEEPALIVE void vd_audio_report(double played, double underruns) {
    Web& w = state();
    w.samplesPlayed = static_cast<std::uint64_t>(played);
    w.underruns = static_cast<std::uint64_t>(underruns);
    w.reportedAt = emscripten_get_now();
}

EMSCRIPTEN_KEEPALIVE int vd_at_prompt() { return state().atPrompt ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vd_audio() { return state().audio ? 1 : 0; }

// The frame whose time has come (chosen as the window chooses it: a frame late by less than its
// own time is shown late, not passed over), converted for the canvas: 1 when there is a new one
// to draw, 2 when the new one looks as the one drawn, 0 when none has come.
EMSCRIPTEN_KEEPALIVE int vd_present() {
    Web& w = state();
    if (!w.pc) return 0;
    const pc::Time now = presentTime(w);
    std::array<HeldFrame, frameSlots> held;
    for (std::size_t i = 0; i < frameSlots; ++i) held[i] = w.slots[i].held;
    const auto chosen = chooseFrame(held, now, w.finished, w.shownValid ? std::optional(w.shownNumber) : std::nullopt);
    if (!chosen) return 0;
    Slot& best = w.slots[*chosen];
    // A frame like the one on the canvas (most frames of a still picture) is not drawn again.
    const bool same = w.shownValid && best.width == w.shown.width && best.height == w.shown.height &&
                      best.rgb == w.shown.rgb && best.pixels == w.shown.pixels;
    w.shownNumber = best.held.number;
    w.shownValid = true;
    best.held.valid = false;  // shown: never chosen again
    if (same) return 2;
    w.shown.pixels.swap(best.pixels);
    w.shown.rgb = best.rgb;
    w.shown.width = best.width;
    w.shown.height = best.height;
    w.rgba.resize(w.shown.pixels.size());
    std::array<std::uint32_t, 16> colours{};
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint32_t c = w.shown.rgb[i];
        colours[i] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    for (std::size_t i = 0; i < w.shown.pixels.size(); ++i) w.rgba[i] = colours[w.shown.pixels[i] & 15];
    return 1;
}
EMSCRIPTEN_KEEPALIVE const std::uint32_t* vd_pixels() { return state().rgba.data(); }
EMSCRIPTEN_KEEPALIVE int vd_width() { return state().shown.width; }
EMSCRIPTEN_KEEPALIVE int vd_height() { return state().shown.height; }
EMSCRIPTEN_KEEPALIVE double vd_shown_number() { return state().shownValid ? static_cast<double>(state().shownNumber) : -1; }
EMSCRIPTEN_KEEPALIVE double vd_now_ms() { return state().pc ? static_cast<double>(vd::pc::microsecondsFromUnits(state().pc->now)) / 1000 : 0; }
// The sections entered so far and the retrace of each one's latest entry: "name=retrace" lines.
EMSCRIPTEN_KEEPALIVE const char* vd_sections_entered() {
    Web& w = state();
    w.text.clear();
    for (const auto& [name, retrace] : w.director.history.sectionEntered) w.text += name + '=' + std::to_string(retrace) + '\n';
    return w.text.c_str();
}
EMSCRIPTEN_KEEPALIVE double vd_retraces() { return state().pc ? static_cast<double>(state().pc->retraces) : 0; }

// The F1 overlay's lines, joined by newlines.
EMSCRIPTEN_KEEPALIVE const char* vd_overlay(double frameRate) {
    Web& w = state();
    if (!w.pc) return "";
    char text[5][112];
    std::snprintf(text[0], sizeof text[0], "section  %s%s", w.overlay.section.c_str(), w.paused ? "  (paused)" : "");
    if (w.overlay.order >= 0)
        std::snprintf(text[1], sizeof text[1], "music    order %d  pattern %d  row %d  (pos:%02X%02X)", w.overlay.order,
                      w.overlay.pattern, w.overlay.row, w.overlay.pattern & 0xFF, w.overlay.row & 0xFF);
    else
        std::snprintf(text[1], sizeof text[1], "music    -");
    std::snprintf(text[2], sizeof text[2], "CPU      %.0f%% in interrupts  (%s, %s)", w.overlay.load * 100,
                  std::string(w.pc->cpu->name).c_str(), std::string(w.pc->adapter->name).c_str());
    std::snprintf(text[3], sizeof text[3], "display  %.1f frames/s of %u Hz", frameRate, w.pc->adapter->refreshHz);
    std::snprintf(text[4], sizeof text[4], "sound    %s, %llu underruns", w.audio ? "48000 Hz" : "not started",
                  static_cast<unsigned long long>(w.underruns));
    w.text.clear();
    for (const char* line : text) (w.text += line) += '\n';
    return w.text.c_str();
}

// The shown frame as a 4:3 PNG in the memory file system; its path, or "" when nothing is shown.
EMSCRIPTEN_KEEPALIVE const char* vd_screenshot() {
    Web& w = state();
    if (!w.shownValid) return "";
    RgbImage raw;
    raw.width = w.shown.width;
    raw.height = w.shown.height;
    raw.rgb.reserve(w.shown.pixels.size() * 3);
    for (const std::uint8_t index : w.shown.pixels) {
        const std::uint32_t c = w.shown.rgb[index & 15];
        raw.rgb.push_back(static_cast<std::uint8_t>(c >> 16));
        raw.rgb.push_back(static_cast<std::uint8_t>(c >> 8));
        raw.rgb.push_back(static_cast<std::uint8_t>(c));
    }
    char name[64];
    std::snprintf(name, sizeof name, "/veldrime-%06llu.png", static_cast<unsigned long long>(w.shownNumber));
    std::string error;
    if (!writePng(name, stretchToAspect(raw), error)) return "";
    w.text = name;
    return w.text.c_str();
}

}  // extern "C"
