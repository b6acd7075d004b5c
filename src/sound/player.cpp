// The module player and the synchronisation calls.
//
// The player reads a four-channel 31-sample module: 1084 bytes of header (title, 31 sample
// headers, song length, pattern count, order list, signature), 1,024 bytes a pattern (64 rows of
// four 4-byte cells), then the sample data. Its timing is its own: five ticks a row at every
// speed; the speed sets the length of a tick.
//
// The embedded module is well formed and the player checks nothing for it. What other content
// could do is kept harmless where it is read, so that no value in a module leads outside the
// module or the tables:
// - every module byte is read through moduleByte(), which reads 0 past the module's end;
// - a row of a pattern at or beyond the stored count (or cut off by the module's end) reads as
//   four empty cells;
// - a note with instrument 0 or above 31 takes the empty record 0 (no bytes, volume 0): the
//   channel falls silent;
// - sample volumes above 64 are taken as 64, samples are cut where the module ends, and a note
//   of a sample of 65,536 bytes or more plays its first 65,535 bytes;
// - a position jump (effect B or jumpToPosition) beyond the song length L acts as a jump to L,
//   which restarts the song at order 0; L itself is taken as at least 1 and at most 128, the
//   size of the order list;
// - a period outside the StepTable (a note above 1711, or a slide carried past 0 or 1711)
//   gives step 0, as periods 0 to 10 do: the channel stays on its byte until its next note.
#include <algorithm>
#include <array>

#include "pc/pc.h"
#include "sound/costs.h"
#include "sound/sound.h"

