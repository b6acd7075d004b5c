// The WAV writer: a RIFF header for 16-bit PCM mono, the samples little-endian as they come,
// and the two sizes filled in at the end. A stream that cannot be rewritten (a pipe) keeps the
// header's sizes for a length not known: a data size of 7FFFF000h, as sox writes to a pipe,
// which players read as "until the stream ends".
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/audio/audio.h"

namespace vd::host::audio {
namespace {

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

constexpr std::size_t headerSize = 44;
constexpr std::uint32_t unknownLength = 0x7FFF'F000;

std::array<std::uint8_t, headerSize> header(int rate, std::uint32_t dataBytes) {
    std::array<std::uint8_t, headerSize> h{};
    std::memcpy(&h[0], "RIFF", 4);
    put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put32(&h[16], 16);
    put16(&h[20], 1);  // PCM
    put16(&h[22], 1);  // mono
    put32(&h[24], static_cast<std::uint32_t>(rate));
    put32(&h[28], static_cast<std::uint32_t>(rate) * 2);
    put16(&h[32], 2);
    put16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], dataBytes);
    return h;
}

}  // namespace

WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, int rate, std::string& error) {
    path_ = path == "-" ? "standard output" : path;
    if (!out_.open(path, error)) return false;
    rate_ = rate;
    const auto h = header(rate, unknownLength);
    if (std::fwrite(h.data(), 1, h.size(), out_.stream()) != h.size()) fail();
    return true;
}

void WavWriter::fail() {
    if (!failed_) error_ = errno ? errno : EIO;
    failed_ = true;
}

bool WavWriter::write(const std::int16_t* samples, std::size_t count) {
    if (!out_.stream() || failed_) return false;
    if constexpr (std::endian::native == std::endian::little) {
        // The samples are already the file's bytes.
        if (std::fwrite(samples, 2, count, out_.stream()) != count) {
            fail();
            return false;
        }
        samples_ += count;
        return true;
    }
    std::array<std::uint8_t, 4096> buffer;
    while (count > 0) {
        const std::size_t n = std::min(count, buffer.size() / 2);
        for (std::size_t i = 0; i < n; ++i) put16(&buffer[2 * i], static_cast<std::uint16_t>(samples[i]));
        if (std::fwrite(buffer.data(), 2, n, out_.stream()) != n) {
            fail();
            return false;
        }
        samples += n;
        count -= n;
        samples_ += n;
    }
    return true;
}

std::string WavWriter::failure() const {
    return path_ + ": cannot write the sound (" + std::strerror(error_ ? error_ : EIO) + ")";
}

bool WavWriter::finish(std::string& error) {
    if (!out_.stream()) {
        error = path_ + ": not open";
        return false;
    }
    if (!failed_ && out_.seekable()) {
        // A RIFF size is 32 bits: a longer recording keeps its samples with the sizes at their limit.
        const std::uint64_t bytes = samples_ * 2;
        const auto dataBytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFF'FFFFull - 36));
        const auto h = header(rate_, dataBytes);
        if (std::fseek(out_.stream(), 0, SEEK_SET) != 0 || std::fwrite(h.data(), 1, h.size(), out_.stream()) != h.size()) fail();
    }
    if (failed_) {
        // A partial recording would pass for a whole one: it never takes the file's name.
        out_.discard();
        error = failure();
        return false;
    }
    return out_.commit(error);
}

}  // namespace vd::host::audio
