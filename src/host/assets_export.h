// Writes the fonts and the logo picture as PNG files, for looking at them outside the demo.
#pragma once
#include <string>

namespace vd::host {

// Writes glyphfont.png, blockfont.png and logo.png into the existing directory dir.
// Returns 0, or prints what failed to standard error and returns 1.
int exportAssets(const std::string& dir);

}  // namespace vd::host
