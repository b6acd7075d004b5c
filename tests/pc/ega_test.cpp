// The adapter: write modes, latches, the scanned picture and the attribute controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>

#include "pc/bios.h"
#include "pc/pc.h"
#include "pc/textfont.h"

namespace vd::pc {
namespace {

std::unique_ptr<Pc> makePc(const char* adapter = "ega") {
    auto pc = std::make_unique<Pc>();
    PcConfig config;
    config.adapter = findAdapterProfile(adapter);
    powerOn(*pc, config);
    return pc;
}

void setGraphics(Pc& pc, std::uint8_t index, std::uint8_t value) {
    out16(pc, port::graphicsIndex, static_cast<std::uint16_t>(index | value << 8));
}
void setMapMask(Pc& pc, std::uint8_t value) {
    out16(pc, port::sequencerIndex, static_cast<std::uint16_t>(seq::mapMask | value << 8));
}

// Every way of spreading the planes into pixels that this processor runs, narrowest first; the
// way chosen at load is chosen again when the loop is done.
std::vector<int> spreadWays() {
#if defined(__x86_64__) || defined(__i386__)
    std::vector<int> ways;
    for (int w = 0; w <= static_cast<int>(egaDetail::widestSpreadWay()); ++w) ways.push_back(w);
    return ways;
#else
    return {0};
#endif
}
struct SpreadWayChosen {
#if defined(__x86_64__) || defined(__i386__)
    explicit SpreadWayChosen(int way) { egaDetail::spreadWay = static_cast<egaDetail::SpreadWay>(way); }
    ~SpreadWayChosen() { egaDetail::spreadWay = egaDetail::widestSpreadWay(); }
#else
    explicit SpreadWayChosen(int) {}
#endif
};

struct WriteCase {
    const char* name;
    std::uint8_t mode, mapMask, bitMask, cpu;
    std::array<std::uint8_t, 4> latches;  // what the planes hold before (loaded by a read)
    std::array<std::uint8_t, 4> expected;
};

TEST(EgaWriteModes, EachModeMapMaskBitMaskAndLatchCombination) {
    const WriteCase cases[] = {
        {"mode 0 all planes", 0, 0x0F, 0xFF, 0x5A, {0, 0, 0, 0}, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"mode 0 map mask 05", 0, 0x05, 0xFF, 0x5A, {0x11, 0x22, 0x33, 0x44}, {0x5A, 0x22, 0x5A, 0x44}},
        {"mode 0 bit mask keeps latch bits", 0, 0x0F, 0xF0, 0x00, {0xFF, 0x0F, 0xAA, 0x55}, {0x0F, 0x0F, 0x0A, 0x05}},
        {"mode 1 copies latches", 1, 0x03, 0x00, 0x77, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x78}},
        {"mode 1 ignores cpu byte and bit mask", 1, 0x0F, 0x0F, 0xFF, {0x81, 0x42, 0x24, 0x18}, {0x81, 0x42, 0x24, 0x18}},
        {"mode 2 colour 5 everywhere", 2, 0x0F, 0xFF, 0x05, {0, 0xFF, 0, 0xFF}, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 2 through one bit", 2, 0x0F, 0x20, 0x0A, {0, 0, 0xFF, 0xFF}, {0x00, 0x20, 0xDF, 0xFF}},
        {"mode 2 map mask 0C", 2, 0x0C, 0xFF, 0x0F, {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0xFF, 0xFF}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto pc = makePc();
        bios::setMode(*pc, 0x10);
        for (int p = 0; p < 4; ++p) pc::egaSetPlaneByte(pc->ega, p, 100, c.latches[p]);
        vramRead(*pc, 100);  // loads all four latches
        setGraphics(*pc, gc::mode, c.mode);
        setGraphics(*pc, gc::bitMask, c.bitMask);
        setMapMask(*pc, c.mapMask);
        vramWrite(*pc, 100, c.cpu);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::egaPlaneByte(pc->ega, p, 100), c.expected[p]) << "plane " << p;
    }
}

TEST(EgaReads, LoadAllFourLatchesAndReturnTheSelectedPlane) {
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    for (int p = 0; p < 4; ++p) pc::egaSetPlaneByte(pc->ega, p, 0x1234, static_cast<std::uint8_t>(0x10 * (p + 1)));
    for (std::uint8_t map = 0; map < 4; ++map) {
        setGraphics(*pc, gc::readMapSelect, map);
        EXPECT_EQ(vramRead(*pc, 0x1234), 0x10 * (map + 1));
    }
    EXPECT_EQ(pc->ega.latches, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));
    // A latch copy moves all four planes, whatever the read returned.
    setGraphics(*pc, gc::mode, 1);
    vramWrite(*pc, 0x0010, 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::egaPlaneByte(pc->ega, p, 0x0010), 0x10 * (p + 1));
}

TEST(EgaSetMode, ClearsEveryPlaneAndRestoresDefaults) {
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    pc->ega.memory.fill(0xABABABABu);
    setGraphics(*pc, gc::mode, 2);
    setGraphics(*pc, gc::bitMask, 0x0F);
    for (std::uint8_t mode : {std::uint8_t{0x0D}, std::uint8_t{0x10}}) {
        bios::setMode(*pc, mode);
        for (const auto& plane : pc::egaPlanes(pc->ega))
            EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(pc->ega.graphics[gc::mode], 0);
        EXPECT_EQ(pc->ega.graphics[gc::bitMask], 0xFF);
        EXPECT_EQ(pc->ega.crtc[crtc::offset], mode == 0x0D ? 0x14 : 0x28);
    }
}

// Runs until the frame with the given number has been handed over, collecting it.
struct FrameCatcher {
    std::uint64_t want = 0;
    Frame got;
    bool seen = false;
};

Frame captureFrame(Pc& pc, std::uint64_t number) {
    FrameCatcher catcher{number, {}, false};
    pc.host.context = &catcher;
    pc.host.wantFrame = [](void* c, std::uint64_t n) { return n == static_cast<FrameCatcher*>(c)->want; };
    pc.host.frame = [](void* c, const Frame& f) {
        auto* k = static_cast<FrameCatcher*>(c);
        k->got = f;
        k->seen = true;
    };
    while (!catcher.seen) spend(pc, 1000);
    pc.host = {};
    return catcher.got;
}

TEST(EgaDisplay, StartAddressTakesEffectFromTheNextFrame) {
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    pc::egaSetPlaneByte(pc->ega, 0, 80, 0x80);   // pixel (0, 1): colour 1
    pc::egaSetPlaneByte(pc->ega, 1, 160, 0x80);  // pixel (0, 2): colour 2
    std::map<std::uint64_t, std::uint8_t> firstPixel;
    pc->host.context = &firstPixel;
    pc->host.wantFrame = [](void*, std::uint64_t) { return true; };
    pc->host.frame = [](void* c, const Frame& f) { (*static_cast<std::map<std::uint64_t, std::uint8_t>*>(c))[f.number] = f.pixels[0]; };
    const std::uint64_t m = pc->retraces + 1;
    // Written while frame m is on display: frame m + 1 starts one line further down.
    while (pc->now < m * pc->framePeriod + pc->displayDelay + 1000) spend(*pc, 50);
    out16(*pc, port::crtcIndex, static_cast<std::uint16_t>(crtc::startLow | 80 << 8));
    // Written after retrace m + 2 has begun: that frame was latched already, the next one shows it.
    while (pc->retraces < m + 2) spend(*pc, 50);
    out16(*pc, port::crtcIndex, static_cast<std::uint16_t>(crtc::startLow | 160 << 8));
    while (pc->retraces < m + 5) spend(*pc, 1000);
    EXPECT_EQ(firstPixel[m], 0);
    EXPECT_EQ(firstPixel[m + 1], 1);
    EXPECT_EQ(firstPixel[m + 2], 1);
    EXPECT_EQ(firstPixel[m + 3], 2);
}

TEST(EgaDisplay, EachLineShowsDisplayMemoryAsTheBeamPassedIt) {
    // A change made during the display reaches the lines the beam has not drawn yet, and only
    // those: the top of the frame keeps the old contents, the bottom shows the new.
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    Frame got;
    pc->host.context = &got;
    pc->host.wantFrame = [](void*, std::uint64_t) { return true; };
    pc->host.frame = [](void* c, const Frame& f) { *static_cast<Frame*>(c) = f; };
    const std::uint64_t m = pc->retraces + 1;
    const Time midFrame = m * pc->framePeriod + pc->displayDelay + (pc->framePeriod - pc->displayDelay) / 2;
    while (pc->now < midFrame) spend(*pc, 50);
    out8(*pc, port::sequencerIndex, seq::mapMask);
    out8(*pc, port::sequencerData, 0x01);
    for (int line : {10, 340}) vramWrite(*pc, static_cast<std::uint16_t>(line * 80), 0x80);
    while (pc->retraces < m + 1) spend(*pc, 50);
    ASSERT_EQ(got.number, m);
    EXPECT_EQ(got.pixels[10 * 640], 0);   // drawn before the write
    EXPECT_EQ(got.pixels[340 * 640], 1);  // drawn after it
}

// Each row's blocks of 16 pixels (blockBit) that differ between two pictures of w x h pixels.
std::vector<std::uint64_t> blocksThatDiffer(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w,
                                            int h) {
    std::vector<std::uint64_t> rows(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto i = static_cast<std::size_t>(y * w + x);
            if (a[i] != b[i]) rows[static_cast<std::size_t>(y)] |= blockBit(static_cast<std::size_t>(x));
        }
    return rows;
}

struct TakenFrames {
    Pc* pc = nullptr;
    std::uint64_t skip = ~0ull;  // a frame the host does not want
    bool pixelsOnly = false;     // compare the pixels alone, not the colours and size
    std::map<std::uint64_t, bool> unchanged;
    std::map<std::uint64_t, bool> matchesFullScan;
    // The scan's marks of what changed since the frame taken before: right where it knew them,
    // and known wherever that frame had the same size.
    Frame last;
    bool haveLast = false;
    int marksKnown = 0, marksWrong = 0, marksMissing = 0;
};

// Takes every frame but `skip`, each checked against a full scan of memory as it is then.
void watchFrames(Pc& pc, TakenFrames& taken) {
    taken.pc = &pc;
    pc.frame.marksChanges = true;
    pc.host.context = &taken;
    pc.host.wantFrame = [](void* t, std::uint64_t n) { return n != static_cast<TakenFrames*>(t)->skip; };
    pc.host.frame = [](void* t, const Frame& f) {
        auto& k = *static_cast<TakenFrames*>(t);
        Frame full;
        full.number = f.number;
        egaScanFrame(k.pc->ega, k.pc->ega.shown, k.pc->adapter->vga, full);
        k.unchanged[f.number] = f.unchanged;
        k.matchesFullScan[f.number] =
            full.pixels == f.pixels && (k.pixelsOnly || (full.rgb == f.rgb && full.width == f.width));
        const bool sameSize = k.haveLast && k.last.width == f.width && k.last.height == f.height;
        if (f.changesKnown) {
            ++k.marksKnown;
            k.marksWrong += !sameSize || (!f.unchanged && f.rowsChanged != blocksThatDiffer(k.last.pixels, f.pixels, f.width, f.height));
        } else {
            k.marksMissing += sameSize && !f.unchanged;
        }
        k.last = f;
        k.haveLast = true;
    };
}

// A frame handed over unchanged is the previous one again; any write to display memory, any
// change of the display state or of the cursor's blink phase makes the next frame scanned anew.
// Each frame is checked against a full scan of memory as it is when the frame is handed over.
TEST(EgaDisplay, AFrameLikeTheLastIsFlaggedUnchangedAndAnyChangeScansAgain) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        void (*change)(Pc&);  // done in the middle of frame m + 1's display
        bool frameUnchanged, frameAfterUnchanged;  // frames m + 1 and m + 2
    };
    const Case cases[] = {
        {"no change", 0x10, [](Pc&) {}, true, true},
        {"a write below the beam", 0x10, [](Pc& pc) { vramWrite(pc, 340 * 80, 0x55); }, false, false},
        {"a write above the beam", 0x10, [](Pc& pc) { vramWrite(pc, 10 * 80, 0x55); }, false, false},
        {"a latch copy", 0x10, [](Pc& pc) {
             setGraphics(pc, gc::mode, 1);
             vramMove(pc, 0, 8000, 40, 4);
             setGraphics(pc, gc::mode, 0);
         }, false, false},
        {"a palette register", 0x10, [](Pc& pc) {
             in8(pc, port::inputStatus1);
             out8(pc, port::attributeController, 0 | attr::paletteAddressSource);
             out8(pc, port::attributeController, 0x3F);
         }, true, false},
        {"the start address", 0x10, [](Pc& pc) { out16(pc, port::crtcIndex, crtc::startLow | 80 << 8); }, true, false},
        {"a text cell", 0x03, [](Pc& pc) { textWrite(pc, 2 * 81, 'x'); }, false, false},
        {"a mode set", 0x0D, [](Pc& pc) { bios::setMode(pc, 0x0D); }, false, false},
    };
    for (const Case& c : cases) {
        auto pc = makePc();
        bios::setMode(*pc, c.mode);
        setMapMask(*pc, 0x0F);
        vramWrite(*pc, 0, 0x81);
        TakenFrames taken;
        watchFrames(*pc, taken);
        // Away from the cursor's blink: frames m to m + 3 share one phase.
        const std::uint64_t start = pc->retraces;
        while (pc->retraces < start + 2 || pc->retraces % 16 != 2) spend(*pc, 1000);
        const std::uint64_t m = pc->retraces + 1;
        const Time midFrame = (m + 1) * pc->framePeriod + pc->displayDelay + (pc->framePeriod - pc->displayDelay) / 2;
        while (pc->now < midFrame) spend(*pc, 50);
        c.change(*pc);
        while (pc->retraces < m + 4) spend(*pc, 1000);
        EXPECT_TRUE(taken.unchanged[m]) << c.name;
        EXPECT_EQ(taken.unchanged[m + 1], c.frameUnchanged) << c.name;
        EXPECT_EQ(taken.unchanged[m + 2], c.frameAfterUnchanged) << c.name;
        EXPECT_TRUE(taken.unchanged[m + 3]) << c.name;
        for (std::uint64_t n = m; n < m + 4; ++n)
            if (n != m + 1) {
                EXPECT_TRUE(taken.matchesFullScan[n]) << c.name << " frame " << n - m;
            }
        EXPECT_GT(taken.marksKnown, 0) << c.name;
        EXPECT_EQ(taken.marksWrong, 0) << c.name;
        EXPECT_EQ(taken.marksMissing, 0) << c.name;
    }
}

