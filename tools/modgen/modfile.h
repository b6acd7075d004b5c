// The module file: a four-channel ProTracker module ("M.K.", 31 sample headers), its C++ form
// for the data image, and a tracker-style listing of its patterns.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "score.h"

namespace vd::modgen {

// The module bytes: header, order list, patterns 0..n-1, then the sample data in order.
std::string buildModule(const Song& song, const std::vector<std::vector<std::int8_t>>& samples);

// module_data.cpp defining vd::data::moduleImage and vd::data::moduleSize.
std::string moduleSource(const std::string& image);

// Instruments, order list and every pattern, one row a line, as a tracker shows them.
std::string moduleListing(const Song& song, const std::vector<std::vector<std::int8_t>>& samples);

// A signed 8-bit sample as an unsigned 8-bit mono WAV file at the given rate.
std::string sampleWav(const std::vector<std::int8_t>& data, int rate);

}  // namespace vd::modgen
