// --skip-to against a model of the demo's skip rules, the video path with a stand-in encoder,
// and the menu's choices given as keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/headless.h"
#include "host/terminal.h"
#include "host/video.h"
#include "pc/bios.h"
#include "pc/timer.h"

namespace vd::host {
namespace {

namespace fs = std::filesystem;

void waitRetraceStart(pc::Pc& pc) {
    while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
    while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
}

// Sections with the demo's ways of meeting the skip flag: one that returns on it at once, ones
// that prepare for a while and then take a flag already set as their own start (clear it, go
// on), one that ignores it. Each runs `length` frames unless it sees the flag.
struct ModelDemo {
    enum class Kind { returns, takesAtStart, ignores };
    struct Section {
        const char* name;
        Kind kind;
        int preparation;  // frames before the timed part
    };
    std::uint8_t skipFlag = 0;
    int length = 600;

    void setFlag(pc::Pc& pc, std::uint8_t value) {
        if (skipFlag != value)
            pc::report(pc, pc::FlagEvent{"skip", value});
        skipFlag = value;
    }

    static void keyboard(pc::Pc& pc, void* context) {
        auto& self = *static_cast<ModelDemo*>(context);
        if (pc::in8(pc, pc::port::keyboardData) == pc::scan::space) self.setFlag(pc, 1);
        pc::out8(pc, pc::port::picCommand, pc::picEndOfInterrupt);
    }

    static void main(pc::Pc& pc, void* context) {
        auto& self = *static_cast<ModelDemo*>(context);
        pc::dos::setVector(pc, 0x09, pc::registerHandler(pc, &keyboard, &self));
        const Section sections[] = {{"opening", Kind::returns, 0},   {"planes", Kind::takesAtStart, 40},
                                    {"starfield", Kind::takesAtStart, 2}, {"flash", Kind::ignores, 0},
                                    {"scroller", Kind::takesAtStart, 5}, {"jelly", Kind::takesAtStart, 5}};
        for (const Section& s : sections) {
            pc::report(pc, pc::SectionEvent{s.name, "enter", pc.retraces, {}, {}});
            for (int f = 0; f < s.preparation; ++f) waitRetraceStart(pc);
            if (s.kind == Kind::takesAtStart && self.skipFlag) self.setFlag(pc, 0);
            for (int f = 0; f < self.length; ++f) {
                waitRetraceStart(pc);
                if (s.kind != Kind::ignores && self.skipFlag) break;
            }
            pc::report(pc, pc::SectionEvent{s.name, "leave", pc.retraces, {}, {}});
        }
        pc::dos::terminate(pc, 0);
    }
};

// Frames each section ran, from the trace.
std::vector<std::pair<std::string, std::uint64_t>> sectionFrames(const std::vector<std::string>& trace) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    std::uint64_t entered = 0;
    for (const std::string& line : trace) {
        if (line.find("\"ev\":\"section\"") == std::string::npos) continue;
        const std::uint64_t frame = std::stoull(line.substr(line.find("\"frame\":") + 8));
        const std::size_t at = line.find("\"name\":\"") + 8;
        const std::string name = line.substr(at, line.find('"', at) - at);
        if (line.find("\"enter\"") != std::string::npos) entered = frame;
        else out.emplace_back(name, frame - entered);
    }
    return out;
}

TEST(SkipTo, LandsInTheNamedSectionWhicheverWayEachEarlierOneTakesTheFlag) {
    struct Case {
        const char* target;
        std::vector<std::string> skipped;  // sections that end early
    };
    const Case cases[] = {
        {"starfield", {"opening", "planes"}},
        {"scroller", {"opening", "planes", "starfield"}},  // the flash ignores SPACE and runs
        {"jelly", {"opening", "planes", "starfield", "scroller"}},
    };
    for (const Case& c : cases) {
        ModelDemo demo;
        HeadlessOptions options;
        options.keys = {};
        options.collectTrace = true;
        options.sections = {{"opening", "planes", "starfield", "flash", "scroller", "jelly"}, -1};
        options.skipTo = options.sections.index(c.target);
        const HeadlessResult r = runProgramHeadless(options, Program{&ModelDemo::main, &demo});
        ASSERT_EQ(r.exitCode, 0) << r.error;
        for (const auto& [name, frames] : sectionFrames(r.trace)) {
            const bool early = std::find(c.skipped.begin(), c.skipped.end(), name) != c.skipped.end();
            if (early) EXPECT_LT(frames, 60u) << c.target << ": " << name;
            else EXPECT_GE(frames, 600u) << c.target << ": " << name << " should run whole";
        }
    }
}

// A stand-in for ffmpeg: answers -version, keeps its arguments, and keeps the piped picture
// and sound.
// `beforeReading` runs before the picture is read (a pause lets the pipe fill).
fs::path writeStubEncoder(const fs::path& dir, const std::string& beforeReading = "") {
    const fs::path stub = dir / "stub-encoder";
    std::ofstream(stub) << "#!/bin/sh\n"
                           "echo \"$*\" >> \"$0.args\"\n"
                           "case \"$*\" in *-version*) exit 0;; *rawvideo*) " +
                               beforeReading +
                               " cat > \"$0.raw\";; *s16le*) cat > \"$0.pcm\";; esac\n"
                               "for last; do :; done\n"
                               "touch \"$last\"\n";
    fs::permissions(stub, fs::perms::owner_all);
    return stub;
}

struct Lines {  // mode 0Dh with line y in colour y mod 16, then 90 frames
    static void main(pc::Pc& pc, void*) {
        pc::bios::setMode(pc, 0x0D);
        for (int y = 0; y < 200; ++y) {
            pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(pc::seq::mapMask | (y % 16) << 8));
            for (int x = 0; x < 40; ++x) pc::vramWrite(pc, static_cast<std::uint16_t>(y * 40 + x), 0xFF);
        }
        for (int f = 0; f < 90; ++f) waitRetraceStart(pc);
        pc::dos::terminate(pc, 0);
    }
};

