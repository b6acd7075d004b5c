#include "host/live_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "host/frame_image.h"
#include "pc/textfont.h"

namespace vd::host {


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

namespace {
// The bit of changedBlocks' answer for a column: the one the adapter's scan marks.
using pc::blockBit;
}  // namespace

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
    chunkStarts.clear();
    chunkPlaces.clear();
    chunkBlocks.clear();
    for (std::size_t c = 0; (c + 1) * 16 <= static_cast<std::size_t>(w); ++c) {
        const std::uint16_t start = columns[c * 16];
        // The 16 source bytes read must lie in the row (and so in the picture).
        if (columns[c * 16 + 15] - start > 15 || start + 16 > sw) break;
        chunkStarts.push_back(start);
        chunkBlocks.push_back(blockBit(columns[c * 16]) | blockBit(columns[c * 16 + 15]));
        for (std::size_t j = 0; j < 16; ++j) chunkPlaces.push_back(static_cast<std::uint8_t>(columns[c * 16 + j] - start));
    }
    tailBlocks = 0;
    for (std::size_t x = chunkStarts.size() * 16; x < static_cast<std::size_t>(w); ++x) tailBlocks |= blockBit(columns[x]);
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

std::uint64_t changedBlocks(const std::uint8_t* a, const std::uint8_t* b, std::size_t w) {
    std::uint64_t blocks = 0;
    std::size_t x = 0;
    for (; x + 16 <= w; x += 16) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const bool differs = _mm_movemask_epi8(_mm_cmpeq_epi8(p, q)) != 0xFFFF;
#else
        const bool differs = std::memcmp(a + x, b + x, 16) != 0;
#endif
        if (differs) blocks |= blockBit(x);
    }
    if (x < w && std::memcmp(a + x, b + x, w - x) != 0) blocks |= blockBit(x);
    return blocks;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The 16 colours byte by byte: planes[k][i] is byte k of colour i, a register's worth for each k.
struct ColourBytes {
    alignas(16) std::uint8_t planes[4][16];
    explicit ColourBytes(const std::uint32_t* colours) {
        for (std::size_t i = 0; i < 16; ++i)
            for (std::size_t k = 0; k < 4; ++k) planes[k][i] = static_cast<std::uint8_t>(colours[i] >> (8 * k));
    }
};

// One output row's runs of 16 columns: the 16 source indices picked by one byte shuffle, and
// their colours by four more (one for each byte of a colour, the palette's 16 entries being one
// register each), interleaved into 16 pixels; from run `first` on, into `copies` rows `pitch`
// apart (the output rows of one source row), leaving the runs that take no column of the changed
// `blocks` (see changedBlocks). Returns the columns drawn.
__attribute__((target("ssse3"))) std::size_t drawChunks(const PixelScaler& scaler, const std::uint8_t* source,
                                                        const ColourBytes& colours, std::uint32_t* out,
                                                        std::size_t pitch, int copies, std::size_t first,
                                                        std::uint64_t blocks) {
    const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[0]));
    const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[1]));
    const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[2]));
    const __m128i p3 = _mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[3]));
    const __m128i low = _mm_set1_epi8(15);
    const std::size_t chunks = scaler.chunkStarts.size();
    for (std::size_t c = first; c < chunks; ++c) {
        if ((blocks & scaler.chunkBlocks[c]) == 0) continue;
        const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + scaler.chunkStarts[c]));
        const __m128i places = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&scaler.chunkPlaces[c * 16]));
        const __m128i index = _mm_and_si128(_mm_shuffle_epi8(run, places), low);
        const __m128i b0 = _mm_shuffle_epi8(p0, index), b1 = _mm_shuffle_epi8(p1, index);
        const __m128i b2 = _mm_shuffle_epi8(p2, index), b3 = _mm_shuffle_epi8(p3, index);
        const __m128i low01 = _mm_unpacklo_epi8(b0, b1), high01 = _mm_unpackhi_epi8(b0, b1);
        const __m128i low23 = _mm_unpacklo_epi8(b2, b3), high23 = _mm_unpackhi_epi8(b2, b3);
        const __m128i q0 = _mm_unpacklo_epi16(low01, low23), q1 = _mm_unpackhi_epi16(low01, low23);
        const __m128i q2 = _mm_unpacklo_epi16(high01, high23), q3 = _mm_unpackhi_epi16(high01, high23);
        for (int k = 0; k < copies; ++k) {
            auto* o = reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(k) * pitch + c * 16);
            _mm_storeu_si128(o, q0);
            _mm_storeu_si128(o + 1, q1);
            _mm_storeu_si128(o + 2, q2);
            _mm_storeu_si128(o + 3, q3);
        }
    }
    return chunks * 16;
}

