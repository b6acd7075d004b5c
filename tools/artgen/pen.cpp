// The fake ending's four handwritten pictures: strokes laid out from a Hershey script font
// (cursive.jhf) following src/data/art/pen.txt, with a hand's irregularity, and sampled into
// brush positions close enough for the stamped nibs to join into a line.
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "artgen.h"

namespace vd::artgen {

namespace {

// Mode 10h shows 640 x 350 pixels on a 4:3 screen: a pixel is 480/350 times as tall as it is
// wide, so the font's vertical units are shrunk by 350/480 to keep the writing's proportions.
constexpr double pixelAspect = 350.0 / 480.0;
constexpr int screenWidth = 640;
constexpr int screenHeight = 350;
// The brush is stamped with its top-left corner at the record: 2 bytes wide, 5 lines high,
// the nib itself in the first 5 x 5 pixels.
constexpr int nibSize = 5;
constexpr int maxBrushX = screenWidth - 16 + 7;  // the second brush byte must stay on the line
constexpr int maxBrushY = screenHeight - nibSize;
// Font units: the cursive font's baseline is at y = 9.
constexpr int fontBaseline = 9;

struct Vec {
    double x;
    double y;
};
using Stroke = std::vector<Vec>;

double distance(Vec a, Vec b) { return std::hypot(b.x - a.x, b.y - a.y); }
double length(const Stroke& s) {
    double total = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        total += distance(s[i - 1], s[i]);
    }
    return total;
}

struct Glyph {
    int left = 0;
    int right = 0;
    std::vector<std::vector<Vec>> strokes;  // font units, y down
};

// Hershey "jhf" records: a 5-character number, a 3-character vertex count (the first vertex is
// the left/right bearing pair), then the vertices as pairs of characters offset from 'R'; " R"
// lifts the pen. A record may wrap onto following lines. Record i is the glyph of ASCII 32 + i.
std::map<char, Glyph> readHershey(const std::string& path) {
    std::istringstream in(readTextFile(path));
    std::map<char, Glyph> glyphs;
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        if (line.size() < 10) {
            continue;
        }
        const int count = std::stoi(line.substr(5, 3));
        std::string pairs = line.substr(8);
        std::string more;
        while (pairs.size() < std::size_t(count) * 2 && std::getline(in, more)) {
            pairs += more;
        }
        if (pairs.size() < std::size_t(count) * 2) {
            throw std::runtime_error(path + ": a glyph record ends early");
        }
        Glyph g;
        g.left = pairs[0] - 'R';
        g.right = pairs[1] - 'R';
        g.strokes.emplace_back();
        for (int v = 1; v < count; ++v) {
            const char cx = pairs[2 * v];
            const char cy = pairs[2 * v + 1];
            if (cx == ' ' && cy == 'R') {
                g.strokes.emplace_back();
                continue;
            }
            g.strokes.back().push_back({double(cx - 'R'), double(cy - 'R')});
        }
        std::erase_if(g.strokes, [](const auto& s) { return s.empty(); });
        glyphs[char(32 + index)] = std::move(g);
        ++index;
    }
    if (glyphs.size() < 95) {
        throw std::runtime_error(path + ": expected the 95 printable ASCII glyphs");
    }
    return glyphs;
}

// Lays out pictures as the pen script says. One hand per picture: its PRNG decides the small
// variations of size, slant and baseline from letter to letter.
class Hand {
public:
    Hand(const std::map<char, Glyph>& font, std::uint32_t seed) : font_(font), rng_{seed} {}

    // A strike-through: a firm, slightly bowed line with a little tremor. With more than one
    // pass the pen goes back and forth without lifting, each pass `spacing` pixels lower.
    void strike(Vec from, Vec to, double bow, int passes, double spacing) {
        Stroke s;
        const int pieces = 24;
        double wobble = 0;
        for (int pass = 0; pass < passes; ++pass) {
            const double drop = pass * spacing + 0.8 * rng_.signedUnit();
            const double tilt = 0.8 * rng_.signedUnit();
            for (int i = pass == 0 ? 0 : 1; i <= pieces; ++i) {
                const double t = pass % 2 == 0 ? double(i) / pieces : 1.0 - double(i) / pieces;
                wobble = 0.6 * wobble + 0.4 * rng_.signedUnit();
                s.push_back({from.x + t * (to.x - from.x),
                             from.y + t * (to.y - from.y + tilt) + drop + bow * std::sin(std::numbers::pi * t) + wobble});
            }
        }
        strokes.push_back(std::move(s));
    }

