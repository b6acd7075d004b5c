/*
 * Holds queued key events back so that one code at a time reaches port 60h, the next waiting until
 * the program reads it.
 */
#include "pc/keyboard.h"

#include <algorithm>

#include "pc/pc.h"

namespace vd::pc {

void keyboardChanged(Pc& pc) { pc.keyboardDue = keyboardDueTime(pc.keyboard); }

std::uint8_t keyboardRead(Pc& pc, std::uint16_t p) {
    if (p == port::keyboardStatus)
        return pc.keyboard.full ? keyboardStatus::idle | keyboardStatus::outputFull : keyboardStatus::idle;
    // Port 60h: the byte is taken, and the next event may come.
    pc.keyboard.full = false;
    pc.keyboard.delivering = false;
    keyboardChanged(pc);
    scheduleNext(pc);
    // The byte stays in data, so a repeated read gives the same code.
    return pc.keyboard.data;
}

// The queue must not be empty, as front() has no check.
[[gnu::noinline]] void deliverKey(Pc& pc) {
    const KeyEvent ev = pc.keyboard.queue.front();
    pc.keyboard.queue.pop_front();
    pc.keyboard.data = ev.code;
    pc.keyboard.full = true;
    pc.keyboard.delivering = true;
    keyboardChanged(pc);
    raiseIrq(pc.pic, 1);
}

void queueKey(Pc& pc, Time at, std::uint8_t code) {
    auto& q = pc.keyboard.queue;
    // An event goes behind those of equal time, so a make and break queued together keep their
    // order.
    auto pos = std::upper_bound(q.begin(), q.end(), at, [](Time t, const KeyEvent& e) { return t < e.at; });
    q.insert(pos, KeyEvent{std::max(at, pc.now), code});
    keyboardChanged(pc);
    scheduleNext(pc);
}

}  // namespace vd::pc