TEST(Video, EveryFrameGoesToTheEncoderAtTheEmulatedRateAndSize) {
    const fs::path dir = fs::path(::testing::TempDir()) / "vd-video";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path stub = writeStubEncoder(dir);
    HeadlessOptions options;
    options.keys = {};
    options.videoFile = (dir / "out.mp4").string();
    options.encoder = stub.string();
    const HeadlessResult r = runProgramHeadless(options, Program{&Lines::main, nullptr});
    ASSERT_EQ(r.exitCode, 0) << r.error;
    // One video frame per retrace from 0 to the last one displayed, those without a picture
    // (0, and while the mode is set) filled in: the picture keeps time with the sound.
    EXPECT_EQ(r.videoFrames, r.retraces);
    EXPECT_GE(r.videoFrames, 90u);

    std::ifstream argsFile(stub.string() + ".args");
    std::stringstream args;
    args << argsFile.rdbuf();
    EXPECT_NE(args.str().find("-framerate 60 "), std::string::npos) << args.str();
    EXPECT_NE(args.str().find("-s 640x480 "), std::string::npos) << args.str();
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
    // The sound goes to an encoder of its own as the run goes: the run's 48 kHz samples (all
    // but the last half millisecond, which the reconstruction filter has not reached, as in a
    // WAV file), and the join at the end only copies.
    EXPECT_NE(args.str().find("-f s16le -ar 48000 -ac 1 -i pipe:0"), std::string::npos) << args.str();
    EXPECT_NE(args.str().find("-c copy"), std::string::npos) << args.str();
    const double seconds = static_cast<double>(r.end) / pc::unitsPerSecond;
    EXPECT_NEAR(static_cast<double>(fs::file_size(stub.string() + ".pcm")) / 2, seconds * 48'000, 48.0);

    std::ifstream raw(stub.string() + ".raw", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    const std::size_t lumaBytes = 640 * 480, frameBytes = lumaBytes * 3 / 2;  // 4:2:0
    ASSERT_EQ(bytes.size(), r.videoFrames * frameBytes);
    const auto byteAt = [&](std::size_t frame, std::size_t offset) {
        return static_cast<int>(static_cast<std::uint8_t>(bytes[frame * frameBytes + offset]));
    };
    // The last frame: its top line is source line 0 (black, Y 16), its bottom line source line
    // 199 in colour 7 (light grey AAAAAA: Y 16 + 219 x 170/255 = 162, no colour difference).
    const std::size_t last = r.videoFrames - 1;
    EXPECT_EQ(byteAt(last, 0), 16);
    EXPECT_EQ(byteAt(last, lumaBytes - 1), 162);
    EXPECT_EQ(byteAt(last, lumaBytes + lumaBytes / 4 - 1), 128);  // Cb of the bottom right
    // A blue line (colour 1, 0000AA) has Cb above 128 and Cr below: source line 1 is output
    // line 2 and 3 (480 / 200 = 2.4 lines each), chroma row 1.
    EXPECT_GT(byteAt(last, lumaBytes + 320), 128);
    EXPECT_LT(byteAt(last, lumaBytes + lumaBytes / 4 + 320), 128);
    // Frame 0, before the first retrace, is black.
    EXPECT_EQ(byteAt(0, 0), 16);
    EXPECT_EQ(byteAt(0, lumaBytes), 128);
    fs::remove_all(dir);
}

// A picture that changes a line at a time, stands still for a frame now and then, changes a
// colour and then its mode.
struct Changing {
    static void line(pc::Pc& pc, int bytesPerLine, int y, int colour) {
        pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(pc::seq::mapMask | colour << 8));
        for (int x = 0; x < bytesPerLine; ++x) pc::vramWrite(pc, static_cast<std::uint16_t>(y * bytesPerLine + x), 0xFF);
    }
    static void main(pc::Pc& pc, void*) {
        pc::bios::setMode(pc, 0x0D);
        for (int f = 0; f < 60; ++f) {
            if (f % 5 != 4) line(pc, 40, (f * 37) % 200, f % 15 + 1);
            if (f == 30) {  // palette register 1 to white
                pc::in8(pc, pc::port::inputStatus1);
                pc::out8(pc, pc::port::attributeController, 1 | pc::attr::paletteAddressSource);
                pc::out8(pc, pc::port::attributeController, 0x3F);
            }
            waitRetraceStart(pc);
        }
        pc::bios::setMode(pc, 0x10);
        for (int f = 0; f < 30; ++f) {
            line(pc, 80, (f * 11) % 350, f % 15 + 1);
            waitRetraceStart(pc);
        }
        pc::dos::terminate(pc, 0);
    }
};

// A frame as a 4:2:0 picture of BT.601 in studio range, converted whole: the nearest source
// pixel of each output pixel, each chroma sample the rounded mean of its four pixels.
std::vector<std::uint8_t> wholePicture(const pc::Frame* frame, int w, int h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3 / 2, 128);
    std::fill_n(out.begin(), w * h, std::uint8_t{16});
    if (!frame) return out;  // before the first picture: black
    const auto index = [&](int x, int y) {
        return frame->pixels[static_cast<std::size_t>(y * frame->height / h) * frame->width + x * frame->width / w] & 15;
    };
    const auto channel = [&](int i, int shift) { return static_cast<int>(frame->rgb[i] >> shift & 0xFF); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = index(x, y), r = channel(i, 16), g = channel(i, 8), b = channel(i, 0);
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(16 + (65481 * r + 128553 * g + 24966 * b + 127500) / 255000);
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            int cb = 8, cr = 8;
            for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                const int i = index(2 * x + dx, 2 * y + dy), r = channel(i, 16), g = channel(i, 8), b = channel(i, 0);
                cb += 512 + 4 * (-37797 * r - 74203 * g + 112000 * b) / 255000;
                cr += 512 + 4 * (112000 * r - 93786 * g - 18214 * b) / 255000;
            }
            out[static_cast<std::size_t>(w) * h + static_cast<std::size_t>(y) * (w / 2) + x] = static_cast<std::uint8_t>(cb >> 4);
            out[static_cast<std::size_t>(w) * h * 5 / 4 + static_cast<std::size_t>(y) * (w / 2) + x] = static_cast<std::uint8_t>(cr >> 4);
        }
    return out;
}

