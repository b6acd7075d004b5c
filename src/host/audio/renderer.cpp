// Reconstruction of the devices' levels at 48 kHz with band-limited steps.
//
// Every device output is a level that jumps at known times: a DAC at each byte it takes, the
// speaker line at each port 61h write and at the edges of timer 2's square wave. Sampled at
// 48 kHz as it stands, everything above 24 kHz would fold back into the audible band: the
// images of a DAC written 20,223 times a second and, above all, the speaker's 149 kHz carrier.
// So each jump is entered as a band-limited step: the step response of a Kaiser-windowed
// low-pass (48 taps at 48 kHz, flat to about 18.5 kHz, 80 dB down from about 23.5 kHz),
// tabulated at 512 phases a sample, added around the jump's exact time. A sample is complete
// once no later jump can reach it, half a kernel (0.5 ms) behind the newest event.
//
// The cost is in adding those 48 taps, twenty thousand times a second of a DAC. The table holds
// the step response less an ideal step at the first sample after the jump, so the taps are only
// the ripple about it (at most about a tenth of the jump) and add up in single precision without
// losing anything audible; the ideal step itself is a single entry in double. The taps are laid
// out so that one jump's 48 are contiguous in memory, wherever it falls in the ring, and the
// loop over them has a fixed length: the compiler turns it into vector operations. Between the
// rows of the table the taps are interpolated linearly: the nearest of 512 rows alone would be
// up to 5 LSB off, and a table fine enough to leave out the interpolation (thousands of rows)
// no longer stays in the processor's caches.
//
// The other cost is every output sample's way through its source's output stages, a chain of
// dependent operations; a source at rest (no step pending, its stages at a fixed point giving
// exact zeros: the Sound Blaster run's idle speaker) is passed over.
//
// The speaker line: while the gate is open and timer 2 runs an ultrasonic count (the driver's
// count 8: 149,148 Hz), its square wave lies wholly above the kernel's stop band; it is entered
// as its mean, with the area left over by a period cut short entered as a pulse of the same
// area where it ended. An audible count (a BIOS beep) is entered edge by edge.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/audio/audio.h"

namespace vd::host::audio {
namespace {

constexpr int halfWidth = 24;  // output samples either side of a step
constexpr int phases = 512;
constexpr std::uint64_t ringSize = 128;  // a power of two
constexpr std::uint64_t ringMask = ringSize - 1;
constexpr std::size_t block = 64;  // samples finished in one pass
// Unfinished samples: fewer than block + halfWidth + 2 behind a jump, halfWidth + 1 ahead of it.
static_assert(block + 2 * halfWidth + 3 <= ringSize);
constexpr std::uint32_t ultrasonicCount = 64;  // 1,193,182 / 64 = 18.6 kHz and above

double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

constexpr int taps = 2 * halfWidth;

// The step response S(x), x in samples from the step, less the ideal step, laid out by phase:
// row p holds S(x) - (j >= halfWidth ? 1 : 0) at x = j - halfWidth + 1 - p / phases for
// j = 0 .. taps - 1, the taps of a step p / phases of a sample after a sample time; tap
// halfWidth is the first sample after the step. Rows 0 to phases, so that row p + 1 is there to
// interpolate towards (the ideal step does not depend on the row, so interpolating the
// difference is interpolating S).
std::vector<float> designStep() {
    constexpr double cutoff = 21'000.0 / outputRate;  // cycles per sample
    constexpr double beta = 8.0;
    const int n = 2 * halfWidth * phases;
    const double windowScale = besselI0(beta);
    auto kernel = [&](double x) {
        const double r = x / halfWidth;
        const double window = besselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / windowScale;
        const double a = 2 * cutoff * x;
        const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
        return 2 * cutoff * sinc * window;
    };
    // S at x = -halfWidth + i / phases.
    std::vector<double> s(n + 1, 0.0);
    const double dx = 1.0 / phases;
    double k0 = kernel(-halfWidth);
    for (int i = 1; i <= n; ++i) {
        const double x0 = -halfWidth + (i - 1) * dx, x1 = x0 + dx;  // both exact
        const double k1 = kernel(x1);
        s[i] = s[i - 1] + (k0 + 4 * kernel((x0 + x1) / 2) + k1) * dx / 6;  // Simpson
        k0 = k1;
    }
    std::vector<float> table(static_cast<std::size_t>(phases + 1) * taps);
    for (int p = 0; p <= phases; ++p) {
        for (int j = 0; j < taps; ++j) {
            // x = j - halfWidth + 1 - p / phases, as an index into s.
            const int i = (j + 1) * phases - p;
            const double step = i >= n ? 1.0 : s[i] / s[n];
            table[static_cast<std::size_t>(p) * taps + j] = static_cast<float>(step - (j >= halfWidth ? 1.0 : 0.0));
        }
    }
    return table;
}

const std::vector<float>& stepTable() {
    static const std::vector<float> table = designStep();
    return table;
}

// One biquad section (direct form I), coefficients after the usual cookbook forms.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool firstOrder = false;  // b2 and a2 are zero: run<true> leaves out their terms
    template <bool first = false>
    double run(double x) {
        if constexpr (first) {
            const double y = b0 * x + b1 * x1 - a1 * y1;  // the same sums as below, less the zeros
            x1 = x, y1 = y;
            return y;
        } else {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            return y;
        }
    }
};

Biquad secondOrderHighPass(double hz) {
    const double w = 2 * std::numbers::pi * hz / outputRate;
    const double alpha = std::sin(w) / std::numbers::sqrt2, c = std::cos(w);  // Butterworth Q
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 + c) / 2 / a0, f.b1 = -(1 + c) / a0, f.b2 = (1 + c) / 2 / a0;
    f.a1 = -2 * c / a0, f.a2 = (1 - alpha) / a0;
    return f;
}

