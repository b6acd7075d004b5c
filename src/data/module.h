// The embedded music module: a four-channel "M.K." module with 31 sample headers, exactly as
// stored in the data image (big-endian header words, signed 8-bit sample data). The sound
// driver copies it into its own block and converts the samples there; this copy never changes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vd::data {
extern const std::uint8_t moduleImage[];
extern const std::size_t moduleSize;
}  // namespace vd::data
