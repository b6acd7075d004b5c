// The song left playing for ten virtual hours, as the end scroller leaves it: every row read at
// the output sample the speed formula gives, no timer interrupt lost or late, the picture's
// retraces keeping their distance to the sound, and no memory growing on the way.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/module.h"
#include "host/music.h"
#include "host/script.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "shell/demo.h"
#include "sound/sound.h"

namespace vd {
namespace {

constexpr pc::Time tenHours = 10ull * 3600 * pc::unitsPerSecond;

// The song as a reader of the module walks it: orders in turn, 64 rows each, the speed taken
// from effect F where it stands, effect B going on at its order (an order at or past the song's
// length starts the song again), order 0 after the last.
struct SongRow {
    int order, pattern, row, speed;
};

class SongWalk {
public:
    SongWalk() : m_(data::moduleImage), length_(m_[950]) {}
    SongRow next() {
        const int pattern = m_[952 + order_];
        const std::uint8_t* cells = m_ + 1084 + 1024 * pattern + 16 * row_;
        int jump = -1;
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t* cell = cells + 4 * c;
            const int effect = cell[2] & 0x0F, parameter = cell[3];
            if (effect == 0xF && parameter != 0) speed_ = parameter < 31 ? parameter : 31;
            if (effect == 0xB) jump = parameter;
        }
        const SongRow here{order_, pattern, row_, speed_};
        if (jump >= 0) {
            order_ = jump < length_ ? jump : 0;
            row_ = 0;
        } else if (++row_ == 64) {
            row_ = 0;
            order_ = order_ + 1 < length_ ? order_ + 1 : 0;
        }
        return here;
    }

private:
    const std::uint8_t* m_;
    int length_;
    int order_ = 0, row_ = 0, speed_ = 6;
};

struct Soak {
    Demo demo;
    pc::Time period = 0;           // timer interrupt period in clock units
    std::uint64_t interrupts = 0;  // output routine calls since startSound
    pc::Time firstDue = 0;
    std::uint64_t misplaced = 0;   // interrupts not due on the timer's grid, or served late
    pc::Time end = tenHours;

