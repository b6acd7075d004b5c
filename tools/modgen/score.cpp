/*
 * Reads the composition source into a Song in two passes. The first cuts the files into blocks and
 * collects instruments, phrases, patterns and the order list, leaving phrase and pattern tokens as
 * text. Once the numbering is checked, the second resolves "like" references and has an Expander
 * turn each channel's tokens into 64 cells. Because expansion waits for the whole input, a pattern
 * may use phrases and instruments defined further down. Mistakes are thrown as std::runtime_error
 * and stop the reading.
 */
#include "score.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "notes.h"

namespace vd::modgen {
namespace {

struct Line {
    std::string where;  // "file:line"
    bool indented = false;
    std::vector<std::string> words;
};

// An unindented line together with the indented lines that follow it.
struct Block {
    Line head;
    std::vector<Line> body;
};

// The tokens stay unexpanded because each use of a phrase can bring its own transposition and
// instrument. An empty instrument means that the phrase takes the one in force where it is used.
struct PhraseSource {
    std::string where;
    std::string instrument;
    std::vector<std::string> tokens;
};

// Speed 0 and jump or like -1 mean that the option was not written. A channel is marked in given
// even if its line holds no tokens, which keeps "like" from filling it.
struct PatternSource {
    std::string where;
    int speed = 0;
    int jump = -1;
    int like = -1;
    std::array<std::vector<std::string>, 4> channels;
    std::array<bool, 4> given{};
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(where + ": " + what);
}

int toInt(const std::string& where, const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        fail(where, "not a number: " + text);
    }
    // std::stoi stops quietly at the first character it cannot use: "12x" yields 12 with used = 2,
    // so comparing with the length of 3 rejects it.
    if (used != text.size()) fail(where, "not a number: " + text);
    return value;
}

double toDouble(const std::string& where, const std::string& text) {
    std::size_t used = 0;
    double value = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        fail(where, "not a number: " + text);
    }
    if (used != text.size()) fail(where, "not a number: " + text);
    return value;
}

std::vector<Block> readBlocks(const std::vector<std::string>& files) {
    // The list runs on across files, so an indented line at the top of a later file joins the last
    // block of the file before it.
    std::vector<Block> blocks;
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot read " + file);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            // '#' opens a comment at the start of a word only: inside a note (C#3) it is a sharp.
            for (std::size_t hash = text.find('#'); hash != std::string::npos; hash = text.find('#', hash + 1)) {
                if (hash == 0 || text[hash - 1] == ' ' || text[hash - 1] == '\t') {
                    text.erase(hash);
                    break;
                }
            }
            Line line;
            line.where = file + ":" + std::to_string(number);
            line.indented = !text.empty() && (text[0] == ' ' || text[0] == '\t');
            std::istringstream words(text);
            for (std::string w; words >> w;) line.words.push_back(w);
            // Blank and comment-only lines are dropped here. They therefore do not end a block,
            // and later code can read words[0] without checking.
            if (line.words.empty()) continue;
            if (!line.indented) {
                blocks.push_back({line, {}});
            } else {
                if (blocks.empty()) fail(line.where, "indented line outside a block");
                blocks.back().body.push_back(line);
            }
        }
    }
    return blocks;
}

