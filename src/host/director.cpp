/*
 * Steers a run from the host's hooks: events feed the skip and the history, the history gives
 * moments their targets, and the keys and the stop are worked out from those. A stop or a fault
 * leaves as an exception, so nothing after the throwing call in a hook runs. That is why the hooks
 * advance the keys or the skip before they test the stop.
 */
#include "host/director.h"

#include <algorithm>
#include <cstdio>

namespace vd::host {
namespace {

// Turns --until into a target once and keeps it; while the target is unknown, later calls try
// again with their own trigger.
void resolveUntil(Director& d, const pc::Pc& pc, Trigger trigger) {
    if (d.until.kind == Target::Kind::unknown) d.until = resolve(d.options.until, pc, d.history, trigger);
    // A frame target is tested by the clock here, as the start of that frame's period plus the
    // display delay, so it needs no frame handed to the host.
    const bool passed = (d.until.kind == Target::Kind::time && pc.now >= d.until.time) ||
                        (d.until.kind == Target::Kind::frame && pc.now >= d.until.frame * pc.framePeriod + pc.displayDelay);
    if (passed) stop(d, 0, "reached " + describe(d.options.until));
}

// The first line of text on a text screen, trimmed: what the program is asking about.
std::string screenLine(const pc::Pc& pc) {
    // Only modes 0 to 3 are read as text; otherwise the empty result makes atWaiting leave the
    // screen out of its message.
    if (pc.ega.mode > 0x03) return {};
    for (int row = 0; row < 25; ++row) {
        std::string line = pc::textLineUtf8(pc, row);
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(' ') - first + 1);
        // Rows of line and block characters only (a page's frame) say nothing.
        if (std::any_of(line.begin(), line.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
            return line.size() > 60 ? line.substr(0, 60) + "..." : line;
    }
    return {};
}

}  // namespace

Director::Director(DirectorOptions o) : options(std::move(o)) {
    // Copied from the member, because o has already been moved from.
    keys.keys = options.keys;
    skip.sections = options.sections;
    skip.target = options.skipTo;
}

std::string seconds(pc::Time t) {
    char text[48];
    const std::uint64_t ms = pc::microsecondsFromUnits(t) / 1000;
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string when(const pc::Pc& pc) { return seconds(pc.now) + ", retrace " + std::to_string(pc.retraces); }

bool needsEvents(const Director& d) {
    if (wanted(d.trace) || needsTrace(d.options.until) || skipping(d.skip)) return true;
    return std::any_of(d.keys.keys.begin(), d.keys.keys.end(), [](const KeyPress& k) { return needsTrace(k.when); });
}

void stop(Director& d, int code, const std::string& reason) {
    // Set before the throw: it is how a host tells a stop from the program's own end.
    d.stopped = true;
    throw pc::RunStopped{code, reason};
}

void powerOn(Director& d, pc::Pc& pc) { advanceKeys(d.keys, pc, d.history, Trigger::none); }

void atSync(Director& d, pc::Pc& pc) {
    advanceSkip(d.skip, pc);
    resolveUntil(d, pc, Trigger::none);
}

void checkStalledKeys(const Director& d, const pc::Pc& pc) {
    if (!d.options.scriptedKeysOnly) return;
    // The limit counts from the later of the wait's start and the last progress: with a wait begun
    // at 10 s and progress at 50 s, the error comes only after 110 s. A key already pending holds
    // it off.
    if (pc.waitingForKey && d.keys.next < d.keys.keys.size() && !keyPending(pc) &&
        pc.now - std::max(d.keys.waitBegan, d.history.lastProgress) > stallLimit) {
        const KeyPress& key = d.keys.keys[d.keys.next];
        throw pc::RunError(3, "the program waits for a key (int 16h) since " + seconds(d.keys.waitBegan) +
                                  " and key " + std::to_string(d.keys.next + 1) + " of the keys script (" +
                                  describe(key) + ") waits for a " +
                                  (key.when.kind == MomentKind::position ? "music position" : "section") +
                                  " that has not come for 60 s");
    }
}

void atFrame(Director& d, const pc::Pc& pc, std::uint64_t number) {
    if (d.until.kind == Target::Kind::unknown) d.until = resolve(d.options.until, pc, d.history, Trigger::none);
    // Compares frame numbers rather than the clock, and accepts a later frame in case the exact
    // one was not reported. Time targets are left to resolveUntil.
    if (d.until.kind == Target::Kind::frame && number >= d.until.frame) stop(d, 0, "reached " + describe(d.options.until));
}

void record(Director& d, const pc::Pc& pc, const pc::Event& event) { write(d.trace, pc, event); }

void atEvent(Director& d, pc::Pc& pc, const pc::Event& event) {
    record(d, pc, event);
    follow(d, pc, event);
}

void follow(Director& d, pc::Pc& pc, const pc::Event& event) {
    if (skipping(d.skip)) {
        observeSkip(d.skip, pc, event);
        advanceSkip(d.skip, pc);
    }
    if (!observe(d.history, pc, event)) return;
    // Keys go first, so a key due at the same event as the stop is still pressed.
    advanceKeys(d.keys, pc, d.history, Trigger::traceEvent);
    resolveUntil(d, pc, Trigger::traceEvent);
}

void atWaiting(Director& d, pc::Pc& pc) {
    ++d.waits;
    advanceKeys(d.keys, pc, d.history, Trigger::waiting);
    resolveUntil(d, pc, Trigger::waiting);
    // Comes after both calls above: a last key may just have been pressed, and a stop brought by
    // this very wait ends the run with code 0 instead of this error. Keys still left are
    // checkStalledKeys' concern.
    if (d.options.scriptedKeysOnly && d.keys.next == d.keys.keys.size() && !keyPending(pc)) {
        throw pc::RunError(3, "the program waits for a key (its wait number " + std::to_string(d.waits) +
                                  (screenLine(pc).empty() ? std::string() : ", the screen showing \"" + screenLine(pc) + "\"") +
                                  ") and the keys script has " +
                                  (d.keys.keys.empty() ? std::string("no keys")
                                                       : "no key left (all " + std::to_string(d.keys.keys.size()) +
                                                             " pressed)"));
    }
}

}  // namespace vd::host