TEST(EgaDisplay, AWriteInAFrameNotTakenAndTheCursorBlinkScanAgain) {
    for (const std::uint8_t mode : {std::uint8_t{0x10}, std::uint8_t{0x03}}) {
        auto pc = makePc("vga");
        bios::setMode(*pc, mode);
        TakenFrames taken;
        taken.pixelsOnly = true;
        watchFrames(*pc, taken);
        while (pc->retraces % 16 != 4) spend(*pc, 1000);
        const std::uint64_t m = pc->retraces + 1;  // frames m + 10 and m + 11 differ in blink phase
        taken.skip = m + 2;
        while (pc->retraces < m + 2) spend(*pc, 1000);
        if (mode == 0x03) textWrite(*pc, 0, 'y'); else vramWrite(*pc, 0, 0xFF);
        while (pc->retraces < m + 14) spend(*pc, 1000);
        EXPECT_FALSE(taken.unchanged.contains(m + 2));
        EXPECT_FALSE(taken.unchanged[m + 3]) << int(mode) << ": written while frame m + 2 was not taken";
        EXPECT_TRUE(taken.unchanged[m + 4]);
        EXPECT_TRUE(taken.unchanged[m + 12]);
        EXPECT_EQ(taken.unchanged[m + 11], mode != 0x03) << int(mode) << ": the cursor blinks";
        for (const auto& [n, same] : taken.matchesFullScan) EXPECT_TRUE(same) << int(mode) << " frame " << n - m;
        EXPECT_GT(taken.marksKnown, 0) << int(mode);
        EXPECT_EQ(taken.marksWrong, 0) << int(mode);
        EXPECT_EQ(taken.marksMissing, 0) << int(mode);
    }
}