// Applies one key=value pair to the layer. A key given twice keeps its last value.
void setLayerKey(LayerSpec& layer, const std::string& where, const std::string& key, const std::string& value) {
    auto list = [&](const std::string& text) {
        std::vector<double> values;
        std::stringstream ss(text);
        for (std::string part; std::getline(ss, part, ',');) values.push_back(toDouble(where, part));
        return values;
    };
    if (key == "gain") layer.gain = toDouble(where, value);
    else if (key == "mul") layer.mul = toDouble(where, value);
    else if (key == "hz") layer.hz = toDouble(where, value);
    else if (key == "pw") layer.pulseWidth = toDouble(where, value);
    else if (key == "pstart") layer.pitchStart = toDouble(where, value);
    else if (key == "ptime") layer.pitchTime = toDouble(where, value);
    else if (key == "voices") layer.voices = toInt(where, value);
    else if (key == "detune") layer.detune = toDouble(where, value);
    else if (key == "chord") layer.chord = list(value);
    else if (key == "vib") {
        std::vector<double> v = list(value);
        if (v.size() != 3) fail(where, "vib=RATE,CENTS,DELAY");
        layer.vibRate = v[0];
        layer.vibDepth = v[1];
        layer.vibDelay = v[2];
    } else if (key == "ratio") layer.fmRatio = toDouble(where, value);
    else if (key == "index") layer.fmIndex = toDouble(where, value);
    else if (key == "indexend") layer.fmIndexEnd = toDouble(where, value);
    else if (key == "itime") layer.fmTime = toDouble(where, value);
    else if (key == "ring") layer.pluckDecay = toDouble(where, value);
    else if (key == "bright") layer.bright = toDouble(where, value);
    else if (key == "vowel") layer.vowel = value;
    else if (key == "lp" || key == "hp" || key == "bp") {
        // The three filter keys share one kind and one cutoff, so a layer has a single filter and
        // the last of these keys decides it.
        layer.filter = key == "lp" ? FilterKind::LowPass : key == "hp" ? FilterKind::HighPass : FilterKind::BandPass;
        layer.cutoff = toDouble(where, value);
    } else if (key == "to") layer.cutoffTo = toDouble(where, value);
    else if (key == "ft") layer.filterTime = toDouble(where, value);
    else if (key == "q") layer.q = toDouble(where, value);
    else if (key == "a") layer.attack = toDouble(where, value);
    else if (key == "h") layer.hold = toDouble(where, value);
    else if (key == "d") layer.decay = toDouble(where, value);
    else if (key == "s") layer.sustain = toDouble(where, value);
    else if (key == "delay") layer.delay = toDouble(where, value);
    else if (key == "seed") layer.seed = static_cast<std::uint32_t>(toInt(where, value));
    else fail(where, "unknown layer parameter " + key);
    // This runs after whichever key was set, so a layer's default attack has to pass it as well.
    if (layer.attack <= 0.0) fail(where, "attack must be above 0 ms");
}

Wave parseWave(const std::string& where, const std::string& name) {
    static const std::map<std::string, Wave> waves = {
        {"sine", Wave::Sine}, {"tri", Wave::Triangle}, {"saw", Wave::Saw},
        {"square", Wave::Square}, {"pulse", Wave::Pulse}, {"noise", Wave::Noise},
        {"fm", Wave::Fm}, {"pluck", Wave::Pluck}, {"formant", Wave::Formant}};
    auto it = waves.find(name);
    if (it == waves.end()) fail(where, "unknown wave " + name);
    return it->second;
}

int trackerNote(const std::string& where, const std::string& text) {
    auto note = parseTrackerNote(text);
    if (!note) fail(where, "not a tracker note (C-1..B-3): " + text);
    return *note;
}

// Body lines come in two forms: a "layer" line adds one layer built from key=value words, and
// other lines hold pairs of key and value for the instrument as a whole. Range checks wait until
// the body is read, so they cover defaults too.
InstrumentSpec parseInstrument(const Block& block) {
    const Line& head = block.head;
    if (head.words.size() < 3 || head.words.size() > 4) fail(head.where, "instrument NUMBER NAME [ALIAS]");
    InstrumentSpec spec;
    spec.number = toInt(head.where, head.words[1]);
    spec.name = head.words[2];
    if (head.words.size() == 4) spec.alias = head.words[3];
    for (const Line& line : block.body) {
        if (line.words[0] == "layer") {
            if (line.words.size() < 2) fail(line.where, "layer WAVE key=value ...");
            LayerSpec layer;
            layer.wave = parseWave(line.where, line.words[1]);
            for (std::size_t i = 2; i < line.words.size(); ++i) {
                // Splits at the first '=', so a further one would belong to the value.
                auto eq = line.words[i].find('=');
                if (eq == std::string::npos) fail(line.where, "expected key=value: " + line.words[i]);
                setLayerKey(layer, line.where, line.words[i].substr(0, eq), line.words[i].substr(eq + 1));
            }
            spec.layers.push_back(layer);
            continue;
        }
        // An even count guarantees that words[i + 1] exists in the loop below.
        if (line.words.size() % 2 != 0) fail(line.where, "expected pairs of key and value");
        for (std::size_t i = 0; i < line.words.size(); i += 2) {
            const std::string& key = line.words[i];
            const std::string& value = line.words[i + 1];
            if (key == "volume") spec.volume = toInt(line.where, value);
            else if (key == "note") spec.note = trackerNote(line.where, value);
            else if (key == "rate") spec.rateNote = trackerNote(line.where, value);
            else if (key == "pitch") {
                auto hz = parseConcertPitch(value);
                if (!hz) fail(line.where, "not a pitch (like C4 or F#3): " + value);
                spec.pitchHz = *hz;
            } else if (key == "length") spec.length = toInt(line.where, value);
            else if (key == "level") spec.level = toDouble(line.where, value);
            else if (key == "fade") spec.fade = toDouble(line.where, value);
            else fail(line.where, "unknown instrument parameter " + key);
        }
    }
    if (spec.volume < 0 || spec.volume > 64) fail(head.where, "volume must be 0..64");
    if (spec.layers.empty()) fail(head.where, "instrument without layers");
    if (spec.level <= 0.0 || spec.level > 1.0) fail(head.where, "level must be in (0, 1]");
    return spec;
}

