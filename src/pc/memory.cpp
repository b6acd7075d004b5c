#include "pc/memory.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "pc/pc.h"

namespace vd::pc {
std::uint8_t vramRead(Pc& pc, std::uint16_t offset) {
    charge(pc, pc.memoryCost);
    return egaRead(pc.ega, offset);
}

void vramWrite(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    charge(pc, pc.memoryCost);
    beforeDisplayWrite(pc);
    egaWrite(pc.ega, offset, value);
}

void vramFill(Pc& pc, std::uint16_t offset, std::uint8_t value, std::uint32_t count) {
    // rep stosb: one bus write per byte; interruptible between bytes.
    while (count > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, accessesToEvent(pc, pc.memoryCost)));
        beforeDisplayWrite(pc);
        // No event comes between the chunk's writes, so the registers and latches hold for all of
        // them: every byte of a plane gets the same value, stored at once (wrapping at 64 KB).
        Ega& ega = pc.ega;
        const std::uint8_t mapMask = ega.sequencer[seq::mapMask] & 0x0F;
        const std::uint32_t word = egaWriteWord(ega, value);
        const std::uint32_t span = std::min<std::uint32_t>(chunk, 0x10000u);  // beyond, the same bytes again
        const std::uint32_t first = std::min<std::uint32_t>(span, 0x10000u - offset);
        const std::uint32_t planes = egaDetail::nibbleSpread.word[mapMask];
        const auto fill = [&ega, planes, word](std::uint32_t from, std::uint32_t n) {
            std::uint32_t* const at = ega.memory.data() + from;
            if (planes == 0xFFFFFFFFu) {
                std::fill(at, at + n, word);
                return;
            }
            for (std::uint32_t i = 0; i < n; ++i) at[i] = egaDetail::mergePlanes(at[i], word, planes);
        };
        fill(offset, first);
        fill(0, span - first);
        offset = static_cast<std::uint16_t>(offset + chunk);
        count -= chunk;
        pc.now += pc.memoryCost * chunk;
        pc.accesses += chunk;
        if (pc.now >= pc.nextEvent) processEvents(pc);
    }
}

namespace {
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) inline __m256i mergeEightWords(__m256i enabled, __m256i was, __m256i moved) {
    return _mm256_or_si256(_mm256_andnot_si256(enabled, was), _mm256_and_si256(enabled, moved));
}
// The whole groups of eight words of mergeDown; returns how many words they took.
__attribute__((target("avx2"))) std::uint32_t mergeDownInGroups(std::uint32_t* out, const std::uint32_t* in, std::uint32_t n,
                                                                std::uint32_t planes) {
    const __m256i enabled = _mm256_set1_epi32(static_cast<int>(planes));
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i moved = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mergeEightWords(enabled, was, moved));
    }
    return i;
}
#endif

// The enabled planes' bytes of n words moved down (out <= in, the two may overlap): with AVX2
// eight words at a time, then the words after the last whole group. A write lands only below
// the words any later read takes, so each group may be read whole before it is written (the
// compiler cannot see that for itself where the two overlap: a move by one byte is the usual
// one).
void mergeDown(std::uint32_t* out, const std::uint32_t* in, std::uint32_t n, std::uint32_t planes) {
    std::uint32_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (egaDetail::haveAvx2) i = mergeDownInGroups(out, in, n, planes);
#endif
    for (; i < n; ++i) out[i] = egaDetail::mergePlanes(out[i], in[i], planes);
}

// `n` bytes of a latch copy moving down within the planes at once: each read loads the latches,
// each write stores them to the enabled planes; the last read leaves its bytes in the latches.
void latchCopyAtOnce(Pc& pc, std::uint16_t to, std::uint16_t from, std::uint32_t n) {
    Ega& ega = pc.ega;
    ++pc.displayWrites;
    const std::uint32_t planes = egaDetail::nibbleSpread.word[ega.sequencer[seq::mapMask] & 0x0F];
    const std::uint32_t latch = ega.memory[from + n - 1u];
    std::memcpy(ega.latches.data(), &latch, sizeof latch);
    std::uint32_t* const out = ega.memory.data() + to;
    const std::uint32_t* const in = ega.memory.data() + from;
    if (planes == 0xFFFFFFFFu) std::memmove(out, in, n * sizeof *out);
    else mergeDown(out, in, n, planes);
}
}  // namespace

