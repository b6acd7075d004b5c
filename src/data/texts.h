// The demo's long texts: the end scroller, the finale's story pages, the opening's marquees and
// the free texts of the text pages. All in the GlyphFont's character set unless said otherwise.
#pragma once
#include <cstddef>

namespace vd::data {

// The end scroller's text, zero-ended. endScrollTextLength excludes the 0.
extern const char endScrollText[];
extern const std::size_t endScrollTextLength;

// The finale script's texts, indexed by script entry number 1..61; nullptr for entries that carry
// no text. Line breaks are the byte 0Dh. Zero-ended.
extern const char* const storyTexts[62];

// The opening's three marquee texts, zero-ended (824, 229 and 175 characters).
extern const char* const marqueeTexts[3];

// Free texts of the text pages (code page 437, plain ASCII here): the release date of the title
// block (10 characters), the end page's six contact lines and two-line notice (80 columns at most,
// each placed from column 0 as written, blanks included).
extern const char releaseDate[11];
extern const char* const contactLines[6];
extern const char* const noticeLines[2];

}  // namespace vd::data