// The same, two runs at a time in the two halves of 256-bit registers (whose byte shuffles stay
// within each half). Returns the columns drawn: a run may be left over.
__attribute__((target("avx2"))) std::size_t drawChunkPairs(const PixelScaler& scaler, const std::uint8_t* source,
                                                          const ColourBytes& colours, std::uint32_t* out,
                                                          std::size_t pitch, int copies, std::uint64_t blocks) {
    // Each byte of the colours in both halves.
    const __m256i p0 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[0])));
    const __m256i p1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[1])));
    const __m256i p2 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[2])));
    const __m256i p3 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(colours.planes[3])));
    const __m256i low = _mm256_set1_epi8(15);
    const std::size_t chunks = scaler.chunkStarts.size();
    std::size_t c = 0;
    for (; c + 2 <= chunks; c += 2) {
        if ((blocks & (scaler.chunkBlocks[c] | scaler.chunkBlocks[c + 1])) == 0) continue;
        const __m256i run = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + scaler.chunkStarts[c]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + scaler.chunkStarts[c + 1])), 1);
        const __m256i places = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&scaler.chunkPlaces[c * 16]));
        const __m256i index = _mm256_and_si256(_mm256_shuffle_epi8(run, places), low);
        const __m256i b0 = _mm256_shuffle_epi8(p0, index), b1 = _mm256_shuffle_epi8(p1, index);
        const __m256i b2 = _mm256_shuffle_epi8(p2, index), b3 = _mm256_shuffle_epi8(p3, index);
        const __m256i low01 = _mm256_unpacklo_epi8(b0, b1), high01 = _mm256_unpackhi_epi8(b0, b1);
        const __m256i low23 = _mm256_unpacklo_epi8(b2, b3), high23 = _mm256_unpackhi_epi8(b2, b3);
        // Each half holds its run's pixels 0-3, 4-7, 8-11 and 12-15 in these four.
        const __m256i q0 = _mm256_unpacklo_epi16(low01, low23), q1 = _mm256_unpackhi_epi16(low01, low23);
        const __m256i q2 = _mm256_unpacklo_epi16(high01, high23), q3 = _mm256_unpackhi_epi16(high01, high23);
        const __m256i r0 = _mm256_permute2x128_si256(q0, q1, 0x20), r1 = _mm256_permute2x128_si256(q2, q3, 0x20);
        const __m256i r2 = _mm256_permute2x128_si256(q0, q1, 0x31), r3 = _mm256_permute2x128_si256(q2, q3, 0x31);
        for (int k = 0; k < copies; ++k) {
            auto* o = reinterpret_cast<__m256i*>(out + static_cast<std::size_t>(k) * pitch + c * 16);
            _mm256_storeu_si256(o, r0);
            _mm256_storeu_si256(o + 1, r1);
            _mm256_storeu_si256(o + 2, r2);
            _mm256_storeu_si256(o + 3, r3);
        }
    }
    return c * 16;
}

// (Found out during the static constructors, before which the processor's features are not
// known unless asked for.)
const bool haveShuffles = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
const bool haveWideShuffles = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Where the h rows of w pixels differ between two pictures of that size, into `rows` (as
// changedBlocks says); whether any does.
bool compareRows(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t w, std::size_t h,
                 std::vector<std::uint64_t>& rows) {
    rows.resize(h);
    bool any = false;
    for (std::size_t y = 0; y < h; ++y) {
        rows[y] = changedBlocks(&a[y * w], &b[y * w], w);
        any = any || rows[y] != 0;
    }
    return any;
}

}  // namespace

