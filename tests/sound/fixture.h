// Small modules built in the test, and a machine with the driver on it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/bios.h"
#include "pc/pc.h"
#include "sound/sound.h"

namespace vd::sound::test {

// A 31-sample module: header, `stored` empty patterns, then the sample data of the samples set
// with sample() (each filled with one byte value, or given bytes).
struct ModuleBuilder {
    std::vector<std::uint8_t> header = std::vector<std::uint8_t>(1084, 0);
    std::vector<std::uint8_t> patterns;
    std::vector<std::vector<std::uint8_t>> sampleData = std::vector<std::vector<std::uint8_t>>(32);

    ModuleBuilder(std::vector<std::uint8_t> orders, int stored) {
        header[950] = static_cast<std::uint8_t>(orders.size());
        header[951] = static_cast<std::uint8_t>(stored);
        for (std::size_t i = 0; i < orders.size(); ++i) header[952 + i] = orders[i];
        header[1080] = 'M', header[1081] = '.', header[1082] = 'K', header[1083] = '.';
        patterns.assign(1024u * stored, 0);
    }
    // Sample n with `length` bytes (even) of signed value `fill`, at volume `volume`.
    ModuleBuilder& sample(int n, std::uint32_t length, int volume, std::int8_t fill = 0) {
        return sampleBytes(n, std::vector<std::uint8_t>(length, static_cast<std::uint8_t>(fill)), volume);
    }
    ModuleBuilder& sampleBytes(int n, std::vector<std::uint8_t> bytes, int volume) {
        const std::uint32_t h = 20 + 30 * (n - 1);
        header[h + 22] = static_cast<std::uint8_t>(bytes.size() / 2 >> 8);
        header[h + 23] = static_cast<std::uint8_t>(bytes.size() / 2);
        header[h + 25] = static_cast<std::uint8_t>(volume);
        sampleData[n] = std::move(bytes);
        return *this;
    }
    ModuleBuilder& cell(int pattern, int row, int channel, int period, int instrument, int effect = 0,
                        int parameter = 0) {
        std::uint8_t* c = &patterns[1024u * pattern + 16u * row + 4u * channel];
        c[0] = static_cast<std::uint8_t>((instrument & 0xF0) | (period >> 8 & 0x0F));
        c[1] = static_cast<std::uint8_t>(period);
        c[2] = static_cast<std::uint8_t>((instrument & 0x0F) << 4 | (effect & 0x0F));
        c[3] = static_cast<std::uint8_t>(parameter);
        return *this;
    }
    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> m = header;
        m.insert(m.end(), patterns.begin(), patterns.end());
        for (int n = 1; n <= 31; ++n) m.insert(m.end(), sampleData[n].begin(), sampleData[n].end());
        return m;
    }
};

// What the driver's calls see of the program: its block and the skip flag.
struct DriverAndFlag {
    SoundDriver sound;
    std::uint8_t skipFlag = 0;
};

struct Rig {
    std::unique_ptr<pc::Pc> pc = std::make_unique<pc::Pc>();
    std::unique_ptr<DriverAndFlag> demo = std::make_unique<DriverAndFlag>();
    SoundDriver& driver() { return demo->sound; }
    PlayerState& player() { return demo->sound.player; }
    ChannelRecord& channel(int c) {
        settleMix(demo->sound);
        return demo->sound.channels[c];
    }
    int pattern() const { return demo->sound.player.currentPattern; }
    int row() const { return 64 - demo->sound.player.rowsLeft; }
};

inline std::unique_ptr<Rig> makeRig(std::vector<std::uint8_t> module, int rateKhz = 12,
                                    pc::PcConfig config = {}) {
    auto rig = std::make_unique<Rig>();
    config.cpu = config.cpu ? config.cpu : pc::findCpuProfile("386sx");
    pc::powerOn(*rig->pc, config);
    rig->demo->sound.module = std::move(module);
    if (rateKhz > 0) initSound(*rig->pc, rig->demo->sound, static_cast<std::uint8_t>(rateKhz));
    return rig;
}

inline void ticks(Rig& rig, int n) {
    for (int i = 0; i < n; ++i) playerTick(*rig.pc, rig.driver());
}

// One timer interrupt's worth of silentOutput (the countdown and, when due, the tick).
inline void interrupts(Rig& rig, int n) {
    for (int i = 0; i < n; ++i) silentOutput(*rig.pc, &rig.demo->sound);
}

}  // namespace vd::sound::test