    // Writes a text with its baseline starting at `origin`, `size` pixels per font unit across,
    // the baseline turned by `angle` degrees (negative rises to the right).
    void write(Vec origin, double size, double angle, const std::string& text) {
        const double ca = std::cos(angle * std::numbers::pi / 180.0);
        const double sa = std::sin(angle * std::numbers::pi / 180.0);
        double pen = 0;       // along the baseline, pixels
        double lift = 0;      // baseline drift, pixels
        Stroke current;       // the word's joined stroke so far
        std::vector<Stroke> deferred;  // dots and bars, added when the word is done
        auto endWord = [&] {
            if (!current.empty()) {
                strokes.push_back(std::move(current));
                current.clear();
            }
            for (auto& d : deferred) {
                strokes.push_back(std::move(d));
            }
            deferred.clear();
        };
        for (char c : text) {
            const auto found = font_.find(c);
            if (found == font_.end()) {
                throw std::runtime_error(std::string("pen script: no glyph for '") + c + "'");
            }
            const Glyph& g = found->second;
            const double scale = size * (1.0 + 0.05 * rng_.signedUnit());
            const double slant = 0.05 * rng_.signedUnit();
            lift = std::clamp(0.7 * lift + 0.9 * rng_.signedUnit(), -1.8, 1.8);
            if (c == ' ') {
                endWord();
                pen += (g.right - g.left) * scale * (1.0 + 0.15 * rng_.signedUnit());
                continue;
            }
            auto place = [&](Vec p) {
                const double u = pen + (p.x - g.left) * scale + slant * (fontBaseline - p.y) * scale * pixelAspect;
                const double v = (p.y - fontBaseline) * scale * pixelAspect + lift;
                return Vec{origin.x + u * ca - v * sa, origin.y + u * sa + v * ca};
            };
            const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
            const bool lower = std::islower(static_cast<unsigned char>(c)) != 0;
            if (!letter) {
                endWord();  // signs stand on their own
            }
            double longest = 0;
            for (const auto& fs : g.strokes) {
                longest = std::max(longest, length(fs));
            }
            for (std::size_t k = 0; k < g.strokes.size(); ++k) {
                Stroke s;
                for (Vec p : g.strokes[k]) {
                    s.push_back(place(p));
                }
                const bool minor = length(g.strokes[k]) < 0.35 * longest;
                if (lower && minor) {
                    deferred.push_back(std::move(s));  // i dots and t bars come after the word
                } else if (letter && !current.empty() && (lower || k == 0)) {
                    // The pen runs on: from the last letter into this one, and through the
                    // strokes of a small letter.
                    current.insert(current.end(), s.begin(), s.end());
                } else if (!current.empty() && distance(s.front(), current.back()) < 0.5) {
                    current.insert(current.end(), s.begin() + 1, s.end());
                } else {
                    if (!current.empty()) {
                        strokes.push_back(std::move(current));
                    }
                    current = std::move(s);
                }
            }
            if (!letter) {
                endWord();
            }
            pen += (g.right - g.left) * scale;
        }
        endWord();
    }

    std::vector<Stroke> strokes;

private:
    const std::map<char, Glyph>& font_;
    Prng rng_;
};

// Brush positions every `step` pixels along a stroke, centred on the line, with its ends.
void sampleStroke(const Stroke& s, double step, std::vector<PenPoint>& out) {
    auto put = [&](Vec p) {
        const PenPoint q{int(std::lround(p.x)) - nibSize / 2, int(std::lround(p.y)) - nibSize / 2};
        if (q.x < 0 || q.x > maxBrushX || q.y < 0 || q.y > maxBrushY) {
            throw std::runtime_error("pen script: writing leaves the screen at " + std::to_string(q.x) + "," + std::to_string(q.y));
        }
        if ((q.x == 2 && q.y == 2) || (q.x == 4 && q.y == 4)) {
            // These would be read as a picture's end and a lifted pen.
            throw std::runtime_error("pen script: a brush position at " + std::to_string(q.x) + "," + std::to_string(q.y) + " reads as a special record");
        }
        if (out.empty() || out.back().x != q.x || out.back().y != q.y) {
            out.push_back(q);
        }
    };
    put(s.front());
    double carried = 0;  // distance walked since the last position
    for (std::size_t i = 1; i < s.size(); ++i) {
        const Vec a = s[i - 1];
        const Vec b = s[i];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        double at = step - carried;
        while (at <= length) {
            put({a.x + (b.x - a.x) * at / length, a.y + (b.y - a.y) * at / length});
            at += step;
        }
        carried = length - (at - step);
    }
    put(s.back());
}