void vramMove(Pc& pc, std::uint16_t destination, std::uint16_t source, std::uint32_t count,
              std::uint64_t cyclesPerByte) {
    Ega& ega = pc.ega;
    // A latch copy (write mode 1, read mode 0) moving down or in place within the planes, with no
    // picture being taken: the bytes that surely end before the next event go at once. Converting
    // their cycles together carries the remainder exactly as byte by byte would. The timer's
    // handler may take the interrupts the copy meets in a run of its own (the copy's bytes touch
    // nothing it looks at), the bytes up to and between them going at once as well.
    Flow flow;
    const bool flows = destination <= source && source + count <= 0x10000u &&
                       makeFlow(pc, cyclesPerByte, pc.memoryCost, 2, count, never, flow);
    const Time mostPerByte = flows ? flow.work.quotient + 1 + 2 * pc.memoryCost : 0;
    std::uint32_t i = 0;
    while (i < count) {
        const auto from = static_cast<std::uint16_t>(source + i);
        const auto to = static_cast<std::uint16_t>(destination + i);
        if (flows && !pc.scanPending && egaLatchCopy(ega) && pc.nextEvent > pc.now) {
            flow.turns = count - i;
            runThroughInterrupts(pc, flow);
            const auto made = static_cast<std::uint32_t>(count - i - flow.turns);
            if (made > 0) {
                latchCopyAtOnce(pc, to, from, made);
                i += made;
                continue;
            }
            const Time sure = (pc.nextEvent - pc.now - 1) / mostPerByte;
            const auto n = static_cast<std::uint32_t>(std::min<Time>(sure, count - i));
            if (n >= 2) {
                pc.now += cyclesToUnitsOnce(pc, cyclesPerByte * n) + 2 * n * pc.memoryCost;
                pc.accesses += 2 * n;
                latchCopyAtOnce(pc, to, from, n);
                i += n;
                continue;
            }
        }
        // One byte: rep movsb's work, the read that loads the latches, the write, each taking
        // the events it reaches.
        spend(pc, cyclesPerByte);
        vramWrite(pc, to, vramRead(pc, from));
        ++i;
    }
}

std::uint8_t textRead(Pc& pc, std::uint16_t offset) {
    charge(pc, pc.memoryCost);
    return pc.ega.text[offset & 0x7FFF];
}
void textWrite(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    charge(pc, pc.memoryCost);
    beforeDisplayWrite(pc);
    pc.ega.text[offset & 0x7FFF] = value;
}
void textWrite16(Pc& pc, std::uint16_t offset, std::uint16_t cell) {
    charge(pc, 2 * pc.memoryCost);  // a word on the adapter's 8-bit bus is two cycles
    beforeDisplayWrite(pc);
    pc.ega.text[offset & 0x7FFF] = static_cast<std::uint8_t>(cell);
    pc.ega.text[(offset + 1) & 0x7FFF] = static_cast<std::uint8_t>(cell >> 8);
}

std::uint8_t biosDataRead8(Pc& pc, std::uint16_t offset) {
    spend(pc, 3);
    return pc.biosData[offset & 0xFF];
}
std::uint16_t biosDataRead16(Pc& pc, std::uint16_t offset) {
    spend(pc, biosDataRead16Cycles);
    return static_cast<std::uint16_t>(pc.biosData[offset & 0xFF] | pc.biosData[(offset + 1) & 0xFF] << 8);
}
void biosDataWrite8(Pc& pc, std::uint16_t offset, std::uint8_t value) {
    spend(pc, 3);
    pc.biosData[offset & 0xFF] = value;
}
void biosDataWrite16(Pc& pc, std::uint16_t offset, std::uint16_t value) {
    spend(pc, 5);
    pc.biosData[offset & 0xFF] = static_cast<std::uint8_t>(value);
    pc.biosData[(offset + 1) & 0xFF] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace vd::pc
