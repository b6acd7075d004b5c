// The keys script and the moments: any text is either refused with a message or read into keys
// that describe() writes back as a script reading the same again. The keys read are then played
// against a fresh machine: each press goes into the keyboard queue no earlier than its moment
// (a moment beyond the clock's range is never reached early) and its release after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check.h"
#include "host/script.h"
#include "pc/pc.h"

namespace {

using Wide = unsigned __int128;

// When the moment comes on the clock, for the moments known before the run (0 otherwise).
Wide earliest(const vd::host::Moment& m, const vd::pc::Pc& pc) {
    switch (m.kind) {
        case vd::host::MomentKind::retrace: return Wide{m.count} * pc.framePeriod;
        case vd::host::MomentKind::time: return Wide{m.count} * vd::pc::unitsPerSecond / 1000;
        default: return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const bool allowExit : {false, true}) {
        const auto m = vd::host::parseMoment(text, allowExit);
        check(m.value.has_value() != !m.error.empty());
        if (m.value) check(vd::host::parseMoment(vd::host::describe(*m.value), allowExit).value == m.value);
    }
    const auto moments = vd::host::parseMoments(text);
    check(moments.value.has_value() != !moments.error.empty());

    const auto keys = vd::host::parseKeys(text);
    check(keys.value.has_value() != !keys.error.empty());
    if (!keys.value) return 0;
    std::string again;
    for (const vd::host::KeyPress& k : *keys.value) again += (again.empty() ? "" : ",") + vd::host::describe(k);
    check(vd::host::parseKeys(again).value == keys.value);

    static auto* pc = new vd::pc::Pc;
    vd::pc::powerOn(*pc, {});
    vd::host::KeyScript script{*keys.value};
    vd::host::RunHistory history;
    vd::host::advanceKeys(script, *pc, history, vd::host::Trigger::none);
    vd::host::advanceKeys(script, *pc, history, vd::host::Trigger::waiting);
    // Two events per queued key; match each make with the key it came from, in order.
    std::size_t next = 0;
    for (const vd::pc::KeyEvent& e : pc->keyboard.queue) {
        if (e.code & vd::pc::scan::breakBit) continue;
        while (next < script.next && script.keys[next].code != e.code) ++next;
        check(next < script.next);
        const Wide due = earliest(script.keys[next].when, *pc);
        constexpr Wide clockEnd = Wide{1} << 63;  // beyond this a moment is never reached
        check(Wide{e.at} >= (due < clockEnd ? due : clockEnd));
        ++next;
    }
    // Every release comes after its press.
    int held[128] = {};
    for (const vd::pc::KeyEvent& e : pc->keyboard.queue) {
        int& count = held[e.code & 0x7F];
        count += (e.code & vd::pc::scan::breakBit) ? -1 : 1;
        check(count >= 0);
    }
    return 0;
}