// A first-order section (bilinear transform).
Biquad onePole(bool highPass, double hz) {
    const double k = std::tan(std::numbers::pi * hz / outputRate);
    Biquad f;
    if (highPass) {
        f.b0 = 1 / (1 + k), f.b1 = -1 / (1 + k);
    } else {
        f.b0 = k / (1 + k), f.b1 = k / (1 + k);
    }
    f.a1 = (k - 1) / (k + 1);
    f.firstOrder = true;
    return f;
}

// A virtual time as output samples: the sample it falls in, the step table's row (phases to a
// sample) and the fraction of a row beyond it. Whole numbers up to the fraction: one product
// and one division by a constant, no floating-point division, on a step's way to its taps.
struct SampleClock {
    std::uint64_t whole;
    std::uint32_t row;
    double fraction;
};
constexpr std::uint64_t rowsPerSecond = std::uint64_t{outputRate} * phases;
static_assert(pc::unitsPerSecond < ~std::uint64_t{0} / rowsPerSecond);
SampleClock inSamples(pc::Time t) {
    const std::uint64_t rows = (t % pc::unitsPerSecond) * rowsPerSecond;
    const std::uint64_t row = rows / pc::unitsPerSecond;
    return {(t / pc::unitsPerSecond) * outputRate + row / phases, static_cast<std::uint32_t>(row % phases),
            static_cast<double>(rows - row * pc::unitsPerSecond) * (1.0 / static_cast<double>(pc::unitsPerSecond))};
}

// A block's sums as 16-bit samples. A soft knee above 0.8 of full scale instead of clipping (a
// speaker's pulses grow with the processor's loop time, and a slow machine drives them hardest),
// then full scale 1.0 to 16 bits, halves rounded away from zero (as lround, without the library
// call). With SSE2 four samples at a time, the same operations as one at a time (the knee is
// rare: a group that needs it takes it one by one first).
void toPcm(double* sum, std::size_t count, std::int16_t* out) {
    auto knee = [](double& v) {
        const double magnitude = std::abs(v);
        if (magnitude > 0.8) v = std::copysign(0.8 + 0.2 * std::tanh((magnitude - 0.8) / 0.2), v);
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128d scale = _mm_set1_pd(32767.0), low = _mm_set1_pd(-32768.0), high = _mm_set1_pd(32767.0);
    const __m128d half = _mm_set1_pd(0.5), minusHalf = _mm_set1_pd(-0.5), one = _mm_set1_pd(1.0);
    const __m128d kneeAt = _mm_set1_pd(0.8), magnitudeBits = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFF'FFFF'FFFF'FFFF));
    for (; k + 4 <= count; k += 4) {
        __m128d v0 = _mm_loadu_pd(sum + k), v1 = _mm_loadu_pd(sum + k + 2);
        const __m128d loud = _mm_or_pd(_mm_cmpgt_pd(_mm_and_pd(v0, magnitudeBits), kneeAt),
                                       _mm_cmpgt_pd(_mm_and_pd(v1, magnitudeBits), kneeAt));
        if (_mm_movemask_pd(loud) != 0) [[unlikely]] {
            for (std::size_t j = k; j < k + 4; ++j) knee(sum[j]);
            v0 = _mm_loadu_pd(sum + k), v1 = _mm_loadu_pd(sum + k + 2);
        }
        auto round = [&](__m128d v) {
            const __m128d scaled = _mm_min_pd(_mm_max_pd(_mm_mul_pd(v, scale), low), high);
            const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));  // towards zero
            const __m128d rest = _mm_sub_pd(scaled, whole);                      // exact
            const __m128d up = _mm_and_pd(_mm_cmpge_pd(rest, half), one);
            const __m128d down = _mm_and_pd(_mm_cmple_pd(rest, minusHalf), one);
            return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(whole, up), down));  // two in the low half
        };
        const __m128i four = _mm_unpacklo_epi64(round(v0), round(v1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(four, four));
    }