void PixelScaler::draw(const std::uint8_t* pixels, const std::uint32_t* colours, std::uint32_t* out, std::size_t pitch,
                       int from, int to, const std::uint64_t* blocks) const {
    int first = 0, last = 0;
    outputRows(from, to, first, last);
    const std::uint16_t* map = columns.data();
    const auto w = static_cast<std::size_t>(width);
#if defined(__x86_64__) || defined(__i386__)
    const ColourBytes bytes(colours);  // once for all the rows
#endif
    for (int y = first; y < last;) {
        // The output rows of one source row: made once, stored in each.
        const std::uint16_t row = rows[static_cast<std::size_t>(y)];
        int copies = 1;
        while (y + copies < last && rows[static_cast<std::size_t>(y + copies)] == row) ++copies;
        std::uint32_t* o = out + static_cast<std::size_t>(y) * pitch;
        const std::size_t offset = static_cast<std::size_t>(row) * static_cast<std::size_t>(sourceWidth);
        const std::uint8_t* s = pixels + offset;
        // The next source row asked of the memory now, all of it at once: a row drawn only where
        // it changed reads it in scattered places, which the processor does not foresee.
        if (blocks && y + copies < last)
            for (int c = 0; c < sourceWidth; c += 64) __builtin_prefetch(s + sourceWidth + c);
        std::size_t x = 0;
        const std::uint64_t changed = blocks ? blocks[row] : ~std::uint64_t{0};
#if defined(__x86_64__) || defined(__i386__)
        if (haveShuffles) {
            // Two runs at a time where the processor can, then the one left over.
            if (haveWideShuffles && !oneRunAtATime) x = drawChunkPairs(*this, s, bytes, o, pitch, copies, changed);
            if (x / 16 < chunkStarts.size()) x = drawChunks(*this, s, bytes, o, pitch, copies, x / 16, changed);
            if ((changed & tailBlocks) == 0) x = w;  // the columns after the runs stay
        }
#endif
        for (std::size_t c = x; c < w; ++c) o[c] = colours[s[map[c]] & 15];
        for (int k = 1; k < copies; ++k)
            std::memcpy(o + static_cast<std::size_t>(k) * pitch + x, o + x, (w - x) * sizeof *o);
        y += copies;
    }
}

