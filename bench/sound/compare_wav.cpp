// compare_wav: two 16-bit WAV files of the same layout, sample by sample. Prints the number of
// samples, how many differ and the largest difference; exits 1 when they differ by more than
// LIMIT (default 0) or in length or layout.
//
//   compare_wav A.wav B.wav [LIMIT]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

struct Wav {
    std::vector<unsigned char> header;
    std::vector<std::int16_t> samples;
};

// The samples after the "data" chunk header.
bool load(const char* path, Wav& w) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "compare_wav: %s is not a WAV file\n", path);
        return false;
    }
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        const std::uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | std::uint32_t{b[at + 7]} << 24;
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
            w.header.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
            w.samples.resize(n);
            std::memcpy(w.samples.data(), b.data() + at + 8, n * 2);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    std::fprintf(stderr, "compare_wav: %s has no data chunk\n", path);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: compare_wav A.wav B.wav [LIMIT]\n");
        return 2;
    }
    const long limit = argc == 4 ? std::strtol(argv[3], nullptr, 10) : 0;
    Wav a, b;
    if (!load(argv[1], a) || !load(argv[2], b)) return 2;
    const std::size_t n = std::min(a.samples.size(), b.samples.size());
    std::size_t differ = 0;
    long largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long d = std::labs(long{a.samples[i]} - long{b.samples[i]});
        differ += d != 0;
        if (d > largest) largest = d;
    }
    const bool sameLayout = a.header.size() == b.header.size() && a.samples.size() == b.samples.size();
    std::printf("%zu samples%s, %zu differ (%.4f %%), largest difference %ld\n", n,
                sameLayout ? "" : " (lengths or headers differ)", differ,
                n ? 100.0 * static_cast<double>(differ) / static_cast<double>(n) : 0.0, largest);
    return sameLayout && largest <= limit ? 0 : 1;
}