// Turns a channel's tokens into rows of cells. It holds references to the song and the phrases, so
// both must outlive it. Instrument names are indexed once, in the constructor, so the instrument
// list must be complete by then; patterns may still be added to the song afterwards.
class Expander {
public:
    Expander(const Song& song, const std::map<std::string, PhraseSource>& phrases) : song_(song), phrases_(phrases) {
        for (std::size_t i = 0; i < song.instruments.size(); ++i) {
            const InstrumentSpec& spec = song.instruments[i];
            // Instruments count from 1 because 0 stands for "no instrument" in run and item.
            byName_[spec.name] = static_cast<int>(i) + 1;
            if (!spec.alias.empty()) {
                byName_[spec.alias] = static_cast<int>(i) + 1;
                // An alias also goes into a map of its own, since it can stand alone as a token
                // that plays the instrument, while a plain name can only select one.
                aliases_[spec.alias] = static_cast<int>(i) + 1;
            }
        }
        for (const auto& [name, phrase] : phrases) {
            // run looks for phrases before item looks for aliases, so a phrase with the same name
            // would hide the alias.
            if (byName_.count(name)) fail(phrase.where, "phrase name " + name + " is also an instrument");
        }
    }

    std::vector<Cell> expand(const std::string& where, const std::vector<std::string>& tokens) {
        std::vector<Cell> cells;
        // Starts with no instrument and no transposition, so an '@' in one channel does not carry
        // over to the next.
        run(where, tokens, 0, 0, cells, 0);
        return cells;
    }

private:
    int instrumentNumber(const std::string& where, const std::string& name) const {
        auto it = byName_.find(name);
        if (it == byName_.end()) fail(where, "unknown instrument " + name);
        return it->second;
    }

    // Appends the rows of a token list to out and calls itself for phrases. The instrument is
    // passed by value: an '@' inside a phrase lasts until that phrase ends and leaves the caller's
    // choice alone. Transpositions add up, so a phrase used with +12 inside one played at -5
    // sounds 7 semitones higher.
    void run(const std::string& where, const std::vector<std::string>& tokens, int instrument, int transpose,
             std::vector<Cell>& out, int depth) {
        // The channel itself is depth 0. A phrase that uses itself would otherwise recurse until
        // the stack ran out.
        if (depth > 16) fail(where, "phrases nest too deeply (a phrase using itself?)");
        for (const std::string& token : tokens) {
            const std::string at = where + " '" + token + "'";
            if (token[0] == '@') {
                instrument = instrumentNumber(at, token.substr(1));
                continue;
            }
            // A phrase reference: NAME, NAME+T, NAME-T, each optionally *K.
            std::size_t nameEnd = 0;
            while (nameEnd < token.size() && (std::isalnum(static_cast<unsigned char>(token[nameEnd])) || token[nameEnd] == '_')) ++nameEnd;
            std::string name = token.substr(0, nameEnd);
            if (auto ph = phrases_.find(name); ph != phrases_.end()) {
                int shift = 0, times = 1;
                std::string rest = token.substr(nameEnd);
                // The count is cut off before the transposition is read: "+5*2" leaves times = 2
                // and "+5". A count of 0 adds no rows.
                if (auto star = rest.find('*'); star != std::string::npos) {
                    times = toInt(at, rest.substr(star + 1));
                    rest.erase(star);
                }
                if (!rest.empty()) {
                    if (rest[0] != '+' && rest[0] != '-') fail(at, "phrase transposition is +T or -T");
                    shift = toInt(at, rest.substr(rest[0] == '+' ? 1 : 0));
                }
                // A phrase's own instrument wins over the one in force at the point of use. If its
                // name is unknown, the error points at the phrase's definition.
                int inner = ph->second.instrument.empty() ? instrument : instrumentNumber(ph->second.where, ph->second.instrument);
                for (int k = 0; k < times; ++k) run(ph->second.where, ph->second.tokens, inner, transpose + shift, out, depth + 1);
                continue;
            }
            item(at, token, instrument, transpose, out);
        }
    }