namespace window {

bool handOverFrame(Live& live, const pc::Frame& frame) {
    const auto h = static_cast<std::size_t>(std::max(frame.height, 0)), w = static_cast<std::size_t>(std::max(frame.width, 0));
    const bool sameSize = live.handedOver && frame.width == live.lastWidth && frame.height == live.lastHeight;
    // A frame the PC did not scan again shows the picture of the one before it, and so does one
    // it scanned again to find every pixel and colour as they were (display memory written with
    // what it held, or where the beam does not show it): nothing to copy, and nothing new for the
    // window to wake up for.
    const bool scannedTheSame = !frame.unchanged && sameSize && frame.changesKnown && frame.rowsChanged.size() == h &&
                                std::all_of(frame.rowsChanged.begin(), frame.rowsChanged.end(), [](std::uint64_t c) { return c == 0; }) &&
                                frame.rgb == live.lastRgb;
    const bool repeat = (frame.unchanged || scannedTheSame) && live.handedOver;
    if (!repeat) live.copying.assign(frame.pixels.begin(), frame.pixels.end());
    std::lock_guard lock(live.frameMutex);
    FrameSlot& slot = live.slots[live.nextSlot];
    // What changed since the frame before, while its picture is here to compare with (the
    // window then compares nothing itself).
    const std::uint64_t previousRun = live.lastSameAs;
    slot.rowsKnown = false;
    if (repeat) {
        slot.rowsChanged.assign(h, 0);
        slot.rowsKnown = true;
    } else if (sameSize && frame.changesKnown && frame.rowsChanged.size() == h) {
        // The scan marked what it changed of the frame before, the last one handed over.
        slot.rowsChanged.assign(frame.rowsChanged.begin(), frame.rowsChanged.end());
        slot.rowsKnown = true;
    } else if (sameSize && live.copying.size() == w * h) {
        for (const FrameSlot& s : live.slots)
            if (s.hasPixels && s.sameAs == previousRun && s.width == frame.width && s.height == frame.height &&
                s.pixels.size() == w * h) {
                compareRows(live.copying, s.pixels, w, h, slot.rowsChanged);
                slot.rowsKnown = true;
                break;
            }
    }
    slot.after = live.lastNumber;
    live.handedOver = true;
    live.lastNumber = frame.number;
    live.lastWidth = frame.width;
    live.lastHeight = frame.height;
    live.lastRgb = frame.rgb;
    if (!repeat) live.lastSameAs = frame.number;
    // The slot's picture may be the only one of its run: it stays for the new frame when that
    // belongs to the run, else it moves to the oldest frame of the run still held.
    const bool keep = repeat && slot.hasPixels && slot.sameAs == live.lastSameAs;
    if (slot.hasPixels && !keep) {
        FrameSlot* heir = nullptr;
        for (FrameSlot& s : live.slots)
            if (&s != &slot && s.held.valid && !s.hasPixels && s.sameAs == slot.sameAs && s.width == slot.width &&
                s.height == slot.height && (!heir || s.held.number < heir->held.number))
                heir = &s;
        if (heir) {
            heir->pixels.swap(slot.pixels);
            heir->hasPixels = true;
        }
        slot.hasPixels = false;
    }
    if (!repeat) {
        slot.pixels.swap(live.copying);
        slot.hasPixels = true;
    }
    slot.rgb = frame.rgb;
    slot.width = frame.width;
    slot.height = frame.height;
    slot.held = {frame.number, frame.time, true};
    slot.sameAs = live.lastSameAs;
    live.nextSlot = (live.nextSlot + 1) % frameSlots;
    // The window waits for something new to show (untilNextFrame): this is it.
    const bool wake = !repeat && live.wakeOnChange;
    if (wake) live.wakeOnChange = false;
    return wake;
}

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
    // Where the frame's picture is: its own slot, or the one of its run that holds it.
    FrameSlot* picture = best.hasPixels ? &best : nullptr;
    for (std::size_t i = 0; i < frameSlots && !picture; ++i) {
        FrameSlot& s = live.slots[i];
        if (s.hasPixels && s.sameAs == best.sameAs && s.width == best.width && s.height == best.height) picture = &s;
    }
    const bool onScreen = screen.shown && best.sameAs == screen.shownSameAs && best.width == screen.width &&
                          best.height == screen.height && screen.shownPixels.size() == w * h;
    if (!picture && !onScreen) {
        // Not to be had (handOverFrame keeps every run's picture while a frame of it is held).
        best.held.valid = false;
        return Taken::none;
    }
    const std::vector<std::uint8_t>& pixels = picture ? picture->pixels : screen.shownPixels;
    const bool comparable = screen.shown && best.width == screen.width && best.height == screen.height &&
                            best.rgb == screen.shownRgb && pixels.size() == screen.shownPixels.size() &&
                            pixels.size() == w * h;
    // The PC said nothing changed since the frame on screen: nothing to compare or draw.
    const bool same = comparable && onScreen;
    screen.changedRows.assign(h, comparable ? 0 : ~std::uint64_t{0});
    bool changed = !comparable;
    bool known = false;
    if (comparable && !same) {
        // The PC's comparisons, frame by frame back to the one on screen, where it made them all.
        for (const FrameSlot* f = &best; f;) {
            known = f->rowsKnown && f->rowsChanged.size() == h && f->width == best.width && f->height == best.height;
            if (!known) break;
            for (std::size_t y = 0; y < h; ++y) screen.changedRows[y] |= f->rowsChanged[y];
            if (f->after == *screen.shown) break;
            const FrameSlot* before = nullptr;
            for (const FrameSlot& s : live.slots)
                if (s.held.valid && s.held.number == f->after) before = &s;
            known = before != nullptr && f->after > *screen.shown;
            f = known ? before : nullptr;
        }
        if (known) {
            for (const std::uint64_t c : screen.changedRows) changed = changed || c != 0;
        }
    }
    if (comparable && !same && !known) changed = compareRows(pixels, screen.shownPixels, w, h, screen.changedRows);
    live.wakeOnChange = false;
    if (screen.shown) {
        // Frames between that showed what was on screen were seen all the same: those before the
        // first one that showed something else (the PC's runs of unchanged frames say which it
        // was, even once the slots of the frames before it have been taken again).
        std::uint64_t change = best.held.number;
        for (const FrameSlot& s : live.slots) {
            if (!s.held.valid || s.held.number <= *screen.shown || s.held.number > best.held.number) continue;
            if (s.sameAs == screen.shownSameAs && s.width == screen.width && s.height == screen.height) continue;
            change = std::min(change, s.sameAs > *screen.shown ? s.sameAs : s.held.number);
        }
        screen.distinct += change - *screen.shown - 1;
        screen.skipped += best.held.number - change;
    }
    // (One the PC handed over as what was on screen has been seen since its time.)
    for (const HeldFrame& f : held)
        if (!same && f.valid && f.number > best.held.number && f.time <= now) {
            ++screen.late;  // a later frame is due already: this one is on screen late
            break;
        }
    ++screen.distinct;
    screen.shown = best.held.number;
    screen.shownSameAs = best.sameAs;
    // The slot's buffer is the shown frame's now, and the old one goes back to the slot.
    if (!onScreen) {
        screen.shownPixels.swap(picture->pixels);
        picture->hasPixels = false;
    }
    best.held.valid = false;
    screen.shownRgb = best.rgb;
    screen.width = best.width;
    screen.height = best.height;
    if (screen.shownPixels.size() != w * h) screen.shownPixels.resize(w * h);  // never read past it
    return changed ? Taken::changed : Taken::same;
}

