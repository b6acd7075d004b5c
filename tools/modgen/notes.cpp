/*
 * Translates between written notes, table indexes and frequencies. The two parsers share one
 * letter table but accept different spellings: tracker notes are exactly three characters and give
 * an index into kPeriods, while concert pitches may have a flat and give hertz.
 */
#include "notes.h"

#include "detmath.h"

namespace vd::modgen {
namespace {

// Semitone of a letter within its octave, C = 0.
int letterSemitone(char c) {
    switch (c) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return -1;
    }
}

}  // namespace

std::optional<int> parseTrackerNote(std::string_view text) {
    if (text.size() != 3) return std::nullopt;
    int semitone = letterSemitone(text[0]);
    if (semitone < 0) return std::nullopt;
    if (text[1] == '#') {
        ++semitone;
    } else if (text[1] != '-') {
        return std::nullopt;
    }
    if (text[2] < '1' || text[2] > '3') return std::nullopt;
    // "C#2" gives 1 * 12 + 1 = 13, whose period is 404.
    int index = (text[2] - '1') * 12 + semitone;
    if (index > 35) return std::nullopt;  // B#3 does not exist in the table
    return index;
}

std::string trackerNoteName(int index) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                          "F#", "G-", "G#", "A-", "A#", "B-"};
    return std::string(names[index % 12]) + static_cast<char>('1' + index / 12);
}

int periodIndex(int period) {
    for (int i = 0; i < 36; ++i) {
        if (kPeriods[i] == period) return i;
    }
    return -1;
}

std::optional<double> parseConcertPitch(std::string_view text) {
    if (text.size() < 2 || text.size() > 3) return std::nullopt;
    int semitone = letterSemitone(text[0]);
    if (semitone < 0) return std::nullopt;
    std::size_t pos = 1;
    if (text[pos] == '#') {
        ++semitone;
        ++pos;
    } else if (text[pos] == 'b') {
        --semitone;
        ++pos;
    }
    // The length is tested first: for "C#" pos is already 2, and reading text[pos] would run past
    // the end.
    if (pos + 1 != text.size() || text[pos] < '0' || text[pos] > '8') return std::nullopt;
    // A4 gives (4 + 1) * 12 + 9 = 69, the reference for 440 Hz; C4 gives 60.
    int midi = (text[pos] - '0' + 1) * 12 + semitone;
    return 440.0 * detExp2((midi - 69) / 12.0);
}

}  // namespace vd::modgen