// A frame scanned over the one before marks exactly the blocks of 16 pixels it changed, however
// it was scanned: eight pixels a plane byte and 32 at a time, across the planes' end, panned,
// 320 pixels wide, text of eight and nine columns, in two parts; and knows none over a buffer of
// another size.
TEST(EgaDisplay, AScanMarksTheBlocksItChanged) {
    auto ega = std::make_unique<Ega>();
    std::mt19937 random(23);
    for (auto& w : ega->memory) w = static_cast<std::uint32_t>(random());  // four planes' random bytes
    for (auto& b : ega->text) b = static_cast<std::uint8_t>(random());
    struct Case {
        std::uint8_t mode;
        bool vga;
        std::uint16_t start;
        std::uint8_t panning;
        int split;  // the second scan in two parts, split at this line
    };
    const Case cases[] = {
        {0x10, false, 0, 0, 350},     {0x10, false, 0xFFFD, 0, 100},  // the lines across the end
        {0x10, false, 0x0101, 3, 7},  {0x0D, false, 0x8001, 0, 199},
        {0x0D, false, 0xFFE3, 5, 1},  {0x03, false, 0, 0, 20},
        {0x03, true, 0x3FC0, 0, 391},
    };
    for (const int way : spreadWays())
    for (const Case& c : cases) {
        const SpreadWayChosen chosen(way);
        ega->mode = c.mode;
        DisplayState s;
        s.startAddress = c.start;
        s.pitch = c.mode == 0x0D ? 40 : 80;
        s.pelPanning = c.panning;
        s.cursorAddress = 0xFFFF;
        Frame f;
        f.marksChanges = true;
        egaScanFrame(*ega, s, c.vga, f);
        EXPECT_FALSE(f.changesKnown) << "a new buffer, mode " << int{c.mode};
        const std::vector<std::uint8_t> before = f.pixels;
        // Scattered bytes, a line's first and last pixels among them, then the scan again.
        std::vector<std::size_t> changed{c.start, static_cast<std::uint16_t>(c.start + s.pitch - 1)};
        for (int k = 0; k < 40; ++k) changed.push_back(random() % 65'536);
        for (const std::size_t at : changed) pc::egaSetPlaneByte(*ega, at % 4, at, pc::egaPlaneByte(*ega, at % 4, at) ^ static_cast<std::uint8_t>(1 << (random() % 8)));
        // Characters and colours of cells on the screen, every column's among them.
        for (std::size_t k = 0; k < 160; ++k) {
            const std::size_t cell = (c.start + k * 81) & 0x3FFF;
            ega->text[cell * 2 + k % 2] ^= static_cast<std::uint8_t>(1 << (random() % 8));
        }
        egaBeginFrame(*ega, s, c.vga, f);
        egaScanLines(*ega, s, c.vga, f, 0, c.split);
        egaScanLines(*ega, s, c.vga, f, c.split, f.height);
        EXPECT_TRUE(f.changesKnown) << "mode " << int{c.mode};
        const std::vector<std::uint64_t> want = blocksThatDiffer(before, f.pixels, f.width, f.height);
        EXPECT_EQ(f.rowsChanged, want) << "mode " << int{c.mode} << " start " << c.start << " panning " << int{c.panning}
                                       << " way " << way;
        EXPECT_GT(std::count_if(want.begin(), want.end(), [](std::uint64_t m) { return m != 0; }), 3) << "mode " << int{c.mode};
        // Another size: the buffer before is no picture to compare with.
        ega->mode = c.mode == 0x0D ? 0x10 : 0x0D;
        egaScanFrame(*ega, s, c.vga, f);
        EXPECT_FALSE(f.changesKnown) << "mode " << int{c.mode} << " then another";
    }
}

TEST(EgaDisplay, PitchAndPelPanningShapeTheScannedPicture) {
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    // A 160-byte pitch: line 1 starts at byte 160.
    out16(*pc, port::crtcIndex, static_cast<std::uint16_t>(crtc::offset | 0x50 << 8));
    pc::egaSetPlaneByte(pc->ega, 1, 160, 0x20);  // line 1, pixel 2, colour 2
    in8(*pc, port::inputStatus1);
    out8(*pc, port::attributeController, attr::pelPanning | attr::paletteAddressSource);
    out8(*pc, port::attributeController, 2);  // shift the picture left by two pixels
    const Frame f = captureFrame(*pc, pc->retraces + 1);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 350);
    EXPECT_EQ(f.pixels[640 + 0], 2);
    EXPECT_EQ(f.pixels[640 + 2], 0);
}