// Only the lines that changed are converted again, and the pictures go down the pipe from a
// ring of copies; yet every picture the encoder takes is the whole conversion of the frame it
// shows, with the encoder reading late so that the pipe is full while the pictures go on.
TEST(Video, EveryPictureIsTheWholeConversionOfItsFrame) {
    const fs::path dir = fs::path(::testing::TempDir()) / "vd-video-changes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path stub = writeStubEncoder(dir, "sleep 1;");
    std::vector<pc::Frame> shown;
    std::size_t unchanged = 0;
    HeadlessOptions options;
    options.keys = {};
    options.videoFile = (dir / "out.mkv").string();
    options.encoder = stub.string();
    options.framesEvery = 1;
    options.onFrame = [&](const pc::Frame& f) {
        unchanged += f.unchanged;
        shown.push_back(f);
    };
    const HeadlessResult r = runProgramHeadless(options, Program{&Changing::main, nullptr});
    ASSERT_EQ(r.exitCode, 0) << r.error;
    EXPECT_GT(unchanged, 5u);  // the frames without a write were handed over as unchanged

    std::ifstream raw(stub.string() + ".raw", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = 640 * 480 * 3 / 2;
    ASSERT_EQ(bytes.size(), r.videoFrames * frameBytes);
    std::size_t next = 0;  // the frame shown in video frame k: the last one numbered k or less
    for (std::uint64_t k = 0; k < r.videoFrames; ++k) {
        while (next < shown.size() && shown[next].number <= k) ++next;
        const std::vector<std::uint8_t> want = wholePicture(next ? &shown[next - 1] : nullptr, 640, 480);
        const std::size_t at = static_cast<std::size_t>(k) * frameBytes;
        const auto differs = std::mismatch(want.begin(), want.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
        ASSERT_EQ(differs.first, want.end()) << "video frame " << k << " differs at byte " << differs.first - want.begin();
    }
    fs::remove_all(dir);
}

TEST(Video, AMissingEncoderIsReportedBeforeTheRun) {
    bool ran = false;
    HeadlessOptions options;
    options.keys = {};
    options.videoFile = (fs::path(::testing::TempDir()) / "never.mp4").string();
    options.encoder = "/nonexistent/ffmpeg";
    const HeadlessResult r = runProgramHeadless(options, Program{[](pc::Pc&, void* flag) { *static_cast<bool*>(flag) = true; }, &ran});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("apt-get install ffmpeg"), std::string::npos) << r.error;
    EXPECT_FALSE(ran);
}

TEST(MenuChoices, BecomeTheKeysAUserWouldPress) {
    // A menu that starts at 800 stars, the Sound Blaster and 12 kHz, as the demo's does.
    constexpr std::array<int, 3> start{2, 0, 2};
    struct Case {
        MenuPreselection choices;
        std::string keys;  // without the final ENTERs
    };
    const Case cases[] = {
        {{}, ""},
        {{0, -1, -1, start}, "UP UP"},                                     // 1600 stars
        {{5, -1, -1, start}, "DOWN DOWN DOWN"},                            // 100 stars
        {{-1, 3, -1, start}, "RIGHT DOWN DOWN DOWN"},                      // PC speaker
        {{-1, -1, 0, start}, "RIGHT RIGHT UP UP"},                         // 20 kHz
        {{2, 1, 5, start}, "RIGHT DOWN RIGHT DOWN DOWN DOWN"},             // 800, LPT1, None
        {{0, 2, 2, start}, "UP UP RIGHT DOWN DOWN RIGHT"},                 // the rate as it starts
        {{-1, 1, -1, {2, 3, 2}}, "RIGHT UP UP"},                           // another program's menu
    };
    for (const Case& c : cases) {
        std::string keys;
        for (const KeyPress& k : menuKeys(c.choices)) {
            const std::string d = describe(k);
            EXPECT_TRUE(d.ends_with("@wait")) << d;
            keys += (keys.empty() ? "" : " ") + d.substr(0, d.find('@'));
        }
        EXPECT_EQ(keys, c.keys);
    }
    const auto all = withPreselection({0, -1, -1, start}, defaultKeys());
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2], defaultKeys()[0]);
    // Without the program's start there is no way to know which keys reach a choice.
    EXPECT_THROW(menuKeys({0, -1, -1}), std::logic_error);
}