    // Reads one token of the form NOTE:INSTRUMENT~EFFECT*ROWS, where each part may be missing, by
    // cutting parts off from the right. Untransposed, "C-2:bass~C20*4" first gives hold 4, then
    // effect "C20", then instrument bass, and leaves the note "C-2". The result is one cell with
    // period 428, effect 12 and parameter 32, followed by three empty cells.
    void item(const std::string& at, std::string token, int instrument, int transpose, std::vector<Cell>& out) {
        int hold = 1;
        if (auto star = token.rfind('*'); star != std::string::npos) {
            hold = toInt(at, token.substr(star + 1));
            if (hold < 1) fail(at, "hold must be at least 1 row");
            token.erase(star);
        }
        Cell cell;
        std::string effect;
        if (auto tilde = token.find('~'); tilde != std::string::npos) {
            effect = token.substr(tilde + 1);
            token.erase(tilde);
        }
        std::string override;
        if (auto colon = token.find(':'); colon != std::string::npos) {
            override = token.substr(colon + 1);
            token.erase(colon);
        }
        // An instrument after ':' counts for this token alone; the caller's current instrument
        // stays as it was.
        int inst = override.empty() ? instrument : instrumentNumber(at, override);
        // An empty row, which can still carry an effect, as in ".~A04".
        if (token == ".") {
        } else if (token == "^") {
            // Silences the channel by setting its volume to 0. This uses the effect column, so an
            // effect written on the same token replaces it.
            cell.effect = 0xC;
            cell.param = 0;
        } else if (auto a = aliases_.find(token); a != aliases_.end()) {
            // An alias plays at the instrument's own note. The transposition is not applied, so
            // transposing a phrase leaves its alias hits at their pitch.
            cell.instrument = a->second;
            cell.period = kPeriods[song_.instruments[static_cast<std::size_t>(a->second - 1)].note];
        } else if (auto note = parseTrackerNote(token)) {
            int index = *note + transpose;
            // Checked after transposing: B-3 is index 35, so one semitone up gives 36, past the
            // end of kPeriods.
            if (index < 0 || index > 35) fail(at, "transposed note leaves octaves 1..3");
            if (inst == 0) fail(at, "note without an instrument");
            cell.period = kPeriods[index];
            cell.instrument = inst;
        } else if (token.empty()) {
            if (!override.empty()) cell.instrument = inst;  // instrument only: restores its volume
        } else {
            fail(at, "unknown token");
        }
        if (!effect.empty()) {
            if (effect.size() != 3) fail(at, "an effect is three hex digits, like C20");
            int value = 0;
            for (char c : effect) {
                int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                            : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
                if (digit < 0) fail(at, "effect digits are 0-9 and A-F");
                value = value * 16 + digit;
            }
            // The first digit is the effect and the other two its parameter: "C20" is 0xC20, which
            // splits into 12 and 0x20 = 32.
            cell.effect = value >> 8;
            cell.param = value & 0xFF;
            if (cell.effect != 1 && cell.effect != 2 && cell.effect != 0xA && cell.effect != 0xC) {
                fail(at, "only effects 1, 2, A and C are written in cells (speed and jump belong to the pattern)");
            }
            // The limit is decimal 64, so C40 is the loudest setting that passes.
            if (cell.effect == 0xC && cell.param > 64) fail(at, "volume above 40h");
        }
        out.push_back(cell);
        // The held rows are empty cells, so the effect stands on the first row only.
        for (int k = 1; k < hold; ++k) out.push_back(Cell{});
    }