// Each pixel of a graphics frame is bit 7 - x % 8 of its byte in each enabled plane, whatever
// the start address (the planes wrap at 64 KB), pitch, panning and plane enable.
TEST(EgaDisplay, GraphicsScanIsEachPixelsBitOfEachEnabledPlane) {
    auto ega = std::make_unique<Ega>();
    std::mt19937 random(7);
    for (auto& w : ega->memory) w = static_cast<std::uint32_t>(random());  // four planes' random bytes
    struct Case {
        std::uint8_t mode;
        std::uint16_t start, pitch;
        std::uint8_t panning, enable;
    };
    const Case cases[] = {
        {0x10, 0, 80, 0, 0x0F},       {0x10, 0xFFF0, 80, 0, 0x0F},  // across the planes' end
        {0x10, 0xFFFD, 80, 0, 0x0B},  {0x10, 0x1234, 160, 0, 0x05},
        {0x10, 0x0101, 80, 3, 0x0F},  {0x0D, 0x8001, 40, 0, 0x0E},
        {0x0D, 0xFFE3, 42, 5, 0x07},  {0x10, 0xFFB9, 80, 7, 0x0A},  // panned across the end
    };
    for (const int way : spreadWays())
    for (const Case& c : cases) {
        const SpreadWayChosen chosen(way);
        ega->mode = c.mode;
        DisplayState s;
        s.startAddress = c.start;
        s.pitch = c.pitch;
        s.pelPanning = c.panning;
        s.planeEnable = c.enable;
        Frame f;
        egaScanFrame(*ega, s, false, f);
        int wrong = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const int at = x + c.panning;
                const auto addr = static_cast<std::uint16_t>(c.start + y * c.pitch + at / 8);
                int want = 0;
                for (int p = 0; p < 4; ++p)
                    if ((c.enable >> p & 1) && (pc::egaPlaneByte(*ega, static_cast<std::size_t>(p), addr) >> (7 - at % 8) & 1)) want |= 1 << p;
                wrong += f.pixels[static_cast<std::size_t>(y * f.width + x)] != want;
            }
        EXPECT_EQ(wrong, 0) << "mode " << int{c.mode} << " start " << c.start << " panning " << int{c.panning} << " way " << way;
    }
}