TEST(EndScreen, PrintedWithTheAttributesAsAnsiColours) {
    EndScreen s;
    s.text = true;
    for (auto& line : s.lines) line = std::string(80, ' ');
    s.lines[0] = "AB" + std::string(78, ' ');
    s.lines[1] = "\xe2\x94\x80" + std::string(79, ' ');  // a line character
    s.attributes.fill(0x07);
    s.attributes[0] = 0x1F;  // bright white on blue
    s.attributes[1] = 0x1F;
    s.cursorRow = 3;
    EXPECT_EQ(renderEndScreen(s, false), "AB\n\xe2\x94\x80\n\n");
    const std::string coloured = renderEndScreen(s, true);
    EXPECT_TRUE(coloured.starts_with("\x1b[97;44mAB\x1b[0m\n\x1b[37;40m\xe2\x94\x80\x1b[0m\n")) << coloured;
    s.text = false;
    EXPECT_EQ(renderEndScreen(s, true), "");
}

TEST(Progress, LineShowsSectionPositionFramesSpeedAndTimeLeft) {
    Progress p;
    p.label = "out.mp4";
    observeProgress(p, pc::SectionEvent{"jelly", "enter", 0, {}, {}});
    observeProgress(p, pc::RowEvent{{45, 0x2A, 16}});
    p.expectedEnd = 200 * pc::unitsPerSecond;
    // 100 s of the run in 10 s of host time: 10x, and 100 s of the run left take 10 s more.
    EXPECT_EQ(progressLine(p, 100 * pc::unitsPerSecond, 6000, 10.0),
              "out.mp4: jelly       order  45 pos:2A10  1:40  frame 6000  10x  ETA ~0:10");
    p.expectedEnd = 0;  // not known: no estimate
    EXPECT_EQ(progressLine(p, 100 * pc::unitsPerSecond, 6000, 10.0).find("ETA"), std::string::npos);
}

}  // namespace
}  // namespace vd::host