#endif
    for (; k < count; ++k) {
        knee(sum[k]);
        const double scaled = std::min(std::max(sum[k] * 32767.0, -32768.0), 32767.0);
        auto whole = static_cast<int>(scaled);  // towards zero
        const double rest = scaled - whole;     // exact
        if (rest >= 0.5) ++whole;
        if (rest <= -0.5) --whole;
        out[k] = static_cast<std::int16_t>(whole);
    }
}

// One step's taps into the ring: w[j] += d x (row p + t x (row p + 1 - row p)) for the 48
// taps, a row being `a`. The window is not the table: the loop is vector operations throughout.
// On an x86-64 processor with AVX2 it runs eight taps an operation instead of four, chosen when
// the program loads; each tap is the same sums in the same order (no fused multiply-add), so
// the output does not depend on the processor.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
__attribute__((target_clones("avx2", "default")))
#endif
void addTaps(float* __restrict w, const float* __restrict a, float d, float t) {
    const float* b = a + taps;
    for (int j = 0; j < taps; ++j) w[j] += d * (a[j] + (b[j] - a[j]) * t);
}

enum class LineMode : std::uint8_t { steady, carrier, square };

// The output stages a source can have, each with its own loop (see activate()).
enum class Stages : std::uint8_t { firstOrder, firstThenFirst, secondThenFirst };

struct Source {
    bool active = false;
    bool primed = false;
    bool speaker = false;
    const float* table = nullptr;  // stepTable()'s, looked up once
    double level = 0;  // the level entered so far, about the zero level
    // The steps' ripple about the ideal step: sample n's is window[n & ringMask] plus
    // window[(n & ringMask) + ringSize], where the taps of a step near the end of the ring run on.
    std::array<float, 2 * ringSize> window{};
    std::array<double, ringSize> settled{};  // ideal steps, from their first sample on
    double base = 0;
    // The samples from here on hold no step in the ring: no jump reaches them.
    std::uint64_t stepsEnd = 0;
    // The stages were found at rest (constant input, zero output, state unchanged) with no step
    // pending: until the next jump, every sample is an exact zero.
    bool resting = false;
    std::vector<Biquad> stage;
    Stages stages = Stages::firstOrder;
    double gain = 1;

    // The speaker: port 61h bits and timer 2, whose current period began at carrierStart.
    bool gate = false, data = false;
    pc::Time period = 0, high = 0, carrierStart = 0;
    LineMode mode = LineMode::steady;
    pc::Time since = 0;     // carrier: when the line began to carry it
    pc::Time nextEdge = 0;  // square: the next edge

    // The first level a device shows is where it rests: it is taken as the state before the
    // run, not as a jump (a speaker line found low when the timer is programmed is no click).
    void settle(double to) {
        primed = true;
        level = base = to;
        double x = to;
        for (Biquad& f : stage) {
            const double y = x * (f.b0 + f.b1 + f.b2) / (1 + f.a1 + f.a2);
            f.x1 = f.x2 = x;
            f.y1 = f.y2 = y;
            x = y;
        }
    }

    void jump(pc::Time at, double to) { jumpAt(inSamples(at), to); }