// Each pixel of a text frame is its glyph's bit in the foreground or background colour of its
// cell's attribute; the cursor's lines are foreground across its cell while it shows; the VGA's
// ninth column repeats the eighth for the line-drawing characters. Also for a scan of part of
// the lines, starting and ending inside a character row.
TEST(EgaDisplay, TextScanIsEachCellsGlyphInItsColours) {
    auto ega = std::make_unique<Ega>();
    std::mt19937 random(11);
    for (auto& b : ega->text) b = static_cast<std::uint8_t>(random());
    ega->mode = 0x03;
    struct Case {
        bool vga;
        std::uint16_t start, cursor;
        std::uint8_t cursorStart, cursorEnd;
        std::uint64_t frame;  // the cursor shows in frames 0-15 of every 32
        int from, to;
    };
    const Case cases[] = {
        {false, 0, 81, 12, 13, 0, 0, 350},        {false, 0x3FF0, 0x3FF5, 0, 13, 3, 0, 350},  // across the end
        {false, 160, 165, 5, 5, 20, 0, 350},      {false, 0, 81, 12, 13, 0, 17, 45},
        {true, 0, 1999, 13, 15, 0, 0, 400},       {true, 0x3FC0, 0x3FC1, 0, 15, 1, 7, 391},
        {true, 80, 0, 14, 15, 16, 0, 400},
    };
    for (const Case& c : cases) {
        DisplayState s;
        s.startAddress = c.start;
        s.cursorAddress = c.cursor;
        s.cursorStart = c.cursorStart;
        s.cursorEnd = c.cursorEnd;
        Frame f;
        f.number = c.frame;
        egaBeginFrame(*ega, s, c.vga, f);
        std::fill(f.pixels.begin(), f.pixels.end(), std::uint8_t{0xEE});
        egaScanLines(*ega, s, c.vga, f, c.from, c.to);
        const int cellW = c.vga ? 9 : 8, cellH = c.vga ? 16 : 14;
        int wrong = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                int want = 0xEE;
                if (y >= c.from && y < c.to) {
                    const int row = y / cellH, line = y % cellH, col = x / cellW, dot = x % cellW;
                    const unsigned cell = (c.start + static_cast<unsigned>(row * 80 + col)) & 0x3FFF;
                    const std::uint8_t ch = ega->text[cell * 2], at = ega->text[cell * 2 + 1];
                    const bool cursor = c.frame / 16 % 2 == 0 && cell == (c.cursor & 0x3FFFu);
                    int bits = c.vga ? textFont16[ch][static_cast<std::size_t>(line)] : textFont14[ch][static_cast<std::size_t>(line)];
                    if (cursor && line >= c.cursorStart && line <= c.cursorEnd) bits = 0xFF;
                    bool on;
                    if (dot < 8)
                        on = bits >> (7 - dot) & 1;
                    else
                        on = (ch >= 0xC0 && ch <= 0xDF && (bits & 1)) || (cursor && bits == 0xFF);
                    want = on ? (at & 0x0F) : (at >> 4);
                }
                wrong += f.pixels[static_cast<std::size_t>(y * f.width + x)] != want;
            }
        EXPECT_EQ(wrong, 0) << (c.vga ? "vga" : "ega") << " start " << c.start << " cursor " << c.cursor << " lines "
                            << c.from << "-" << c.to;
    }
}