    const Song& song_;
    const std::map<std::string, PhraseSource>& phrases_;
    std::map<std::string, int> byName_;
    std::map<std::string, int> aliases_;
};

// Speed and jump take the first channel of their row whose cell has no effect of its own.
void placeHeaderEffect(Pattern& pattern, int row, int effect, int param, const std::string& where) {
    for (Cell& cell : pattern.rows[static_cast<std::size_t>(row)]) {
        // Both fields must be zero, because in a module effect 0 with a parameter is an arpeggio.
        // A "^" cell has effect 12 and so counts as taken.
        if (cell.effect == 0 && cell.param == 0) {
            cell.effect = effect;
            cell.param = param;
            return;
        }
    }
    fail(where, "no free effect column on row " + std::to_string(row));
}

}  // namespace

Song readSong(const std::vector<std::string>& files) {
    Song song;
    std::map<std::string, PhraseSource> phrases;
    std::map<int, PatternSource> patterns;
    std::vector<Block> blocks = readBlocks(files);
    for (const Block& block : blocks) {
        const Line& head = block.head;
        const std::string& kind = head.words[0];
        if (kind == "title") {
            for (std::size_t i = 1; i < head.words.size(); ++i) song.title += (i > 1 ? " " : "") + head.words[i];
            // The title field of a ProTracker module has 20 bytes.
            if (song.title.size() > 20) fail(head.where, "title longer than 20 characters");
        } else if (kind == "order") {
            // Entries may stand on the head line, on indented lines below it, or both. They are
            // checked against the patterns after the first pass, since those may be defined later.
            for (std::size_t i = 1; i < head.words.size(); ++i) song.order.push_back(toInt(head.where, head.words[i]));
            for (const Line& line : block.body) {
                for (const std::string& w : line.words) song.order.push_back(toInt(line.where, w));
            }
        } else if (kind == "instrument") {
            InstrumentSpec spec = parseInstrument(block);
            // The written number must equal the position in the list, because Expander derives the
            // number it puts into cells from that position.
            if (spec.number != static_cast<int>(song.instruments.size()) + 1) {
                fail(head.where, "instruments are numbered 1, 2, 3, ... in order");
            }
            song.instruments.push_back(spec);
        } else if (kind == "phrase") {
            if (head.words.size() < 2 || head.words.size() > 3) fail(head.where, "phrase NAME [@INSTRUMENT]");
            PhraseSource phrase;
            phrase.where = head.where;
            if (head.words.size() == 3) {
                if (head.words[2][0] != '@') fail(head.where, "phrase NAME [@INSTRUMENT]");
                phrase.instrument = head.words[2].substr(1);
            }
            // Line breaks inside a phrase carry no meaning; its lines are joined into one token
            // list.
            for (const Line& line : block.body) phrase.tokens.insert(phrase.tokens.end(), line.words.begin(), line.words.end());
            if (!phrases.emplace(head.words[1], phrase).second) fail(head.where, "phrase defined twice");
        } else if (kind == "pattern") {
            // "pattern N" is two words and each option adds two, so a valid head has an even
            // count.
            if (head.words.size() < 2 || head.words.size() % 2 != 0) fail(head.where, "pattern N [speed S] [jump O] [like M]");
            PatternSource source;
            source.where = head.where;
            int number = toInt(head.where, head.words[1]);
            for (std::size_t i = 2; i < head.words.size(); i += 2) {
                int value = toInt(head.where, head.words[i + 1]);
                if (head.words[i] == "speed") source.speed = value;
                else if (head.words[i] == "jump") source.jump = value;
                else if (head.words[i] == "like") source.like = value;
                else fail(head.where, "unknown pattern option " + head.words[i]);
            }
            // Zero passes and has the same effect as leaving the speed out. The upper limit is 31
            // because ProTracker takes effect F values from 32 up as a tempo.
            if (source.speed < 0 || source.speed > 31) fail(head.where, "speed 1..31");
            for (const Line& line : block.body) {
                const std::string& ch = line.words[0];
                if (ch.size() != 3 || ch.compare(0, 2, "ch") != 0 || ch[2] < '0' || ch[2] > '3') fail(line.where, "expected ch0..ch3");
                int k = ch[2] - '0';
                source.given[static_cast<std::size_t>(k)] = true;
                auto& tokens = source.channels[static_cast<std::size_t>(k)];
                // Repeated lines for one channel are appended, so its 64 rows can be spread over
                // several lines.
                tokens.insert(tokens.end(), line.words.begin() + 1, line.words.end());
            }
            if (!patterns.emplace(number, source).second) fail(head.where, "pattern defined twice");
        } else {
            fail(head.where, "unknown statement " + kind);
        }
    }
    if (song.instruments.empty() || song.instruments.size() > 31) throw std::runtime_error("the song needs 1 to 31 instruments");
    if (patterns.empty()) throw std::runtime_error("the song has no patterns");
    const int count = patterns.rbegin()->first + 1;
    // The keys are distinct, so starting at 0 and having as many patterns as the highest number
    // plus one rules out gaps. Patterns 0, 1 and 3 give count 4 but size 3 and are refused.
    if (patterns.begin()->first != 0 || static_cast<int>(patterns.size()) != count) {
        throw std::runtime_error("patterns must be numbered 0.. without gaps");
    }
    if (song.order.empty() || song.order.size() > 128) throw std::runtime_error("the order list needs 1 to 128 entries");
    for (int p : song.order) {
        if (p < 0 || p >= count) throw std::runtime_error("order list names pattern " + std::to_string(p) + ", which is not defined");
    }

    Expander expander(song, phrases);
    for (int number = 0; number < count; ++number) {
        // Works on a copy: the loop below fills in borrowed channels, while the entries in the map
        // must keep showing what each pattern gave itself.
        PatternSource source = patterns.at(number);
        // Holding the pattern's own number from the start catches "like" pointing at itself as
        // well as longer circles.
        std::set<int> seen{number};
        // "like M" takes every channel the pattern does not give from pattern M (which may itself be like another).
        for (int base = source.like; base >= 0;) {
            if (!seen.insert(base).second) fail(source.where, "'like' goes round in a circle");
            auto it = patterns.find(base);
            if (it == patterns.end()) fail(source.where, "'like' names a pattern that is not defined");
            for (std::size_t k = 0; k < 4; ++k) {
                // The nearest pattern wins. If 3 is like 2 and 2 is like 1, a channel given in
                // both 2 and 1 comes from 2.
                if (!source.given[k] && it->second.given[k]) {
                    source.channels[k] = it->second.channels[k];
                    source.given[k] = true;
                }
            }
            base = it->second.like;
        }
        Pattern pattern;
        // Speed and jump come from the pattern's own head; "like" passes on channels but not
        // these.
        pattern.speed = source.speed;
        pattern.jump = source.jump;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string where = source.where + " ch" + std::to_string(k);
            // Borrowed tokens are expanded afresh here, so mistakes in them are reported under the
            // borrowing pattern, channel by channel.
            std::vector<Cell> cells = expander.expand(where, source.channels[k]);
            // Nothing is padded or cut: a 16-row phrase has to be played four times to fill a
            // channel.
            if (cells.size() != 64) fail(where, "has " + std::to_string(cells.size()) + " rows, not 64");
            for (std::size_t r = 0; r < 64; ++r) pattern.rows[r][k] = cells[r];
        }
        // The cells must be in place first, so that the search for a free effect column sees the
        // effects they already use.
        if (pattern.speed > 0) placeHeaderEffect(pattern, 0, 0xF, pattern.speed, source.where);
        if (pattern.jump >= 0) {
            // The jump target is a position in the order list, not a pattern number: with 10
            // entries, 0 to 9 are valid. It goes on row 63 so that the whole pattern plays before
            // the jump.
            if (pattern.jump >= static_cast<int>(song.order.size())) fail(source.where, "jump beyond the song");
            placeHeaderEffect(pattern, 63, 0xB, pattern.jump, source.where);
        }
        song.patterns.push_back(pattern);
    }
    return song;
}

}  // namespace vd::modgen
