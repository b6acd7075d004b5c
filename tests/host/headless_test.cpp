// The headless host with small programs of its own: keys from the script, stops, frames, trace.
#include "host/headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "host/frame_image.h"
#include "pc/bios.h"

namespace vd::host {
namespace {

namespace fs = std::filesystem;

// Returns at the start of a new vertical retrace, bit 3 of input status 1. The first loop waits
// out a retrace already under way; without it, repeated calls inside one retrace would all return
// at once and thirty calls would not span thirty frames.
void waitRetraceStart(pc::Pc& pc) {
    while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
    while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
}

// Reports a section's entry stamped with the current retrace count. Moments such as
// section:planes+10f are counted from this event.
void enter(pc::Pc& pc, const char* section) {
    pc::report(pc, pc::SectionEvent{section, "enter", pc.retraces, {}, {}});
}

// Mode 0Dh with line y in colour y mod 16, one section entered per stretch of frames, the keys
// the BIOS hands over kept; ends with exit code 7.
struct TestProgram {
    // Blocking reads made before the first section. The script has to supply this many keys, or
    // the run ends with exit code 3 instead of the program's 7.
    int keysToRead = 2;
    // BIOS key words as readKey returns them, with the scan code in the high byte.
    std::vector<std::uint16_t> keys;
    std::vector<std::uint64_t> keyRetraces;  // pc.retraces when each key was read

    // Static, so that its address can serve as the program's entry point; the object to record
    // into comes back through the context pointer that run() passes.
    static void main(pc::Pc& pc, void* context) {
        auto& self = *static_cast<TestProgram*>(context);
        pc::bios::setMode(pc, 0x0D);
        for (int y = 0; y < 200; ++y) {
            pc::out16(pc, pc::port::sequencerIndex, static_cast<std::uint16_t>(pc::seq::mapMask | (y % 16) << 8));
            // A line takes 40 bytes per plane, eight pixels to the byte, so the last write goes to
            // 199 * 40 + 39 = 7999.
            for (int x = 0; x < 40; ++x) pc::vramWrite(pc, static_cast<std::uint16_t>(y * 40 + x), 0xFF);
        }
        pc::out16(pc, pc::port::sequencerIndex, pc::seq::mapMask | 0x0F << 8);
        // These reads come before any section is entered, so a key tied to a section's moment
        // cannot satisfy them.
        for (int i = 0; i < self.keysToRead; ++i) {
            self.keys.push_back(pc::bios::readKey(pc));
            self.keyRetraces.push_back(pc.retraces);
        }
        // Thirty retraces each, so "planes" is entered thirty retraces after "opening"; the frame
        // test's arithmetic depends on it.
        for (const char* name : {"opening", "planes"}) {
            enter(pc, name);
            for (int f = 0; f < 30; ++f) waitRetraceStart(pc);
        }
        // Status 7 differs from the host's own 0, 1, 3 and 4 in these tests, so it shows that the
        // program itself reached its end.
        pc::dos::terminate(pc, 7);
    }
};

// The program goes in by reference, so a test can read the recorded keys once the run is over.
HeadlessResult run(HeadlessOptions options, TestProgram& program) {
    return runProgramHeadless(options, Program{&TestProgram::main, &program});
}

TEST(Headless, KeysReachTheBiosWaitsInOrderAndTheProgramsCodeIsReturned) {
    TestProgram program;
    HeadlessOptions options;
    options.keys = keysFrom("SPACE@wait,0x13@wait");
    const HeadlessResult r = run(options, program);
    EXPECT_EQ(r.exitCode, 7) << r.error;
    EXPECT_TRUE(r.error.empty());
    EXPECT_FALSE(r.stopped);
    ASSERT_EQ(program.keys.size(), 2u);
    EXPECT_EQ(program.keys[0] >> 8, pc::scan::space);
    EXPECT_EQ(program.keys[1] >> 8, 0x13);
}

TEST(Headless, AKeyAtARetraceOrTimeComesThenAndNotBefore) {
    TestProgram program;
    program.keysToRead = 1;
    HeadlessOptions options;
    options.keys = keysFrom("ENTER@90f");
    HeadlessResult r = run(options, program);
    ASSERT_EQ(r.exitCode, 7) << r.error;
    ASSERT_EQ(program.keyRetraces.size(), 1u);
    EXPECT_EQ(program.keyRetraces[0], 90u);

    TestProgram second;
    second.keysToRead = 1;
    options.keys = keysFrom("ENTER@2000ms");
    r = run(options, second);
    ASSERT_EQ(r.exitCode, 7) << r.error;
    // 2 s at the EGA's 60 Hz: retrace 120 has begun, 121 not yet.
    EXPECT_EQ(second.keyRetraces[0], 120u);
}

TEST(Headless, ProgramWaitingWithTheScriptUsedUpIsExitThree) {
    struct Case {
        const char* keys;
        const char* expected;
        const char* wait;
    };
    // The program reads two keys. A script of one serves the first wait and fails at the second;
    // an empty script fails at the first.
    for (const Case c : {Case{"ENTER@wait", "no key left (all 1 pressed)", "wait number 2"},
                         Case{"", "no keys", "wait number 1"}}) {
        TestProgram program;
        HeadlessOptions options;
        options.keys = *c.keys ? keysFrom(c.keys) : std::vector<KeyPress>{};
        const HeadlessResult r = run(options, program);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.error.find("waits for a key ("), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(c.wait), std::string::npos) << r.error;
    }
}

TEST(Headless, KeyWaitingForASectionThatNeverComesIsAnErrorNotAHang) {
    struct Stuck {
        // Waits for a key before entering any section. The script still holds a key, but its
        // moment depends on a section that cannot come while the program is blocked, so the error
        // must name that key.
        static void main(pc::Pc& pc, void*) {
            pc::bios::readKey(pc);
            pc::dos::terminate(pc, 0);
        }
    };
    HeadlessOptions options;
    options.keys = keysFrom("SPACE@section:finale+1f");
    const HeadlessResult r = runProgramHeadless(options, Program{&Stuck::main, nullptr});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.error.find("SPACE@section:finale+1f"), std::string::npos) << r.error;
}