std::string quoted(std::istringstream& fields) {
    std::string text;
    fields >> std::ws;
    if (fields.get() != '"' || !std::getline(fields, text, '"')) {
        throw std::runtime_error("pen script: a text must be in double quotes");
    }
    return text;
}

}  // namespace

std::vector<PenPicture> makePenPictures(const std::string& penScriptPath, const std::string& hersheyPath) {
    const auto font = readHershey(hersheyPath);
    std::istringstream in(readTextFile(penScriptPath));
    std::vector<PenPicture> pictures;
    std::optional<Hand> hand;
    int wanted = 0;  // brush positions the picture is to have
    std::string line;
    int lineNumber = 0;
    int pictureLine = 0;
    auto sample = [&](double step, PenPicture& picture) {
        for (std::size_t k = 0; k < hand->strokes.size(); ++k) {
            if (k > 0) {
                picture.records.push_back({4, 4});  // the pen is lifted between strokes
                ++picture.pauses;
            }
            const std::size_t before = picture.records.size();
            sampleStroke(hand->strokes[k], step, picture.records);
            picture.positions += int(picture.records.size() - before);
        }
        picture.records.push_back({2, 2});
    };
    // The brush step is the one that gives the picture its number of positions. The count falls
    // as the step grows, if unevenly (positions are rounded to pixels and repeats dropped), so the
    // step is found by halving the interval from half a pixel to two until the count is met. The
    // picture keeps its strokes; only the spacing of the stamps along them changes.
    auto finish = [&] {
        auto count = [&](double step) {
            PenPicture picture;
            sample(step, picture);
            return picture;
        };
        double fine = 0.5, coarse = 2.0;  // count(fine) >= wanted > count(coarse)
        if (count(fine).positions < wanted || count(coarse).positions >= wanted) {
            throw std::runtime_error(penScriptPath + ":" + std::to_string(pictureLine) + ": no brush step of 0.5 to 2 pixels gives " +
                                     std::to_string(wanted) + " positions");
        }
        for (int i = 0; i < 60; ++i) {
            const double middle = (fine + coarse) / 2;
            (count(middle).positions >= wanted ? fine : coarse) = middle;
        }
        PenPicture found = count(fine);
        if (found.positions != wanted) {
            throw std::runtime_error(penScriptPath + ":" + std::to_string(pictureLine) + ": the brush step jumps from " +
                                     std::to_string(found.positions) + " to " + std::to_string(count(coarse).positions) +
                                     " positions, past " + std::to_string(wanted));
        }
        pictures.push_back(std::move(found));
        hand.reset();
    };
    while (std::getline(in, line)) {
        ++lineNumber;
        const auto hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        std::istringstream fields(line);
        std::string command;
        if (!(fields >> command)) {
            continue;
        }
        const std::string where = penScriptPath + ":" + std::to_string(lineNumber) + ": ";
        if (command == "picture") {
            std::uint32_t seed = 0;
            if (hand || !(fields >> seed >> wanted) || seed == 0 || wanted < 1) {
                throw std::runtime_error(where + "expected 'picture SEED POSITIONS' after an 'end'");
            }
            hand.emplace(font, seed);
            pictureLine = lineNumber;
        } else if (command == "strike" && hand) {
            Vec a{}, b{};
            double bow = 0, spacing = 0;
            int passes = 1;
            if (!(fields >> a.x >> a.y >> b.x >> b.y >> bow)) {
                throw std::runtime_error(where + "expected 'strike X0 Y0 X1 Y1 BOW [PASSES SPACING]'");
            }
            if (int more = 0; fields >> more) {
                passes = more;
                if (passes < 1 || passes > 9 || !(fields >> spacing)) {
                    throw std::runtime_error(where + "expected 1..9 passes and their spacing");
                }
            }
            hand->strike(a, b, bow, passes, spacing);
        } else if (command == "write" && hand) {
            Vec origin{};
            double size = 0, angle = 0;
            if (!(fields >> origin.x >> origin.y >> size >> angle)) {
                throw std::runtime_error(where + "expected 'write X Y SIZE ANGLE \"TEXT\"'");
            }
            hand->write(origin, size, angle, quoted(fields));
        } else if (command == "end" && hand) {
            finish();
        } else {
            throw std::runtime_error(where + "unexpected '" + command + "'");
        }
    }
    if (hand) {
        throw std::runtime_error(penScriptPath + ": the last picture has no 'end'");
    }
    return pictures;
}

}  // namespace vd::artgen