    SongWalk song;
    std::uint64_t rowSample = 0;   // interrupt at which the next row is due
    std::uint64_t rows = 0;
    std::vector<std::string> rowFaults;
    std::int64_t retraceOffset = -1;
    std::uint64_t retraceFaults = 0;
    std::size_t heapAfterFirstHour = 0;
    std::size_t heapAtEnd = 0;
    pc::Time stoppedAt = 0;
};

Soak* soak = nullptr;  // the running soak, for the output routine wrapped below

void countedOutput(pc::Pc& pc, void* driver) {
    Soak& s = *soak;
    if (s.stoppedAt != 0) {  // stopping the sound can take one more: not part of the count
        sound::silentOutput(pc, driver);
        return;
    }
    const pc::Time due = pc.timer.nextIrq0 - s.period;  // the terminal count this interrupt answers
    if (s.interrupts++ == 0) s.firstDue = due;
    if (due != s.firstDue + (s.interrupts - 1) * s.period || pc.now - due >= s.period) ++s.misplaced;
    sound::silentOutput(pc, driver);
}

void onTrace(void*, const pc::Pc& pc, const pc::Event& event) {
    const auto* row = std::get_if<pc::RowEvent>(&event);
    if (!row) return;
    Soak& s = *soak;
    const SongRow want = s.song.next();
    // Row j is read by the tick at interrupt 24R + (sum of the earlier rows' 20 x R x speed).
    const std::uint64_t rate = s.demo.sound.rateKhz;
    if (s.rows == 0) s.rowSample = 4 * rate * 6;
    const auto text = [](std::uint64_t at, int order, int pattern, int r) {
        return std::to_string(at) + " order " + std::to_string(order) + " pattern " + std::to_string(pattern) +
               " row " + std::to_string(r);
    };
    const std::string got = text(s.interrupts, row->at.order, row->at.pattern, row->at.row);
    const std::string expected = text(s.rowSample, want.order, want.pattern, want.row);
    if (got != expected && s.rowFaults.size() < 5) s.rowFaults.push_back("row " + std::to_string(s.rows) + ": " + got + " (expected " + expected + ")");
    s.rowSample += 5 * 4 * rate * static_cast<std::uint64_t>(want.speed);
    ++s.rows;
    // Retraces begin every frame period from power-on, whatever the sound does.
    const auto offset = static_cast<std::int64_t>(pc.retraces) - static_cast<std::int64_t>(pc.now / pc.framePeriod);
    if (s.retraceOffset < 0) s.retraceOffset = offset;
    if (offset != s.retraceOffset) ++s.retraceFaults;
}

void soakMain(pc::Pc& pc, void* context) {
    Soak& s = *static_cast<Soak*>(context);
    sound::initSound(pc, s.demo.sound, 2);  // the rate of "None": the player's ticks without a device
    s.period = pc::Time{s.demo.sound.timerDivisor} * pc::unitsPerPitTick;
    sound::startSound(pc, s.demo.sound, countedOutput);
    const pc::Time hour = 3600 * pc::unitsPerSecond;
    while (pc.now < hour) pc::pollTurn(pc, 10);
    s.heapAfterFirstHour = mallinfo2().uordblks;
    while (pc.now < s.end) pc::pollTurn(pc, 10);
    s.heapAtEnd = mallinfo2().uordblks;
    s.stoppedAt = pc.now;
    sound::stopSound(pc, s.demo.sound);
    pc::dos::terminate(pc, 0);
}

TEST(Soak, TenHoursOfTheSongKeepTheirRowsOnTheSample) {
    auto s = std::make_unique<Soak>();
    soak = s.get();
    loadDemo(s->demo);
    auto machine = std::make_unique<pc::Pc>();
    pc::powerOn(*machine, {});
    machine->tracing = true;
    machine->host.event = onTrace;
    EXPECT_EQ(pc::runProgram(*machine, soakMain, s.get()), 0);
    soak = nullptr;

    for (const std::string& fault : s->rowFaults) ADD_FAILURE() << fault;
    // Rows of 100 or 120 ms: about 330,000 in ten hours, every one where the formula puts it.
    EXPECT_GT(s->rows, 290'000u);
    EXPECT_EQ(s->interrupts, (s->stoppedAt - s->firstDue) / s->period + 1);
    EXPECT_EQ(s->misplaced, 0u);
    EXPECT_EQ(machine->pic.lostIrq0, 0u);
    EXPECT_EQ(s->retraceFaults, 0u);
    EXPECT_LT(s->heapAtEnd, s->heapAfterFirstHour + 64 * 1024) << "heap grew while the song played";
}

// The host's own soundtrack player (--music) for ten virtual hours, its trace of every row
// written: it ends where it was told, with the frame count of the clock, and its heap is the
// same after the first hour and at the end.
TEST(Soak, TheHostsMusicPlayerRunsTenHoursWithoutGrowing) {
    std::vector<std::size_t> heap;
    host::HeadlessOptions options;
    options.until = host::momentFrom("36000000ms");
    options.traceFile = "/dev/null";
    options.traceRows = true;
    options.frameList = {host::momentFrom("216000f"), host::momentFrom("2159000f")};
    options.onFrame = [&](const pc::Frame&) { heap.push_back(mallinfo2().uordblks); };
    const host::HeadlessResult r = host::runMusicHeadless(options, host::MusicChoice{0, 5, false});
    EXPECT_EQ(r.exitCode, 0) << r.error;
    EXPECT_TRUE(r.stopped);
    EXPECT_NEAR(static_cast<double>(r.end / (pc::unitsPerSecond / 1000)), 36'000'000.0, 5);  // stops are checked every few ms
    EXPECT_NEAR(static_cast<double>(r.retraces), 36'000.0 * 60, 2);
    ASSERT_EQ(heap.size(), 2u);
    EXPECT_LT(heap[1], heap[0] + 64 * 1024) << "heap grew while the song played";
}

}  // namespace
}  // namespace vd