TEST(Headless, UntilStopsAtTheNamedMoment) {
    struct Case {
        const char* until;
        std::uint64_t retraces;  // pc.retraces at the stop
    };
    // The keys come at the first two waits; the program's frames are counted from there.
    for (const Case c : {Case{"section:planes+10f", 0}, Case{"45f", 45}}) {
        // A count of 0 in the case marks a stop whose retrace has to be worked out from the trace.
        // The 45f stop falls inside the sixty or so retraces that the two sections last.
        TestProgram program;
        HeadlessOptions options;
        options.keys = keysFrom("ENTER@wait,ENTER@wait");
        options.collectTrace = true;
        options.until = momentFrom(c.until);
        const HeadlessResult r = run(options, program);
        EXPECT_EQ(r.exitCode, 0) << c.until << ": " << r.error;
        EXPECT_TRUE(r.stopped) << c.until;
        std::uint64_t expected = c.retraces;
        if (!expected) {
            // The entry of "planes" is in the trace; the stop is ten retraces later.
            std::uint64_t entered = 0;
            for (const std::string& line : r.trace)
                if (line.find("\"name\":\"planes\"") != std::string::npos)
                    entered = std::stoull(line.substr(line.find("\"frame\":") + 8));
            // Without this check a missing entry line would leave 0 and give a false expectation
            // of retrace 10.
            ASSERT_GT(entered, 0u);
            expected = entered + 10;
        }
        EXPECT_EQ(r.retraces, expected) << c.until;
    }
    // A program that ends before the moment: status 4 and the program's own status in the error.
    for (const char* later : {"section:finale", "5000f", "pos:0000"}) {
        // None of these moments can come: "finale" is never entered, the program ends long before
        // retrace 5000, and it plays no song that could reach a position.
        TestProgram program;
        HeadlessOptions options;
        options.until = momentFrom(later);
        const HeadlessResult r = run(options, program);
        EXPECT_EQ(r.exitCode, untilNotReachedStatus) << later;
        EXPECT_FALSE(r.stopped) << later;
        EXPECT_NE(r.error.find("the program ended (status 7, at "), std::string::npos) << r.error;
        // The message uses the form describe() gives the moment, which can be fuller than the text
        // parsed, so the expectation is built the same way.
        EXPECT_NE(r.error.find(") before --until " + describe(options.until) + " came"), std::string::npos) << r.error;
    }
}

