// The live host's pieces: which frame the audio clock calls for, where the picture goes in the
// window, pausing, and a whole small run in a window (SDL's dummy drivers under CTest).
#include "host/live.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "pc/bios.h"

namespace vd::host {
namespace {

constexpr pc::Time period = pc::unitsPerSecond / 60;

TEST(FrameScheduler, ShowsTheNewestFrameWhoseTimeHasComeOnTheAudioClock) {
    // Frames 10..13 held (out of order, as the ring of slots holds them), one slot empty.
    std::vector<HeldFrame> held{{12, 12 * period, true}, {13, 13 * period, true}, {}, {10, 10 * period, true},
                                {11, 11 * period, true}};
    struct Case {
        pc::Time now;
        std::optional<std::uint64_t> shown;
        bool finished;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {9 * period, std::nullopt, false, std::nullopt},   // nothing due yet
        {10 * period, std::nullopt, false, 10},            // exactly at its time
        {11 * period + period / 2, 10, false, 11},         // between two frames: the earlier
        {11 * period + period / 2, 11, false, std::nullopt},  // already on screen
        {20 * period, 10, false, 13},                      // late: the newest, skipping 11 and 12
        {10 * period, 10, true, 13},                       // the run is over: its last picture
    };
    for (const Case& c : cases) {
        const auto chosen = chooseFrame(held, c.now, c.finished, c.shown);
        ASSERT_EQ(chosen.has_value(), c.expected.has_value()) << c.now / period;
        if (chosen) {
            EXPECT_EQ(held[*chosen].number, *c.expected) << c.now / period;
        }
    }
}

TEST(PictureRect, FourToThreeWholeMultiplesOrTheWholeWindow) {
    struct Case {
        Scale scale;
        int ow, oh, fw, fh;
        Rect expected;
    };
    const Case cases[] = {
        {Scale::fit, 960, 720, 640, 350, {0, 0, 960, 720}},
        {Scale::fit, 1920, 1080, 320, 200, {240, 0, 1440, 1080}},  // pillarboxed
        {Scale::fit, 800, 800, 640, 350, {0, 100, 800, 600}},      // letterboxed
        {Scale::integer, 1920, 1080, 320, 200, {320, 60, 1280, 960}},  // 640x480 fits twice
        {Scale::integer, 1400, 1000, 640, 350, {60, 20, 1280, 960}},   // twice, the rest black
        {Scale::integer, 2200, 1700, 720, 400, {20, 40, 2160, 1620}},  // VGA text: 720x540, thrice
        {Scale::integer, 600, 450, 640, 350, {0, 0, 600, 450}},    // smaller than one: fit
        {Scale::stretch, 1000, 500, 640, 350, {0, 0, 1000, 500}},
    };
    for (const Case& c : cases) EXPECT_EQ(pictureRect(c.scale, c.ow, c.oh, c.fw, c.fh), c.expected) << c.ow << "x" << c.oh;
}

TEST(Pause, StopsVirtualTimeOnTheWallClockAndOnTheAudioClock) {
    using namespace std::chrono;
    PresentClock clock;
    const auto t0 = steady_clock::now();
    clock.start = t0;
    EXPECT_EQ(clock.at(t0 + milliseconds(500)), pc::unitsFromMilliseconds(500));
    clock.pause(t0 + seconds(1));
    EXPECT_EQ(clock.at(t0 + seconds(5)), pc::unitsPerSecond);  // stands still while paused
    clock.resume(t0 + seconds(5));
    EXPECT_EQ(clock.at(t0 + seconds(6)), 2 * pc::unitsPerSecond);
    EXPECT_EQ(clock.due(2 * pc::unitsPerSecond), t0 + seconds(6));

    // The audio side: a fade to silence, then the stream stands still until resumed.
    SampleStream stream;
    Fader fader;
    std::int16_t last = 0;
    std::vector<std::int16_t> out(4096);
    const pc::Time plenty = 10 * pc::unitsPerSecond;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 1000, last), 1000u);
    fader.paused = true;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 4096, last), static_cast<std::size_t>(Fader::fadeSamples));
    const pc::Time stood = stream.position();
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 4096, last), 0u);
    EXPECT_EQ(stream.position(), stood);
    fader.paused = false;
    EXPECT_EQ(fillAudio(stream, fader, plenty, out.data(), 100, last), 100u);
    EXPECT_GT(stream.position(), stood);
}

TEST(LiveWindow, RunsAProgramAndKeepsItsEndScreen) {
    struct Hello {
        static void main(pc::Pc& pc, void*) {
            for (const char c : std::string_view("HELLO")) pc::bios::teletype(pc, static_cast<std::uint8_t>(c));
            for (int f = 0; f < 6; ++f) {  // a tenth of a second of frames
                while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
                while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
            }
            pc::dos::terminate(pc, 5);
        }
    };
    LiveOptions options;
    options.promptAtEnd = false;
    const LiveResult r = runLive(options, Program{&Hello::main, nullptr});
    if (r.noDisplay) GTEST_SKIP() << "no video driver here";
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_TRUE(r.programEnded);
    ASSERT_TRUE(r.screen.text);
    EXPECT_TRUE(r.screen.lines[0].starts_with("HELLO")) << r.screen.lines[0];
}

TEST(LiveWindow, HostKeysStayWithTheHostAndClosingEndsTheRun) {
    // Frames for up to ten seconds, noting any key that reaches the BIOS.
    struct Watch {
        std::atomic<int> keys{0};
        static void main(pc::Pc& pc, void* context) {
            auto& self = *static_cast<Watch*>(context);
            pc::bios::setMode(pc, 0x0D);
            for (int f = 0; f < 600; ++f) {
                while (pc::in8(pc, pc::port::inputStatus1) & 8) {}
                while (!(pc::in8(pc, pc::port::inputStatus1) & 8)) {}
                if (pc::biosDataRead16(pc, pc::bda::keyboardHead) != pc::biosDataRead16(pc, pc::bda::keyboardTail)) {
                    ++self.keys;
                    pc::bios::readKey(pc);
                }
            }
            pc::dos::terminate(pc, 0);
        }
    };
    const std::filesystem::path captures = std::filesystem::path(::testing::TempDir()) / "vd-live-captures";
    std::filesystem::remove_all(captures);
    LiveOptions options;
    options.capturesDir = captures.string();
    Watch watch;
    std::thread user([&watch] {
        // Waits on what the run has done rather than on fixed times, so a busy machine does not
        // lose the keys: the window first, then the ordinary key's arrival.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!SDL_WasInit(SDL_INIT_VIDEO) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto press = [](SDL_Scancode code) {
            for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
                SDL_Event e{};
                e.type = type;
                e.key.keysym.scancode = code;
                SDL_PushEvent(&e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        };
        for (const SDL_Scancode code : {SDL_SCANCODE_F12, SDL_SCANCODE_F3, SDL_SCANCODE_F1, SDL_SCANCODE_F3}) press(code);
        press(SDL_SCANCODE_A);  // an ordinary key does reach the program
        while (watch.keys.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    const LiveResult r = runLive(options, Program{&Watch::main, &watch});
    user.join();
    if (r.noDisplay) GTEST_SKIP() << "no video driver here";
    EXPECT_FALSE(r.programEnded);  // the window closed first
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(watch.keys.load(), 1);  // only A
    int shots = 0;
    for (const auto& entry : std::filesystem::directory_iterator(captures)) shots += entry.path().extension() == ".png";
    EXPECT_EQ(shots, 1);
    std::filesystem::remove_all(captures);
}

}  // namespace
}  // namespace vd::host