    // A jump at `c` in samples.
    void jumpAt(const SampleClock& c, double to) {
        if (!primed) {
            settle(to);
            return;
        }
        const double delta = to - level;
        if (delta == 0) return;
        level = to;
        resting = false;
        stepsEnd = std::max(stepsEnd, c.whole + halfWidth + 1);
        const std::size_t p = c.row;
        const auto t = static_cast<float>(c.fraction);
        const auto d = static_cast<float>(delta);
        const float* a = table + p * taps;
        const float* b = a + taps;
        // Taps for the samples whole - halfWidth + 1 .. whole + halfWidth; within half a kernel
        // of the start of the run, none for the samples before sample 0.
        if (c.whole + 1 >= halfWidth) {
            addTaps(&window[(c.whole - halfWidth + 1) & ringMask], a, d, t);
        } else {
            const auto skip = static_cast<int>(halfWidth - 1 - c.whole);
            for (int j = skip; j < taps; ++j) window[j - skip] += d * (a[j] + (b[j] - a[j]) * t);
        }
        settled[(c.whole + 1) & ringMask] += delta;
    }

    // The output for samples n .. n + count - 1 (count at most block), times the gain, added to
    // sum (or stored there, for the first source to give any); false when the source gives only
    // exact zeros (at rest: nothing is added, and adding would change no sample).
    bool takeInto(std::uint64_t n, std::size_t count, double* sum, bool add) {
        if (n >= stepsEnd && (resting || (resting = atRest()))) return false;
        switch (stages) {
            case Stages::firstOrder: run<true, true, false>(n, count, sum, add); break;
            case Stages::firstThenFirst: run<true, true, true>(n, count, sum, add); break;
            case Stages::secondThenFirst: run<false, true, true>(n, count, sum, add); break;
        }
        return true;
    }

    // With no step in the ring, whether one more sample would leave the stages as they are and
    // give exactly zero: then so would every sample after it, until the next jump.
    bool atRest() const {
        double x = base + 0.0;  // the sums of an empty ring slot, as run() makes them
        x = x + (0.0 + 0.0);
        Biquad f = stage[0];
        x = stage[0].firstOrder ? f.run<true>(x) : f.run<false>(x);
        bool same = f.x1 == stage[0].x1 && f.x2 == stage[0].x2 && f.y1 == stage[0].y1 && f.y2 == stage[0].y2;
        if (stage.size() > 1) {
            Biquad g = stage[1];
            x = stage[1].firstOrder ? g.run<true>(x) : g.run<false>(x);
            same = same && g.x1 == stage[1].x1 && g.x2 == stage[1].x2 && g.y1 == stage[1].y1 && g.y2 == stage[1].y2;
        }
        return same && x == 0;
    }

    // The ring's samples through the stages, in one pass with their state in registers: the two
    // sections' feedback chains run side by side.
    template <bool firstF, bool firstG, bool two>
    void run(std::uint64_t n, std::size_t count, double* sum, bool add) {
        Biquad f = stage[0], g = two ? stage[1] : Biquad{};
        double level0 = base;  // in a register: the stores to the ring could otherwise be to it
        const double gain0 = gain;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t i = (n + k) & ringMask;
            level0 += settled[i];
            double y = level0 + (static_cast<double>(window[i]) + static_cast<double>(window[i + ringSize]));
            settled[i] = 0;
            window[i] = window[i + ringSize] = 0;
            y = f.run<firstF>(y);
            if constexpr (two) y = g.run<firstG>(y);
            sum[k] = add ? sum[k] + gain0 * y : gain0 * y;
        }
        base = level0;
        stage[0] = f;
        if constexpr (two) stage[1] = g;
    }

    // The speaker line's high time within [a, b) while the gate is open, in clock units.
    pc::Time carrierHighTime(pc::Time a, pc::Time b) const {
        auto upTo = [this](pc::Time t) {
            const pc::Time d = t - carrierStart;
            return (d / period) * high + std::min(d % period, high);
        };
        return upTo(b) - upTo(a);
    }

    void leaveCarrier(pc::Time at) {
        if (mode != LineMode::carrier || at <= since) return;
        // The carrier's area beyond its mean over [since, at): a period cut short.
        const double excess =
            static_cast<double>(carrierHighTime(since, at)) - 0.5 * static_cast<double>(at - since);
        if (excess == 0) return;
        const auto width = static_cast<pc::Time>(std::min(2 * std::abs(excess), static_cast<double>(at - since)));
        jump(at - width, excess > 0 ? 0.5 : -0.5);
        jump(at, 0);
    }

    void speakerEvent(const pc::AudioEvent& e) {
        leaveCarrier(e.at);
        gate = e.value & 1;
        data = e.value & 2;
        const std::uint32_t count = e.carrierCount == 0 ? 65'536 : e.carrierCount;
        period = pc::Time{count} * pc::unitsPerPitTick;
        high = pc::Time{(count + 1) / 2} * pc::unitsPerPitTick;
        carrierStart = e.at - std::min<pc::Time>(e.carrierPhase, e.at);
        if (!data || !gate) {
            // The line is the data bit ANDed with timer 2's output, held high while the gate is shut.
            mode = LineMode::steady;
            jump(e.at, data ? 0.5 : -0.5);
        } else if (count <= ultrasonicCount) {
            mode = LineMode::carrier;
            since = e.at;
            jump(e.at, 0);
        } else {
            mode = LineMode::square;
            const pc::Time d = (e.at - carrierStart) % period;
            jump(e.at, d < high ? 0.5 : -0.5);
            nextEdge = e.at - d + (d < high ? high : period);
        }
    }

    // Square mode: the edges up to t.
    void edgesUpTo(pc::Time t) {
        if (mode != LineMode::square) return;
        while (nextEdge <= t) {
            const bool rising = level < 0;
            jump(nextEdge, rising ? 0.5 : -0.5);
            nextEdge += rising ? high : period - high;
        }
    }
};

}  // namespace