TEST(Headless, FramesAreWrittenAsPngsOfTheScannedPicture) {
    const fs::path dir = fs::path(::testing::TempDir()) / "vd-headless-frames";
    // Clears pictures left by an earlier run, which could otherwise pass for this run's output.
    fs::remove_all(dir);
    TestProgram program;
    HeadlessOptions options;
    options.keys = keysFrom("ENTER@wait,ENTER@wait");
    options.framesDir = dir.string();
    options.frameList = {momentFrom("section:opening+5f"), momentFrom("section:planes+2f")};
    options.aspect = true;
    std::vector<std::uint64_t> handed;
    // The frame numbers are kept because the PNG file names are built from them.
    options.onFrame = [&](const pc::Frame& f) { handed.push_back(f.number); };
    const HeadlessResult r = run(options, program);
    ASSERT_EQ(r.exitCode, 7) << r.error;
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1] - handed[0], 27u);  // 30 frames of opening, then 2 into planes, less 5
    // Counts frames, not files: with aspect on, a frame also gets a second picture with the suffix
    // -4x3.
    EXPECT_EQ(r.framesWritten, 2u);

    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels, so the buffer holds three bytes per pixel
    // whatever the file stores.
    unsigned char* png = stbi_load(framePath(dir.string(), handed[0]).c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    // Mismatches are counted so that a wrong picture gives one failure instead of up to 64,000.
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
        const int index = y % 16;  // mode 0Dh's default palette: 0-7, then 10h-17h
        const std::uint32_t rgb = pc::egaColourRgb(static_cast<std::uint8_t>(index < 8 ? index : index + 8),
                                                   pc::ScreenKind::graphics200);
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = png + (y * w + x) * 3;
            if (p[0] != (rgb >> 16 & 0xFF) || p[1] != (rgb >> 8 & 0xFF) || p[2] != (rgb & 0xFF)) ++wrong;
        }
    }
    stbi_image_free(png);
    EXPECT_EQ(wrong, 0);
    // Some lines differ, or the check above proves nothing.
    EXPECT_NE(pc::egaColourRgb(1, pc::ScreenKind::graphics200), pc::egaColourRgb(0, pc::ScreenKind::graphics200));

    png = stbi_load(framePath(dir.string(), handed[0], "-4x3").c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    stbi_image_free(png);
    fs::remove_all(dir);
}

TEST(Headless, TraceFileHasOneJsonObjectPerEvent) {
    const fs::path file = fs::path(::testing::TempDir()) / "vd-headless-trace.jsonl";
    TestProgram program;
    HeadlessOptions options;
    options.keys = keysFrom("ENTER@wait,ENTER@wait");
    options.traceFile = file.string();
    const HeadlessResult r = run(options, program);
    ASSERT_EQ(r.exitCode, 7) << r.error;
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    std::string sections;
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("{\"t\":") && line.ends_with("}")) << line;
        EXPECT_NE(line.find(",\"frame\":"), std::string::npos) << line;
        if (line.find("\"ev\":\"section\"") != std::string::npos)
            sections += line.substr(line.find("\"name\":"), 16) + ";";
    }
    // Each piece is cut to 16 characters. That is exactly the name field for "opening", while
    // "planes" is one letter shorter and takes the following comma along.
    EXPECT_EQ(sections, "\"name\":\"opening\";\"name\":\"planes\",;");
    fs::remove(file);
}

TEST(Headless, UnwritableOutputsFailBeforeTheRun) {
    TestProgram program;
    HeadlessOptions options;
    options.traceFile = "/nonexistent-dir/trace.jsonl";
    const HeadlessResult r = run(options, program);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.error.find("cannot write the trace"), std::string::npos) << r.error;
    // The program would have recorded a key had it got past its first read, so an empty list goes
    // with the output being checked before the start.
    EXPECT_TRUE(program.keys.empty());  // nothing ran
}

}  // namespace
}  // namespace vd::host
