/*
 * Turns an instrument description into signed 8-bit sample data. synthesise derives the playback
 * rate and pitch from the reference note, has renderLayer compute each layer into a full-length
 * buffer of doubles, sums the buffers, then fades, normalises and rounds. Within a layer, each
 * sample passes in a fixed order through pitch modulation, oscillator or noise, optional formant
 * bank, optional filter, then envelope and gain. Oscillator phases, pluck amplitudes and filter
 * states carry over from sample to sample, so a layer has to be rendered front to back.
 */
#include "synth.h"

#include <algorithm>
#include <stdexcept>

#include "detmath.h"
#include "notes.h"

namespace vd::modgen {
namespace {

// Topology-preserving state-variable filter: stable at every cutoff below half the rate.
struct StateVariableFilter {
    double ic1 = 0.0;
    double ic2 = 0.0;
    double a1 = 0.0, a2 = 0.0, a3 = 0.0, k = 1.0;
    // Must run before the first step. It leaves ic1 and ic2 alone, so a gliding cutoff can be
    // retuned on every sample without a jump in the filter's state. The upper clamp keeps the
    // angle below half pi, where the tangent g would blow up.
    void tune(double cutoff, double q, double rate) {
        double limit = 0.49 * rate;
        if (cutoff > limit) cutoff = limit;
        if (cutoff < 10.0) cutoff = 10.0;
        double angle = kPi * cutoff / rate;
        double g = detSin(angle) / detCos(angle);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Returns low, band and high outputs for one input sample.
    void step(double in, double& low, double& band, double& high) {
        double v3 = in - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        // Both integrators advance only after v1 and v2 have been computed from their old values.
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = in - k * v1 - v2;
    }
};

// Upper harmonics fade out between 0.40 and 0.47 of the rate, so nothing folds back audibly.
double harmonicWeight(double harmonicHz, double rate) {
    double x = harmonicHz / rate;
    if (x <= 0.40) return 1.0;
    if (x >= 0.47) return 0.0;
    return (0.47 - x) / 0.07;
}

// One band-limited oscillator sample from its phase, by the sine/cosine recurrences.
double additive(Wave wave, double phase, double freq, double rate, double pulseWidth) {
    if (wave == Wave::Sine) return detSin(phase);
    double s1 = detSin(phase);
    double c1 = detCos(phase);
    double sPrev = 0.0, sCur = s1;
    double cPrev = 1.0, cCur = c1;
    double sum = 0.0;
    for (int n = 1;; ++n) {
        double w = harmonicWeight(freq * n, rate);
        if (w == 0.0) break;
        switch (wave) {
        case Wave::Saw: sum += w * sCur / n; break;
        case Wave::Square:
            if (n % 2 == 1) sum += w * sCur / n;
            break;
        case Wave::Triangle:
            // Odd harmonics with alternating signs: 1, -1/9, +1/25 and so on.
            if (n % 2 == 1) sum += w * ((n / 2) % 2 == 0 ? 1.0 : -1.0) * sCur / (double(n) * n);
            break;
        // The constant term is left out, so a pulse is centred on its mean and spans 1 from low to
        // high, while a square spans 2.
        case Wave::Pulse: sum += w * detSin(n * kPi * pulseWidth) * cCur / n; break;
        default: break;
        }
        // sin((n+1)x) = 2 cos(x) sin(nx) - sin((n-1)x), and likewise for the cosine. This has to
        // run for skipped even harmonics too, since each value builds on the previous two.
        double sNext = 2.0 * c1 * sCur - sPrev;
        double cNext = 2.0 * c1 * cCur - cPrev;
        sPrev = sCur;
        sCur = sNext;
        cPrev = cCur;
        cCur = cNext;
    }
    switch (wave) {
    case Wave::Saw: return sum * (2.0 / kPi);
    case Wave::Square: return sum * (4.0 / kPi);
    case Wave::Triangle: return sum * (8.0 / (kPi * kPi));
    case Wave::Pulse: return sum * (2.0 / kPi);
    default: return sum;
    }
}

// ms counts from the layer's own start, after its delay. With attack 10, hold 20, decay 100 and
// sustain 0.5, the level at 130 ms is 0.5 + 0.5/e, about 0.68. A decay of 0 stays at full level
// and ignores sustain; an attack of 0 skips the division.
double envelopeAt(const LayerSpec& layer, double ms) {
    if (ms < layer.attack) return ms / layer.attack;
    double afterHold = ms - layer.attack - layer.hold;
    if (afterHold <= 0.0 || layer.decay <= 0.0) return 1.0;
    return layer.sustain + (1.0 - layer.sustain) * detExp(-afterHold / layer.decay);
}

// Centre frequencies in Hz and the mixing weights of the three band-pass outputs.
struct Formants {
    double f[3];
    double g[3];
};

// Any unlisted name gets the "a" values rather than an error.
Formants vowelFormants(const std::string& vowel) {
    if (vowel == "o") return {{570, 840, 2410}, {1.0, 0.45, 0.12}};
    if (vowel == "u") return {{300, 870, 2240}, {1.0, 0.25, 0.08}};
    if (vowel == "e") return {{530, 1840, 2480}, {1.0, 0.5, 0.3}};
    if (vowel == "i") return {{270, 2290, 3010}, {1.0, 0.3, 0.2}};
    return {{730, 1090, 2440}, {1.0, 0.6, 0.2}};  // "a"
}

// The result always has count entries, with zeros before the delay has passed, so layers can be
// added index by index. A positive hz overrides the instrument's pitch.
std::vector<double> renderLayer(const LayerSpec& layer, double baseHz, double rate, int count) {
    std::vector<double> out(static_cast<std::size_t>(count), 0.0);
    const double freq0 = layer.hz > 0.0 ? layer.hz : baseHz * layer.mul;
    const int startSample = static_cast<int>(layer.delay * rate / 1000.0);

    // Every sounding copy: chord tone x detuned voice, each with its own phase.
    struct Copy {
        double ratio;
        double phase;
        double modPhase;
        std::vector<double> pluckAmp;
        std::vector<double> pluckMul;
    };
    std::vector<Copy> copies;
    for (double semis : layer.chord) {
        for (int v = 0; v < layer.voices; ++v) {
            // Spreads the voices evenly around the centre: 3 voices with detune 20 sit at -10, 0
            // and +10 cents. A single voice is handled apart to avoid dividing by zero.
            double cents = layer.voices > 1 ? layer.detune * (double(v) / (layer.voices - 1) - 0.5) : 0.0;
            Copy c{detExp2(semis / 12.0 + cents / 1200.0), 0.0, 0.0, {}, {}};
            c.phase = kTwoPi * 0.37 * v;
            copies.push_back(c);
        }
    }
    if (layer.wave == Wave::Pluck) {
        const double decaySamples = layer.pluckDecay * rate / 1000.0;
        for (Copy& c : copies) {
            double f = freq0 * c.ratio;
            for (int n = 1; harmonicWeight(f * n, rate) > 0.0; ++n) {
                c.pluckAmp.push_back(harmonicWeight(f * n, rate) / n);
                // Per-sample decay factor: with bright 1, harmonic 3 dies away three times as fast
                // as the fundamental.
                c.pluckMul.push_back(detExp(-(1.0 + layer.bright * (n - 1)) / decaySamples));
            }
        }
    }

    NoiseSource noise{layer.seed * 2654435761u + 12345u};
    StateVariableFilter filter;
    StateVariableFilter formant[3];
    const Formants vf = vowelFormants(layer.vowel);
    if (layer.wave == Wave::Formant) {
        for (int i = 0; i < 3; ++i) formant[i].tune(vf.f[i], 6.0, rate);
    }
    const double norm = 1.0 / static_cast<double>(copies.size());

    for (int i = startSample; i < count; ++i) {
        const double ms = (i - startSample) * 1000.0 / rate;
        double pitch = 1.0;
        if (layer.pitchTime > 0.0) pitch = 1.0 + (layer.pitchStart - 1.0) * detExp(-ms / layer.pitchTime);
        if (layer.vibDepth > 0.0) {
            double depth = layer.vibDepth;
            if (layer.vibDelay > 0.0) {
                // With vibDelay 200 there is no vibrato until 200 ms, half depth at 300 and full
                // depth from 400.
                double fadeIn = (ms - layer.vibDelay) / layer.vibDelay;
                depth *= fadeIn < 0.0 ? 0.0 : (fadeIn > 1.0 ? 1.0 : fadeIn);
            }
            pitch *= detExp2(depth / 1200.0 * detSin(kTwoPi * layer.vibRate * ms / 1000.0));
        }
        double value = 0.0;
        if (layer.wave == Wave::Noise) {
            value = noise.next();
        } else {
            for (Copy& c : copies) {
                const double f = freq0 * c.ratio * pitch;
                switch (layer.wave) {
                case Wave::Fm: {
                    double index = layer.fmIndexEnd + (layer.fmIndex - layer.fmIndexEnd) * detExp(-ms / layer.fmTime);
                    value += detSin(c.phase + index * detSin(c.modPhase));
                    c.modPhase += kTwoPi * f * layer.fmRatio / rate;
                    break;
                }
                case Wave::Pluck: {
                    double s1 = detSin(c.phase), c1 = detCos(c.phase);
                    double sPrev = 0.0, sCur = s1, sum = 0.0;
                    for (std::size_t n = 0; n < c.pluckAmp.size(); ++n) {
                        sum += c.pluckAmp[n] * sCur;
                        // The decay is applied in place, so the amplitudes hold the string's
                        // current state.
                        c.pluckAmp[n] *= c.pluckMul[n];
                        double sNext = 2.0 * c1 * sCur - sPrev;
                        sPrev = sCur;
                        sCur = sNext;
                    }
                    value += sum;
                    break;
                }
                case Wave::Formant: value += additive(Wave::Saw, c.phase, f, rate, 0.5); break;
                default: value += additive(layer.wave, c.phase, f, rate, layer.pulseWidth); break;
                }
                c.phase += kTwoPi * f / rate;
                // Removes whole turns only, so the sine and its harmonics are unchanged while the
                // argument stays bounded.
                if (c.phase > 1.0e6) c.phase -= kTwoPi * 100000.0;
                if (c.modPhase > 1.0e6) c.modPhase -= kTwoPi * 100000.0;
            }
            value *= norm;
        }
        // The three filters run side by side on the same saw-based signal, and their weighted
        // bands form the vowel.
        if (layer.wave == Wave::Formant) {
            double sum = 0.0, low, band, high;
            for (int k = 0; k < 3; ++k) {
                formant[k].step(value, low, band, high);
                sum += vf.g[k] * band;
            }
            value = sum;
        }
        if (layer.filter != FilterKind::None) {
            double cutoff = layer.cutoff;
            if (layer.cutoffTo >= 0.0) {
                cutoff = layer.cutoffTo + (layer.cutoff - layer.cutoffTo) * detExp(-ms / layer.filterTime);
            }
            // A fixed cutoff is tuned once, on the first sounding sample; a glide retunes on every
            // sample.
            if (i == startSample || layer.cutoffTo >= 0.0) filter.tune(cutoff, layer.q, rate);
            double low, band, high;
            filter.step(value, low, band, high);
            value = layer.filter == FilterKind::LowPass ? low : layer.filter == FilterKind::HighPass ? high : band;
        }
        out[static_cast<std::size_t>(i)] = value * envelopeAt(layer, ms) * layer.gain;
    }
    return out;
}

}  // namespace

std::vector<std::int8_t> synthesise(const InstrumentSpec& spec) {
    if (spec.length <= 0 || spec.length % 2 != 0 || spec.length >= 65536) {
        throw std::runtime_error("instrument " + spec.name + ": length must be even and below 65536");
    }
    const int period = kPeriods[spec.rateNote];
    const double rate = kPaulaClock / period;
    // Pitch scales with the playback rate: at period 214 both double, so playing the data at
    // period 428 sounds pitchHz again.
    const double baseHz = spec.pitchHz * 428.0 / period;
    std::vector<double> mix(static_cast<std::size_t>(spec.length), 0.0);
    for (const LayerSpec& layer : spec.layers) {
        std::vector<double> part = renderLayer(layer, baseHz, rate, spec.length);
        for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += part[i];
    }
    // Fade in over the first samples and out over the last `fade` ms, so the sample starts and
    // ends at zero level and a note that plays to its end stops without a click.
    const int fadeIn = 8;
    // The minimum of 4 keeps the division below valid when fade is 0. Where the two fades overlap,
    // their gains multiply.
    const int fadeOut = std::max(4, static_cast<int>(spec.fade * rate / 1000.0));
    for (int i = 0; i < spec.length; ++i) {
        double g = 1.0;
        if (i < fadeIn) g = double(i) / fadeIn;
        int fromEnd = spec.length - 1 - i;
        if (fromEnd < fadeOut) g *= double(fromEnd) / fadeOut;
        mix[static_cast<std::size_t>(i)] *= g;
    }
    // Measured after the fades, so the loudest stored value matches level and layer gains matter
    // only relative to each other. An instrument without layers ends in the error below, which
    // also prevents a division by zero.
    double peak = 0.0;
    for (double v : mix) peak = std::max(peak, detAbs(v));
    if (peak == 0.0) throw std::runtime_error("instrument " + spec.name + " renders silence");
    const double scale = spec.level * 127.0 / peak;
    std::vector<std::int8_t> data(mix.size());
    for (std::size_t i = 0; i < mix.size(); ++i) {
        double v = mix[i] * scale;
        // The cast truncates, so adding half away from zero rounds to nearest: -2.5 becomes -3. A
        // level above 1 clips at 127 either way, and -128 never occurs.
        long r = static_cast<long>(v < 0 ? v - 0.5 : v + 0.5);
        data[i] = static_cast<std::int8_t>(std::clamp(r, -127L, 127L));
    }
    return data;
}

}  // namespace vd::modgen