std::optional<Filter> parseFilter(std::string_view name) {
    if (name == "authentic") return Filter::authentic;
    if (name == "off") return Filter::off;
    return std::nullopt;
}

pc::Time sampleTime(std::uint64_t n) {
    return (n / outputRate) * pc::unitsPerSecond + (n % outputRate) * pc::unitsPerSecond / outputRate;
}

std::uint64_t samplesBefore(pc::Time t) {
    // sampleTime(n) < t exactly when n x unitsPerSecond < t x outputRate.
    const pc::Time rest = t % pc::unitsPerSecond;
    return (t / pc::unitsPerSecond) * outputRate + (rest * outputRate + pc::unitsPerSecond - 1) / pc::unitsPerSecond;
}

struct RendererState {
    Filter filter;
    std::array<Source, 4> source{};
    pc::Time now = 0;           // events and edges entered up to here
    std::uint64_t complete = 0;  // samples below this are final and queued
    pc::Time edgeLimit = sampleTime(block);  // sampleTime(complete + block)
    std::uint64_t rendered = 0;
    std::vector<std::int16_t> queue;
    std::size_t queueHead = 0;

    explicit RendererState(Filter f) : filter(f) { stepTable(); }

    void activate(Source& s, pc::AudioSource which) {
        s.active = true;
        s.table = stepTable().data();
        s.speaker = which == pc::AudioSource::speaker;
        if (s.speaker) {
            // A small speaker behind a grille: little below a few hundred hertz and nothing at
            // DC, where the line rests; the cone's mass rounds off the pulses. The line swings
            // +-0.5 about its mean and the pulses are short, hence the gain.
            // Without the speaker's high-pass the bass stays and the line's first step from
            // rest to the carrier's mean is a full swing: less gain.
            if (filter == Filter::authentic) {
                s.stage = {secondOrderHighPass(250), onePole(false, 6'000)};
                s.stages = Stages::secondThenFirst;
                s.gain = 2.0;
            } else {
                s.stage = {onePole(true, 10)};
                s.stages = Stages::firstOrder;
                s.gain = 1.4;
            }
        } else {
            // A DAC's output: a coupling capacitor (no DC) and, authentic, the roll-off of its
            // output stage and the small amplifier it fed.
            s.stage = {onePole(true, 10)};
            s.stages = Stages::firstOrder;
            if (filter == Filter::authentic) {
                s.stage.push_back(onePole(false, 10'000));
                s.stages = Stages::firstThenFirst;
            }
            s.gain = 0.9;
        }
    }

    // The speaker's square wave runs: its edges are entered as time goes.
    bool edgesToEnter() const {
        const Source& s = source[static_cast<int>(pc::AudioSource::speaker)];
        return s.active && s.mode == LineMode::square;
    }

    // Enters the square waves' edges up to t and finishes the samples no later jump can reach.
    // A push leaves them until a block is ready (finishing them later changes nothing, as no
    // later jump reaches them); render() finishes all. Edges are entered a block's length at a
    // time, with the samples finished in between, so that they never run further ahead of the
    // finished samples than the ring holds, however long since the last event.
    void advanceTo(pc::Time t, bool finishAll) {
        if (t < now) return;
        for (;;) {
            const pc::Time stop = std::clamp(edgeLimit, now, t);
            for (Source& s : source) {
                if (s.active) s.edgesUpTo(stop);
            }
            now = stop;
            const bool last = stop == t;
            const std::uint64_t reach = inSamples(now).whole;
            if (last && !finishAll && reach < complete + halfWidth + 2 + block) return;
            finish(reach);
            if (last) return;
        }
    }

    void push(const pc::AudioEvent& event) {
        Source& dac = source[static_cast<int>(event.source)];
        if (dac.active && !dac.speaker && !edgesToEnter()) {
            // A DAC's byte with no square wave running: nothing to enter before it, and the
            // samples no later jump can reach are finished once a block's worth is there (as
            // advanceTo does).
            const pc::Time at = std::max(event.at, now);
            now = at;
            const double to = (static_cast<int>(event.value) - 128) / 128.0;
            if (to == dac.level && dac.primed) return;
            const SampleClock c = inSamples(at);
            if (c.whole >= complete + halfWidth + 2 + block) finish(c.whole);
            dac.jumpAt(c, to);
            return;
        }
        pushAny(event);
    }

    [[gnu::noinline]] void pushAny(const pc::AudioEvent& event) {
        pc::AudioEvent e = event;
        e.at = std::max(e.at, now);
        advanceTo(e.at, false);
        Source& s = source[static_cast<int>(e.source)];
        if (!s.active) activate(s, e.source);
        if (s.speaker) {
            s.speakerEvent(e);
        } else {
            s.jump(e.at, (static_cast<int>(e.value) - 128) / 128.0);
        }
    }

    // Finishes the samples before reach - halfWidth - 1. A push calls it only once a block's
    // worth is there: fewer than block + halfWidth + 2 are left unfinished, and a jump at the
    // current time stays within the ring.
    void finish(std::uint64_t reach) {
        while (complete + halfWidth + 2 <= reach) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block, reach - halfWidth - 1 - complete));
            std::array<double, block> sum;
            bool any = false;
            for (Source& s : source) {
                if (s.active && s.takeInto(complete, count, sum.data(), any)) any = true;
            }
            if (!any) std::fill_n(sum.begin(), count, 0.0);
            const std::size_t at = queue.size();
            queue.resize(at + count);
            toPcm(sum.data(), count, queue.data() + at);
            complete += count;
            edgeLimit = sampleTime(complete + block);
        }
    }
};

Renderer::Renderer(Filter filter) : state_(std::make_unique<RendererState>(filter)) {}
Renderer::~Renderer() = default;

void Renderer::push(const pc::AudioEvent& event) { state_->push(event); }

void Renderer::push(const pc::AudioEvent* events, std::size_t count) {
    RendererState& st = *state_;
    // A step reads two rows of the table (six cache lines), which two depending on where within
    // a sample it falls. Where the renderer runs between other work (a live run's frames), the
    // table has left the caches by the next batch, and each step would wait for its rows in
    // turn: they are asked for a few steps ahead, so that the waits overlap. (The row asked for
    // is the event's own; the few a renderer moves to a later time are only not fetched early.)
    constexpr std::size_t ahead = 8;
    const char* table = reinterpret_cast<const char*>(stepTable().data());
    const auto prefetch = [&](const pc::AudioEvent& e) {
        const char* row = table + std::size_t{inSamples(e.at).row} * taps * sizeof(float);
        for (std::size_t line = 0; line < 2 * taps * sizeof(float); line += 64) __builtin_prefetch(row + line);
    };
    for (std::size_t i = 0; i < std::min(ahead, count); ++i) prefetch(events[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + ahead < count) prefetch(events[i + ahead]);
        st.push(events[i]);
    }
}

std::size_t Renderer::render(pc::Time until, std::int16_t* out, std::size_t max) {
    RendererState& st = *state_;
    st.advanceTo(until, true);
    const std::uint64_t limit = samplesBefore(until);
    const std::size_t queued = st.queue.size() - st.queueHead;
    const std::size_t n = std::min({max, queued, static_cast<std::size_t>(limit - std::min(limit, st.rendered))});
    std::copy_n(st.queue.begin() + static_cast<std::ptrdiff_t>(st.queueHead), n, out);
    st.queueHead += n;
    st.rendered += n;
    if (st.queueHead == st.queue.size()) {
        st.queue.clear();
        st.queueHead = 0;
    } else if (st.queueHead > 65'536) {
        st.queue.erase(st.queue.begin(), st.queue.begin() + static_cast<std::ptrdiff_t>(st.queueHead));
        st.queueHead = 0;
    }
    return n;
}

std::uint64_t Renderer::samplesRendered() const { return state_->rendered; }
pc::Time Renderer::position() const { return sampleTime(state_->rendered); }

}  // namespace vd::host::audio