TEST(EgaAttributeController, FlipFlopAlternatesAndIndexBit5Blanks) {
    auto pc = makePc();
    bios::setMode(*pc, 0x10);
    in8(*pc, port::inputStatus1);
    out8(*pc, port::attributeController, 0x03);  // index, bit 5 clear: blanked
    out8(*pc, port::attributeController, 0x3F);  // data
    out8(*pc, port::attributeController, 0x04);  // index again
    EXPECT_EQ(pc->ega.attribute[3], 0x3F);
    EXPECT_TRUE(captureFrame(*pc, pc->retraces + 1).blanked);
    // A status read puts the flip-flop back to index, whatever it was.
    in8(*pc, port::inputStatus1Mono);
    out8(*pc, port::attributeController, attr::paletteAddressSource);
    const Frame f = captureFrame(*pc, pc->retraces + 1);
    EXPECT_FALSE(f.blanked);
    EXPECT_EQ(f.rgb[3], 0xFFFFFFu);
    EXPECT_EQ(pc->ega.attribute[4], 0x04) << "the index write must not have landed as data";
}

TEST(EgaColours, SixBitColoursAnd200LineRgbi) {
    EXPECT_EQ(egaColourRgb(0x3F, ScreenKind::graphics350), 0xFFFFFFu);
    EXPECT_EQ(egaColourRgb(0x38, ScreenKind::graphics350), 0x555555u);
    EXPECT_EQ(egaColourRgb(0x07, ScreenKind::graphics350), 0xAAAAAAu);
    EXPECT_EQ(egaColourRgb(0x01, ScreenKind::graphics350), 0x0000AAu);
    EXPECT_EQ(egaColourRgb(0x09, ScreenKind::graphics350), 0x0000FFu);
    // 200-line modes: bits 0-2 and bit 4 as intensity; bits 3 and 5 have no effect.
    EXPECT_EQ(egaColourRgb(0x3C, ScreenKind::graphics200), 0xFF5555u);
    EXPECT_EQ(egaColourRgb(0x04, ScreenKind::graphics200), 0xAA0000u);
    EXPECT_EQ(egaColourRgb(0x28, ScreenKind::graphics200), 0x000000u);
    EXPECT_EQ(egaColourRgb(0x06, ScreenKind::graphics200), 0xAA5500u);  // brown
}

TEST(TextMode, TeletypeLineFeedsMoveTheCursorAndScroll) {
    auto pc = makePc();
    bios::setMode(*pc, 0x03);
    bios::teletype(*pc, 'A');
    EXPECT_EQ(pc->ega.text[0], 'A');
    for (int i = 0; i < 16; ++i) bios::teletype(*pc, 0x0A);
    EXPECT_EQ(pc->biosData[bda::cursorPosition + 1], 16);
    EXPECT_EQ(pc->biosData[bda::cursorPosition], 1);
    const std::uint16_t cell = static_cast<std::uint16_t>(pc->ega.crtc[crtc::cursorHigh] << 8 | pc->ega.crtc[crtc::cursorLow]);
    EXPECT_EQ(cell, 16 * 80 + 1);
    bios::teletype(*pc, 0x0D);
    EXPECT_EQ(pc->biosData[bda::cursorPosition], 0);
    for (int i = 0; i < 9; ++i) bios::teletype(*pc, 0x0A);  // past row 24: the screen scrolls
    EXPECT_EQ(pc->biosData[bda::cursorPosition + 1], 24);
    EXPECT_NE(pc->ega.text[0], 'A');
    const Frame f = captureFrame(*pc, pc->retraces + 1);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 350);
}

}  // namespace
}  // namespace vd::pc