namespace vd::sound {
namespace {

namespace layout {
constexpr std::uint32_t sampleHeaders = 20, sampleHeaderSize = 30, songLength = 950, patternCount = 951,
                        orderList = 952, orderListSize = 128, patterns = 1084, patternSize = 1024;
}  // namespace layout

constexpr std::uint8_t ticksPerRow = 5;
constexpr std::uint8_t rowsPerPattern = 64;
constexpr std::uint8_t maxVolume = 64;
constexpr std::uint8_t maxSpeed = 31;

std::uint8_t moduleByte(const SoundDriver& driver, std::uint32_t offset) {
    return offset < driver.module.size() ? driver.module[offset] : 0;
}

std::uint16_t moduleWord(const SoundDriver& driver, std::uint32_t offset) {
    return static_cast<std::uint16_t>(moduleByte(driver, offset) << 8 | moduleByte(driver, offset + 1));
}

void setStep(const SoundDriver& driver, ChannelRecord& ch) {
    const std::uint32_t step = stepForPeriod(driver, ch.period);
    ch.stepInteger = static_cast<std::uint16_t>(step >> 16);
    ch.stepFraction = static_cast<std::uint16_t>(step);
}

// Step 6 of a tick: the four cells of the row at the row pointer.
void readRow(SoundDriver& driver) {
    PlayerState& p = driver.player;
    std::array<std::uint8_t, 16> row{};
    if (p.rowPointer + 16 <= driver.patternDataEnd)
        std::copy_n(driver.module.begin() + p.rowPointer, 16, row.begin());
    p.rowPointer += 16;
    for (int c = 0; c < 4; ++c) {
        ChannelRecord& ch = driver.channels[c];
        const std::uint8_t* cell = &row[4 * c];
        ch.effect = static_cast<std::uint16_t>((cell[2] & 0x0F) << 8 | cell[3]);
        ch.instrument = static_cast<std::uint8_t>((cell[0] & 0xF0) | cell[2] >> 4);
        const auto period = static_cast<std::uint16_t>((cell[0] & 0x0F) << 8 | cell[1]);
        if (period != 0) {
            const SampleRecord& sample = driver.samples[ch.instrument < driver.samples.size() ? ch.instrument : 0];
            ch.period = period;
            setStep(driver, ch);
            ch.position = sample.start;
            ch.bytesLeft = static_cast<std::uint16_t>(std::min<std::uint32_t>(sample.length, 0xFFFF));
            ch.volume = sample.volume;
            ch.defaultVolume = sample.volume;
        } else if (ch.instrument != 0) {
            ch.volume = ch.defaultVolume;
        }
    }
}

// Step 7, on every tick of the row.
std::uint64_t applyEffects(SoundDriver& driver) {
    PlayerState& p = driver.player;
    std::uint64_t cycles = 0;
    for (ChannelRecord& ch : driver.channels) {
        const std::uint8_t parameter = static_cast<std::uint8_t>(ch.effect);
        switch (ch.effect >> 8) {
            case 0x1:
                ch.period = static_cast<std::uint16_t>(ch.period - parameter);
                setStep(driver, ch);
                cycles += cost::slide;
                break;
            case 0x2:
                ch.period = static_cast<std::uint16_t>(ch.period + parameter);
                setStep(driver, ch);
                cycles += cost::slide;
                break;
            case 0xA: {
                const int up = parameter >> 4, down = parameter & 0x0F;
                if (up != 0) {
                    ch.volume = static_cast<std::uint8_t>(std::min(ch.volume + up, int{maxVolume}));
                } else if (down != 0) {
                    ch.volume = static_cast<std::uint8_t>(std::max(ch.volume - down, 0));
                }
                break;
            }
            case 0xB: {
                const std::uint8_t order = std::min(parameter, p.songLength);
                p.ordersLeft = static_cast<std::uint8_t>(p.songLength - order + 1);
                p.rowsLeft = 1;
                p.orderPointer = order;
                ch.effect = 0;
                break;
            }
            case 0xC:
                ch.volume = std::min(parameter, maxVolume);
                ch.defaultVolume = ch.volume;
                ch.effect = 0;
                break;
            case 0xF:
                if (parameter != 0) {
                    p.speed = std::min(parameter, maxSpeed);
                    p.tickLength = tickLengthFor(driver, p.speed);
                    p.tickCountdown = p.tickLength;  // the tick in progress is re-timed at once
                    ch.effect = 0;
                    cycles += cost::setSpeed;
                }
                break;
            default: break;
        }
    }
    return cycles;
}

}  // namespace

// Output samples a tick: 4 x R x speed, which is speed x (rate in Hz) / 250 (speed x 4 ms).
std::uint16_t tickLengthFor(const SoundDriver& driver, std::uint8_t speed) {
    return static_cast<std::uint16_t>(4u * driver.rateKhz * speed);
}

std::uint32_t stepForPeriod(const SoundDriver& driver, std::uint16_t period) {
    return period < driver.stepTable.size() ? driver.stepTable[period] : 0;
}

void buildSampleTable(SoundDriver& driver) {
    const auto size = static_cast<std::uint32_t>(driver.module.size());
    driver.player.songLength = std::clamp<std::uint8_t>(moduleByte(driver, layout::songLength), 1,
                                                        layout::orderListSize);
    const std::uint32_t stored = moduleByte(driver, layout::patternCount);
    std::uint32_t start = layout::patterns + layout::patternSize * stored;
    driver.patternDataEnd = std::min(start, size);
    driver.samples[0] = SampleRecord{};
    for (std::uint32_t n = 1; n <= 31; ++n) {
        const std::uint32_t header = layout::sampleHeaders + layout::sampleHeaderSize * (n - 1);
        const std::uint32_t length = 2u * moduleWord(driver, header + 22);
        SampleRecord& record = driver.samples[n];
        record.start = std::min(start, size);
        record.length = std::min(length, size - record.start);
        record.volume = std::min(moduleByte(driver, header + 25), maxVolume);
        start += length;
    }
}

void resetPlayer(SoundDriver& driver) {
    PlayerState& p = driver.player;
    p.speed = 6;
    p.ticksLeftInRow = 1;
    p.ordersLeft = 1;
    p.rowsLeft = 1;
    p.orderPointer = 0;
    p.currentPattern = 0;
    p.rowPointer = 0;
    driver.ahead.next = driver.ahead.count = 0;  // what was mixed ahead came from these records
    driver.channels.fill(ChannelRecord{});
}

void playerTick(pc::Pc& pc, SoundDriver& driver) {
    settleMix(driver);  // the routines mix ahead up to a tick, not past it: for callers of their own
    PlayerState& p = driver.player;
    p.tickCountdown = p.tickLength;
    std::uint64_t cycles = cost::playerTickFixed;
    if (--p.ticksLeftInRow == 0) {
        p.ticksLeftInRow = ticksPerRow;
        if (--p.rowsLeft == 0) {
            p.rowsLeft = rowsPerPattern;
            if (--p.ordersLeft == 0) {  // the end of the song, and the very first tick
                p.ordersLeft = p.songLength;
                p.orderPointer = 0;
            }
            p.currentPattern = p.orderPointer < layout::orderListSize
                                   ? moduleByte(driver, layout::orderList + p.orderPointer)
                                   : 0;
            ++p.orderPointer;
            p.rowPointer = layout::patterns + layout::patternSize * p.currentPattern;
        }
        readRow(driver);
        cycles += cost::playerRow + 4 * cost::playerCell;
        if (pc.tracing) {
            pc::report(pc, pc::RowEvent{{static_cast<std::uint8_t>(p.orderPointer - 1), p.currentPattern, p.row()}});
        }
    }
    cycles += applyEffects(driver);
    pc::spend(pc, cycles);
}

namespace {

// The timer interrupt held off around a few reads or writes of the player state, and the
// interrupt flag restored as it was (pushf/cli ... popf): a caller that already runs with
// interrupts disabled keeps them disabled.
struct TimerHeldOff {
    pc::Pc& machine;
    bool wasEnabled;
    explicit TimerHeldOff(pc::Pc& p) : machine(p), wasEnabled(p.interruptsEnabled) { pc::cli(machine); }
    // sti lets the held interrupt in, and the host may end the run from there (a stop at a
    // moment, a closed window): that stop has to pass through this destructor.
    ~TimerHeldOff() noexcept(false) {
        if (wasEnabled) pc::sti(machine);
    }
    TimerHeldOff(const TimerHeldOff&) = delete;
    TimerHeldOff& operator=(const TimerHeldOff&) = delete;
};

}  // namespace

// The position is read as one snapshot: with the timer interrupt held off for the two reads,
// a test never pairs the pattern of one row with the row number of the next.
std::uint16_t isAtPosition(pc::Pc& pc, const SoundDriver& driver, MusicPosition position) {
    std::uint8_t pattern, rowsLeft;
    {
        TimerHeldOff held(pc);
        pattern = driver.player.currentPattern;
        rowsLeft = driver.player.rowsLeft;
    }
    return pattern == (position >> 8) &&
           rowsLeft == static_cast<std::uint8_t>(rowsPerPattern - static_cast<std::uint8_t>(position));
}

namespace {

// Where a pattern hands the song on early: the first row with a position jump (effect B; of
// several in one row the last channel's counts), and the order it plays next.
struct PatternExit {
    int row = -1;  // none: the pattern plays to its end
    std::uint8_t order = 0;
};

PatternExit patternExit(const SoundDriver& driver, std::uint8_t pattern, int fromRow) {
    const PlayerState& p = driver.player;
    for (int r = fromRow; r < rowsPerPattern; ++r) {
        const std::uint32_t at = layout::patterns + layout::patternSize * pattern + 16u * static_cast<std::uint32_t>(r);
        if (at + 16 > driver.patternDataEnd) break;  // empty rows from here
        int target = -1;
        for (std::uint32_t c = 0; c < 4; ++c)
            if ((moduleByte(driver, at + 4 * c + 2) & 0x0F) == 0xB) target = moduleByte(driver, at + 4 * c + 3);
        if (target >= 0) {
            // A jump to the song length (or beyond) restarts the song.
            const auto order = static_cast<std::uint8_t>(std::min<int>(target, p.songLength));
            return {r, order == p.songLength ? std::uint8_t{0} : order};
        }
    }
    return {};
}

// Whether a row is ever seen at the position: a jump takes effect on its row's first tick and
// shows the pattern's last row for the rest of it.
bool seen(const PatternExit& exit, int row) { return exit.row < 0 || row < exit.row || row == rowsPerPattern - 1; }

// Whether the song, going on from where it stands with no jump by the program, ever comes to
// `position`: the rest of the current pattern, then each order in turn, jumps and the restart
// at the song's end followed, until an order comes round again.
bool positionReachable(const SoundDriver& driver, MusicPosition position) {
    const PlayerState& p = driver.player;
    const auto pattern = static_cast<std::uint8_t>(position >> 8);
    const int row = static_cast<std::uint8_t>(position);
    const int current = rowsPerPattern - p.rowsLeft;
    const PatternExit rest = patternExit(driver, p.currentPattern, current + 1);
    // The row playing now counts: the wait's next look finds it.
    if (p.currentPattern == pattern && row >= current && (row == current || seen(rest, row))) return true;
    std::uint32_t order = rest.row >= 0 ? rest.order : p.ordersLeft <= 1 ? 0u : p.orderPointer;
    std::array<bool, 256> visited{};
    while (!visited[order & 0xFF]) {
        visited[order & 0xFF] = true;
        const std::uint8_t played = order < layout::orderListSize ? moduleByte(driver, layout::orderList + order) : 0;
        const PatternExit exit = patternExit(driver, played, 0);
        if (played == pattern && seen(exit, row)) return true;
        order = exit.row >= 0 ? exit.order : order + 1 >= p.songLength ? 0u : order + 1;
    }
    return false;
}

}  // namespace

bool PositionWatch::lookAgain(pc::Pc& pc, const SoundDriver& driver, std::uint32_t now) {
    const PlayerState& p = driver.player;
    lookedAt = now;
    reachable = positionReachable(driver, position);
    if (!reachable && pc.tracing) {
        pc::report(pc, pc::UnreachableEvent{position >> 8, position & 0xFF, static_cast<std::uint8_t>(p.orderPointer - 1)});
    }
    return reachable;
}

// A wait for a position the song can no longer come to would never end: it ends as if the
// position had come, and the section goes on late.
std::uint16_t waitForPosition(pc::Pc& pc, const SoundDriver& driver, const std::uint8_t& skipFlag,
                              MusicPosition position) {
    PositionWatch watch{position};
    // A turn of the loop as a flow: the look's cli and sti, the poll. Only the player's tick
    // changes what it reads (and the skip flag, from the keyboard's interrupt), so after a turn
    // that took no event the timer's handler may take the interrupts that come without a tick in
    // a run of its own, with the turns up to and between them. A turn that took one looks first.
    pc::Flow turns;
    const bool flows = pc::makeFlow(pc, cost::positionPoll, 0, 1, ~std::uint64_t{0}, pc::never, turns, pc::flagCycles,
                                    pc::flagCycles);
    for (;;) {
        const pc::Time due = pc.nextEvent;  // every event taken moves it on
        if (isAtPosition(pc, driver, position)) return 1;
        if (skipFlag != 0) return 0;
        if (!watch.stillToCome(pc, driver)) return 1;
        pc::pollTurn(pc, cost::positionPoll, positionLookCycles);  // the look: isAtPosition
        if (flows && pc.nextEvent == due) pc::runThroughInterrupts(pc, turns);
    }
}

std::uint16_t hasReachedOrder(pc::Pc& pc, const SoundDriver& driver, std::uint8_t order) {
    std::uint8_t ordersLeft;
    {
        TimerHeldOff held(pc);
        ordersLeft = driver.player.ordersLeft;
    }
    return static_cast<std::uint8_t>(driver.player.songLength - order) >= ordersLeft;
}

void jumpToPosition(pc::Pc& pc, SoundDriver& driver, std::uint16_t order) {
    PlayerState& p = driver.player;
    const auto n = static_cast<std::uint8_t>(std::min<std::uint16_t>(order, p.songLength));
    TimerHeldOff held(pc);
    if (pc.tracing) {
        pc::report(pc, pc::JumpEvent{{n, p.currentPattern, p.row()}});
    }
    p.orderPointer = n;
    p.ordersLeft = static_cast<std::uint8_t>(p.songLength - n + 1);
    p.rowsLeft = 1;
}

}  // namespace vd::sound
