// Instrument synthesis: each instrument is a sum of layers (band-limited oscillators, FM,
// plucked strings, formant voices, filtered noise), each with its own envelope and filter,
// rendered once at the playback rate of the instrument's reference note and stored as signed
// 8-bit data that starts and ends at zero level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vd::modgen {

enum class Wave { Sine, Triangle, Saw, Square, Pulse, Noise, Fm, Pluck, Formant };
enum class FilterKind { None, LowPass, HighPass, BandPass };

struct LayerSpec {
    Wave wave = Wave::Sine;
    double gain = 1.0;
    double mul = 1.0;           // frequency as a multiple of the instrument's pitch
    double hz = 0.0;            // or a fixed frequency (Hz as heard at the reference note)
    double pulseWidth = 0.5;
    double pitchStart = 1.0;    // pitch envelope: ratio at the start, gliding to 1
    double pitchTime = 0.0;     // its time constant, ms
    int voices = 1;             // detuned copies for chorus
    double detune = 0.0;        // total spread of the copies, cents
    std::vector<double> chord{0.0};  // semitone offsets sounded together
    double vibRate = 0.0;       // Hz
    double vibDepth = 0.0;      // cents
    double vibDelay = 0.0;      // ms before the vibrato fades in (over the same time)
    double fmRatio = 1.0;       // modulator frequency / carrier frequency
    double fmIndex = 0.0;       // modulation index at the start
    double fmIndexEnd = 0.0;    // ... and where it settles
    double fmTime = 100.0;      // its time constant, ms
    double pluckDecay = 500.0;  // fundamental's decay time constant, ms
    double bright = 1.0;        // how much faster the upper harmonics of a pluck decay
    std::string vowel = "a";
    FilterKind filter = FilterKind::None;
    double cutoff = 1000.0;     // Hz
    double cutoffTo = -1.0;     // glide target, Hz (negative: no glide)
    double filterTime = 100.0;  // glide time constant, ms
    double q = 0.707;
    double attack = 1.0;        // ms, linear rise
    double hold = 0.0;          // ms at full level
    double decay = 0.0;         // ms, exponential time constant towards sustain (0: none)
    double sustain = 1.0;       // level after the decay
    double delay = 0.0;         // ms of silence before the layer starts
    std::uint32_t seed = 1;     // noise generator seed
};

struct InstrumentSpec {
    int number = 0;
    std::string name;
    std::string alias;         // drum-style token that plays `note`
    int volume = 64;           // default volume 0..64
    int note = 12;             // tracker note index the alias plays (12 = C-2)
    int rateNote = 12;         // the reference note: rendered at its playback rate
    double pitchHz = 261.6256; // what the instrument sounds at C-2 (period 428)
    int length = 2000;         // bytes, even
    double level = 0.9;        // peak, as a fraction of full scale
    double fade = 10.0;        // ms of linear fade to zero at the end
    std::vector<LayerSpec> layers;
};

// Renders an instrument to signed 8-bit sample data of exactly spec.length bytes.
std::vector<std::int8_t> synthesise(const InstrumentSpec& spec);

}  // namespace vd::modgen