namespace vd::pc {
namespace {

// Mode 10h with every plane byte set from its offset and plane (i x a + plane x b), and timer 0
// at 20 kHz on `handler`: an interrupt every few dozen bytes of a copy or fill.
void patternedWithTimer(Pc& pc, int a, int b, InterruptHandler handler, void* context) {
    bios::setMode(pc, 0x10);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 0x10000; ++i) pc::egaSetPlaneByte(pc.ega, p, i, static_cast<std::uint8_t>(i * a + p * b));
    dos::setVector(pc, 0x08, registerHandler(pc, handler, context));
    cli(pc);
    out8(pc, port::timerControl, 0x34);
    out8(pc, port::timer0, 59);
    out8(pc, port::timer0, 0);
    sti(pc);
}

// vramMove is rep movsb: the same planes, latches, clock and interrupts as its bytes one by one,
// for costs a byte that leave a remainder and for none: each interrupt lands after the access
// that reaches it, never a byte late.
TEST(EgaMove, IsExactlyItsBytesOneByOne) {
    for (const std::uint64_t cycles : {4u, 7u, 0u, 41u}) {
        SCOPED_TRACE(testing::Message() << cycles << " cycles a byte");
        struct Run {
            std::unique_ptr<Pc> pc;
            std::uint64_t calls = 0;
            std::uint64_t entries = 0;  // a hash of the times the handler was entered
        };
        Run runs[2];
        for (int variant = 0; variant < 2; ++variant) {
            Run& r = runs[variant];
            r.pc = makePc();
            Pc& pc = *r.pc;
            patternedWithTimer(pc, 7, 31, [](Pc& machine, void* c) {
                Run& run = *static_cast<Run*>(c);
                ++run.calls;
                run.entries = run.entries * 1'000'003 + machine.now;
                spend(machine, 300);
                out8(machine, port::picCommand, picEndOfInterrupt);
            }, &r);
            out16(pc, port::graphicsIndex, static_cast<std::uint16_t>(0x01 << 8 | gc::mode));
            out8(pc, port::sequencerIndex, seq::mapMask);
            out8(pc, port::sequencerData, 0x03);
            for (int line = 0; line < 200; ++line) {
                const auto to = static_cast<std::uint16_t>(0x1000 + line * 160);
                if (variant == 0) {
                    vramMove(pc, to, static_cast<std::uint16_t>(to + 1), 85, cycles);
                } else {
                    for (std::uint16_t b = 0; b < 85; ++b) {
                        spend(pc, cycles);
                        const std::uint8_t v = vramRead(pc, static_cast<std::uint16_t>(to + b + 1));
                        vramWrite(pc, static_cast<std::uint16_t>(to + b), v);
                    }
                }
            }
        }
        EXPECT_GT(runs[0].calls, 100u);
        EXPECT_EQ(runs[0].calls, runs[1].calls);
        EXPECT_EQ(runs[0].entries, runs[1].entries);
        EXPECT_EQ(runs[0].pc->now, runs[1].pc->now);
        EXPECT_EQ(runs[0].pc->cycleRemainder, runs[1].pc->cycleRemainder);
        EXPECT_EQ(runs[0].pc->accesses, runs[1].pc->accesses);
        EXPECT_EQ(runs[0].pc->ega.latches, runs[1].pc->ega.latches);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::egaPlanes(runs[0].pc->ega)[p], pc::egaPlanes(runs[1].pc->ega)[p]) << p;
    }
}

// vramFill is rep stosb: the same planes, clock and interrupts as its bytes one by one, each
// stored and then charged (the write that reaches an event lands before the event is taken), in
// every write mode, across the end of the 64 KB window, with a handler that moves the Bit Mask.
TEST(EgaFill, IsExactlyItsBytesOneByOne) {
    struct Case {
        std::uint8_t mode, mapMask, value;
        std::uint16_t offset;
        std::uint32_t count;
    };
    for (const Case c : {Case{0, 0x0F, 0x5A, 0x1000, 5000}, Case{1, 0x0B, 0x00, 0xF000, 0x3000},
                         Case{2, 0x07, 0x0D, 0xFF00, 0x400}, Case{0, 0x06, 0xC3, 0x8000, 70000}}) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " count " << c.count);
        struct Run {
            std::unique_ptr<Pc> pc;
            std::uint64_t calls = 0;
        };
        Run runs[2];
        for (int variant = 0; variant < 2; ++variant) {
            Run& r = runs[variant];
            r.pc = makePc();
            Pc& pc = *r.pc;
            patternedWithTimer(pc, 13, 71, [](Pc& machine, void* context) {
                auto& calls = *static_cast<std::uint64_t*>(context);
                ++calls;
                spend(machine, 200);
                out16(machine, port::graphicsIndex, static_cast<std::uint16_t>((calls * 37 & 0xFF) << 8 | gc::bitMask));
                out8(machine, port::picCommand, picEndOfInterrupt);
            }, &r.calls);
            vramRead(pc, 0x1234);  // latches for the modes that use them
            setGraphics(pc, gc::mode, c.mode);
            setGraphics(pc, gc::setReset, 0x05);
            setGraphics(pc, gc::enableSetReset, 0x03);
            setGraphics(pc, gc::dataRotate, 0x12);  // rotate by 2, OR with the latches
            setMapMask(pc, c.mapMask);
            if (variant == 0) {
                vramFill(pc, c.offset, c.value, c.count);
            } else {
                for (std::uint32_t i = 0; i < c.count; ++i) {
                    egaWrite(pc.ega, static_cast<std::uint16_t>(c.offset + i), c.value);
                    charge(pc, pc.memoryCost);
                }
            }
        }
        EXPECT_GT(runs[0].calls, 10u);
        EXPECT_EQ(runs[0].calls, runs[1].calls);
        EXPECT_EQ(runs[0].pc->now, runs[1].pc->now);
        EXPECT_EQ(runs[0].pc->accesses, runs[1].pc->accesses);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(pc::egaPlanes(runs[0].pc->ega)[p], pc::egaPlanes(runs[1].pc->ega)[p]) << p;
    }
}

}  // namespace
}  // namespace vd::pc

