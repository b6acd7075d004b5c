// The composition source: instruments, phrases, patterns and the order list, read from text
// files and expanded into the cells of a four-channel module.
//
// Notation (one statement per line, '#' at the start of a word opens a comment, indented lines
// continue a block):
//   title WORDS                          module title (20 characters at most)
//   order P P P ...                      appends pattern numbers to the order list
//   instrument N NAME [ALIAS]            an instrument, its parameters on indented lines
//   phrase NAME [@INSTRUMENT]            a named run of rows for one channel
//   pattern N [speed S] [jump O] [like M]
//     chK TOKENS                         channel K (0..3) of the pattern; repeated lines append
// Tokens, each one row unless held:
//   .        empty row                   ^        silence the channel (volume 0)
//   C-2 C#2  a note of the current instrument (octaves 1..3)
//   ALIAS    the instrument's own note (drums)      @NAME   switch the current instrument
//   ITEM:NAME   this note with another instrument   ITEM~XYY  with effect X, parameter YY (hex)
//   ~XYY     an empty row with only that effect (a slide or volume change on the sounding note)
//   :NAME    an instrument number alone: the sounding sample goes on at that instrument's volume
//   ITEM*K   the item, then K-1 empty rows
// Cells take effects 1 (slide up), 2 (slide down), A (volume slide) and C (set volume); speed and
// jump are the pattern's, written on its row 0 and row 63.
//   PHRASE[+T|-T][*K]   a phrase, transposed by T semitones, K times
#pragma once
#include <array>
#include <map>
#include <string>
#include <vector>

#include "synth.h"

namespace vd::modgen {

struct Cell {
    int period = 0;
    int instrument = 0;
    int effect = 0;
    int param = 0;
};

struct Pattern {
    std::array<std::array<Cell, 4>, 64> rows{};
    int speed = 0;  // 0: the speed carries over
    int jump = -1;  // order of a position jump on row 63, or -1
};

struct Song {
    std::string title;
    std::vector<InstrumentSpec> instruments;  // numbered 1..n in order
    std::vector<int> order;
    std::vector<Pattern> patterns;            // 0..count-1, every one defined
};

// Reads and expands the given source files; throws std::runtime_error naming file and line.
Song readSong(const std::vector<std::string>& files);

}  // namespace vd::modgen
