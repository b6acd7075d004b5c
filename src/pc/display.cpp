#include "pc/display.h"

#include <algorithm>

#include "pc/pc.h"

namespace vd::pc {
namespace {

// Lines of a frame, for the vertical blank: the adapter's 350-line modes run 366 lines a
// frame on the EGA (21.85 kHz), 449 on the VGA; the vertical blank and retrace are the rest.
// Input Status 1 bit 3 is high for the retrace pulse, about two lines; the picture starts
// after the blank, about 16 lines (0.7 ms) after the retrace began.
constexpr std::uint64_t retraceLines = 2;
constexpr std::uint64_t blankLines = 16;

// The cursor's blink phase in a frame: on for 16 frames, off for 16.
bool cursorOn(std::uint64_t frameNumber) { return (frameNumber / 16) % 2 == 0; }

// The frame being taken is still the previous one: it may be, and nothing was written since
// it began.
bool stillUnchanged(const Pc& pc) { return pc.reusingFrame && pc.displayWrites == pc.frameStartWrites; }

[[gnu::noinline]] void finishFrame(Pc& pc) {
    if (!pc.scanPending) return;
    pc.scanPending = false;
    const bool unchanged = stillUnchanged(pc);
    if (!unchanged)
        egaScanLines(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame, pc.scannedLines, pc.frame.height);
    pc.frame.unchanged = unchanged;
    // Lines scanned before and after a write show memory from two moments: such a frame is no
    // picture of memory as it is.
    if (pc.displayWrites == pc.frameStartWrites) {
        pc.scannedWrites = pc.displayWrites;
        pc.scannedState = pc.ega.shown;
        pc.scannedCursorOn = cursorOn(pc.frame.number);
    } else {
        pc.scannedWrites = ~0ull;
    }
    pc.host.frame(pc.host.context, pc.frame);
}

// How far into its frame the beam is: retrace n begins at n x framePeriod. The event loop has
// begun the current frame's retrace by the time anything reads this, so a subtraction does.
Time framePhase(const Pc& pc) {
    const Time start = pc.nextRetrace - pc.framePeriod;
    if (pc.now >= start && pc.now < pc.nextRetrace) return pc.now - start;
    return pc.now % pc.framePeriod;
}

}  // namespace

void setDisplayTiming(Pc& pc) {
    pc.framePeriod = unitsPerSecond / pc.adapter->refreshHz;
    const std::uint64_t lines = pc.adapter->vga ? 449 : 366;
    pc.retraceLength = pc.framePeriod * retraceLines / lines;
    pc.displayDelay = pc.framePeriod * blankLines / lines;
    pc.nextRetrace = pc.framePeriod;
    pc.nextDisplayStart = never;
}

[[gnu::noinline]] void beginRetrace(Pc& pc) {
    finishFrame(pc);
    ++pc.retraces;
    pc.ega.latchedStart = static_cast<std::uint16_t>(pc.ega.crtc[crtc::startHigh] << 8 | pc.ega.crtc[crtc::startLow]);
    pc.nextDisplayStart = pc.nextRetrace + pc.displayDelay;
    pc.nextRetrace += pc.framePeriod;
    if (pc.host.sync) pc.host.sync(pc.host.context, pc);
}

[[gnu::noinline]] void beginDisplay(Pc& pc) {
    const Time started = pc.nextDisplayStart;
    pc.nextDisplayStart = never;
    pc.ega.shown = egaCaptureDisplay(pc.ega);
    if (pc.host.frame && (!pc.host.wantFrame || pc.host.wantFrame(pc.host.context, pc.retraces))) {
        const std::uint8_t lastMode = pc.frame.mode;
        pc.frame.number = pc.retraces;
        pc.frame.time = started;
        egaBeginFrame(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame);
        pc.frameStartWrites = pc.displayWrites;
        pc.reusingFrame = pc.scannedWrites == pc.displayWrites && pc.frame.mode == lastMode &&
                          pc.ega.shown == pc.scannedState &&
                          (pc.frame.kind != ScreenKind::text || cursorOn(pc.frame.number) == pc.scannedCursorOn);
        // The picture fills the time to the next retrace: 350 of the EGA's 366 lines a frame
        // (400 of the VGA's 449), whatever the mode's own line count.
        const Time active = pc.framePeriod - pc.displayDelay;
        pc.lineTime = std::max<Time>(1, active / static_cast<Time>(pc.frame.height));
        pc.scannedLines = 0;
        pc.scanPending = true;
    }
}

void scanDrawnLines(Pc& pc) {
    const Time since = pc.now - pc.frame.time;
    const int drawn = static_cast<int>(std::min<Time>(since / pc.lineTime, static_cast<Time>(pc.frame.height)));
    if (drawn <= pc.scannedLines) return;
    if (!stillUnchanged(pc)) egaScanLines(pc.ega, pc.ega.shown, pc.adapter->vga, pc.frame, pc.scannedLines, drawn);
    pc.scannedLines = drawn;
}

bool inVerticalRetrace(const Pc& pc) { return framePhase(pc) < pc.retraceLength; }

namespace {

// What a read of Input Status 1 now gives; `change` is when that value next changes.
std::uint8_t statusNow(Pc& pc, Time& change) {
    const Time phase = framePhase(pc);
    const bool retrace = phase < pc.retraceLength;
    const bool blank = phase < pc.displayDelay;
    change = pc.now - phase + (retrace ? pc.retraceLength : blank ? pc.displayDelay : pc.framePeriod);
    // Reading Input Status 1 puts the attribute controller's flip-flop to index.
    pc.ega.attributeFlipFlopData = false;
    return static_cast<std::uint8_t>((retrace ? inputStatus::verticalRetrace : 0) |
                                     (blank ? inputStatus::displayEnableOff : 0));
}

// The further reads of a polling loop that give the same value (those that end before it
// changes and before an event is due) all at once.
void skipSameReads(Pc& pc, Time change) {
    const Time limit = std::min(change, pc.nextEvent);
    if (limit > pc.now) {
        const Time reads = (limit - pc.now - 1) / pc.portCost;
        pc.now += reads * pc.portCost;
        pc.accesses += reads;
    }
}

}  // namespace

std::uint8_t inputStatus1Read(Pc& pc) {
    // One read: what the program does next is not known here, so no read after it is skipped
    // (two in a row need not be a loop: the palette's load reads both addresses). The waits that
    // loop on the status are waitInputStatus1's.
    Time change = 0;
    return statusNow(pc, change);
}

std::uint8_t waitInputStatus1(Pc& pc, std::uint8_t mask, std::uint8_t want) {
    // What a read gives is a function of the time alone (the phase of the frame), the same until
    // `change`: after an interrupt taken between two reads it is worked out again only when the
    // clock has passed that.
    Time change = 0;
    std::uint8_t value = 0;
    bool known = false;
    bool charged = false;  // the read has been charged already
    for (;;) {
        if (!charged) charge(pc, pc.portCost);
        charged = false;
        if (!known || pc.now >= change) {
            value = statusNow(pc, change);
            known = true;
        } else {
            pc.ega.attributeFlipFlopData = false;  // as statusNow: each read puts it to index
        }
        if ((value & mask) == want) return value;
        if (pc.fastForward) {
            // The loop does nothing but read: from its first read on, the reads that give the
            // same value and cannot end it go at once, interrupts or not in between.
            skipSameReads(pc, change);
            // Until the clock passes `change` every read gives this value, which cannot end the
            // wait: each turn is the read (the one that reaches the next event, most often an
            // interrupt), then the skip of the same reads after it. The read that passes
            // `change` is worked out at the top. When a read reaches the timer's interrupt, its
            // handler may take it and those after it in a run of its own, with the reads up to
            // and between them.
            Flow reads;
            const bool flows = makeFlow(pc, 0, pc.portCost, 1, ~std::uint64_t{0}, change, reads);
            for (;;) {
                if (flows && pc.now + pc.portCost >= pc.nextEvent && pc.nextEvent < change) {
                    runThroughInterrupts(pc, reads);
                    if (pc.now >= change) break;
                }
                charge(pc, pc.portCost);
                if (pc.now >= change) break;
                pc.ega.attributeFlipFlopData = false;
                skipSameReads(pc, change);
            }
            charged = true;
        }
    }
}

}  // namespace vd::pc