namespace vd::pc {
namespace {

// The adapter's reads and writes as the registers define them, one plane and one bit rule at a
// time: the model the adapter's own word-at-a-time code is held to.
struct ModelAdapter {
    std::array<std::array<std::uint8_t, 256>, 4> planes{};
    std::array<std::uint8_t, 4> latches{};
    std::array<std::uint8_t, 16> graphics{};
    std::uint8_t mapMask = 0x0F;

    std::uint8_t read(std::uint8_t offset) {
        for (int p = 0; p < 4; ++p) latches[p] = planes[p][offset];
        if (!(graphics[gc::mode] & 0x08)) return latches[graphics[gc::readMapSelect] & 3];
        std::uint8_t result = 0;
        for (int bit = 0; bit < 8; ++bit) {
            bool match = true;
            for (int p = 0; p < 4; ++p)
                if ((graphics[gc::colorDontCare] >> p & 1) &&
                    (latches[p] >> bit & 1) != (graphics[gc::colorCompare] >> p & 1))
                    match = false;
            if (match) result = static_cast<std::uint8_t>(result | 1 << bit);
        }
        return result;
    }
    void write(std::uint8_t offset, std::uint8_t value) {
        const int mode = graphics[gc::mode] & 3;
        const int count = graphics[gc::dataRotate] & 7, function = graphics[gc::dataRotate] >> 3 & 3;
        for (int p = 0; p < 4; ++p) {
            if (!(mapMask >> p & 1)) continue;
            if (mode == 1) {
                planes[p][offset] = latches[p];
                continue;
            }
            std::uint8_t out = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int d = 0;
                if (mode == 2)
                    d = value >> p & 1;
                else if (graphics[gc::enableSetReset] >> p & 1)
                    d = graphics[gc::setReset] >> p & 1;
                else
                    d = value >> ((bit + count) & 7) & 1;  // rotated right by `count`
                const int l = latches[p] >> bit & 1;
                d = function == 1 ? d & l : function == 2 ? d | l : function == 3 ? d ^ l : d;
                if (!(graphics[gc::bitMask] >> bit & 1)) d = l;
                out = static_cast<std::uint8_t>(out | d << bit);
            }
            planes[p][offset] = out;
        }
    }
};

// Random scripts of register settings, reads and writes over a few bytes: every read answers and
// every plane and latch ends as the model says, in every mode and function, and so do the
// colour-replace mode's shortcuts.
TEST(EgaAccesses, MatchAModelOnRandomScripts) {
    std::mt19937 random(21);
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    for (int script = 0; script < 200; ++script) {
        SCOPED_TRACE(script);
        auto pc = makePc();
        bios::setMode(*pc, 0x10);
        ModelAdapter model;
        model.graphics = pc->ega.graphics;
        model.mapMask = pc->ega.sequencer[seq::mapMask] & 0x0F;
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 16; ++i) pc::egaSetPlaneByte(pc->ega, p, i, model.planes[p][i] = byte());
        for (int step = 0; step < 400; ++step) {
            const auto offset = static_cast<std::uint8_t>(random() % 16);
            switch (random() % 8) {
                case 0: {
                    const auto index = static_cast<std::uint8_t>(random() % 9);
                    std::uint8_t value = byte();
                    if (index == gc::mode && random() % 2) value = static_cast<std::uint8_t>((value & ~3) | 2);
                    setGraphics(*pc, index, value);
                    model.graphics[index] = value;
                    break;
                }
                case 1: {
                    const std::uint8_t value = byte();
                    setMapMask(*pc, value);
                    model.mapMask = value & 0x0F;
                    break;
                }
                case 2:
                case 3: ASSERT_EQ(vramRead(*pc, offset), model.read(offset)) << "step " << step; break;
                case 6:
                case 7: {
                    // The shortcuts of the colour-replace mode, where it holds.
                    if (!egaColourReplaceWrites(pc->ega)) break;
                    const std::uint8_t value = byte();
                    if (random() % 2) {
                        egaColourWrite(pc->ega, offset, value);
                    } else {
                        egaReadThenColourWrite(pc->ega, offset, value);
                        model.read(offset);
                    }
                    model.write(offset, value);
                    break;
                }
                default: {
                    const std::uint8_t value = byte();
                    vramWrite(*pc, offset, value);
                    model.write(offset, value);
                    break;
                }
            }
            ASSERT_EQ(pc->ega.latches, model.latches) << "step " << step;
        }
        for (int p = 0; p < 4; ++p)
            for (int i = 0; i < 16; ++i) ASSERT_EQ(pc::egaPlaneByte(pc->ega, p, i), model.planes[p][i]) << p << " " << i;
    }
}

}  // namespace
}  // namespace vd::pc