// How long until the next frame after the one on screen falls due at the presentation clock's
// `now`; a short while when the PC has not made it yet.
Clock::duration untilNextFrame(Live& live, const Screen& screen, pc::Time now, bool untilChange) {
    // The next frame with something new to show; frames the PC handed over as showing what is on
    // screen need no wake-up of their own. Failing one, the last frame held: any the PC hands
    // over later fall due after it.
    std::optional<pc::Time> next, last;
    {
        std::lock_guard lock(live.frameMutex);
        for (const FrameSlot& slot : live.slots) {
            if (!slot.held.valid || (screen.shown && slot.held.number <= *screen.shown)) continue;
            if (!last || slot.held.time > *last) last = slot.held.time;
            const bool same = screen.shown && slot.sameAs == screen.shownSameAs && slot.width == screen.width &&
                              slot.height == screen.height;
            if (!same && (!next || slot.held.time < *next)) next = slot.held.time;
        }
        if (!next && last && untilChange) {
            // Nothing new to show: the PC says when there is (frameHook).
            live.wakeOnChange = true;
            return untilChangeAtMost;
        }
    }
    if (!next) next = last;
    if (!next) return std::chrono::milliseconds(4);
    if (*next <= now) return Clock::duration::zero();
    const auto us = static_cast<std::int64_t>(pc::microsecondsFromUnits(*next - now));
    return std::chrono::microseconds(std::min<std::int64_t>(us, 100'000));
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

namespace {

// The overlay's size factor in an output this wide.
int overlayZoom(int outputWidth) { return outputWidth >= 1280 ? 2 : 1; }

}  // namespace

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

namespace {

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
    SDL_Surface* ws = nullptr;
    if (screen.x11) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(screen.window, &w, &h);
        bool fresh = false;
        ws = x11Picture(*screen.x11, w, h, fresh);
        if (fresh) screen.surface = nullptr;
    } else {
        ws = SDL_GetWindowSurface(screen.window);
    }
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
        // Runs of changed source rows, each drawn and sent as one rectangle; drawn only where
        // they changed when the surface holds the picture before in the same colours.
        const bool onDrawn = !full && screen.drawnColours == colours;
        screen.drawnColours = colours;
        const int rowsOf = screen.height;
        for (int from = 0; from < rowsOf;) {
            if (!full && !screen.changedRows[static_cast<std::size_t>(from)]) {
                ++from;
                continue;
            }
            int to = from + 1;
            while (to < rowsOf && (full || screen.changedRows[static_cast<std::size_t>(to)])) ++to;
            screen.scaler.draw(screen.shownPixels.data(), colours.data(), origin, pitch, from, to,
                               onDrawn ? screen.changedRows.data() : nullptr);
            int first = 0, last = 0;
            screen.scaler.outputRows(from, to, first, last);
            if (last > first) rects.push_back({r.x, r.y + first, r.w, last - first});
            from = to;
        }
    }
    if (screen.showOverlay && !screen.overlayPixels.empty()) blendOverlay(screen, target, r);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    screen.surfaceDrawn = haveFrame;
    if (screen.x11) {
        if (full) rects.assign(1, SDL_Rect{0, 0, ws->w, ws->h});
        x11Send(*screen.x11, rects.data(), static_cast<int>(rects.size()));
    } else if (full) {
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

}  // namespace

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
    std::vector<std::string> lines{text[0], text[1], text[2], text[3]};
    if (const std::size_t colon = info.saturation.find(": "); colon != std::string::npos) {
        lines.push_back(info.saturation.substr(0, colon) + ":");
        lines.push_back(info.saturation.substr(colon + 2));
    }
    return lines;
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

namespace {

// SDL's video drivers that show nothing: its fallback where there is no window system
// (offscreen), and the one tests ask for (dummy).
bool showsNothing(const char* video) { return !std::strcmp(video, "dummy") || !std::strcmp(video, "offscreen"); }

}  // namespace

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

bool chooseDrawing(Screen& screen) {
    // Without a GPU, OpenGL would be a software rasteriser, dearer than drawing the picture
    // straight into the window ourselves.
    if (mayHaveGpu()) {
        screen.renderer = SDL_CreateRenderer(screen.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        if (screen.renderer && softwareRasteriser(screen.renderer)) {
            SDL_DestroyRenderer(screen.renderer);
            screen.renderer = nullptr;
        }
    }
    if (screen.renderer) return true;
    // On X11, the picture through a connection of our own where the server allows it.
    screen.x11 = openX11Output(screen.window);
    if (screen.x11) return true;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window system's own pixels
    return SDL_GetWindowSurface(screen.window) != nullptr;
}

LiveResult noDisplay(const char* what) {
    LiveResult r;
    r.exitCode = 2;
    r.noDisplay = true;
    r.noDisplayReason = std::string(what) + ": " + SDL_GetError();
    return r;
}

}  // namespace window
}  // namespace vd::host
