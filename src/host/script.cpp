/*
 * Turns the text of key and moment lists into values, and feeds a run's scripted keys to the
 * machine as its events arrive. parseKeys and parseMoments cut a list at its commas and pass the
 * pieces to parseKeyName and parseMoment, which return either a value or an error text. During a
 * run, observe notes sections and song positions in a RunHistory, resolve looks a moment up there,
 * and advanceKeys queues each key whose moment is known, so an event must be observed before the
 * keys are advanced for it. observeSkip and advanceSkip form a similar pair that presses SPACE
 * until a wanted section is reached.
 */
#include "host/script.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace vd::host {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint8_t code;
};

// Read in both directions: parseKeyName finds a code by its name, and describe finds the name for
// a code.
constexpr NamedKey namedKeys[] = {
    {"ENTER", pc::scan::enter}, {"SPACE", pc::scan::space}, {"ESC", pc::scan::escape},
    {"UP", pc::scan::up},       {"DOWN", pc::scan::down},   {"LEFT", pc::scan::left},
    {"RIGHT", pc::scan::right}, {"R", pc::scan::r},
};

constexpr std::string_view keyExpectation =
    "expected ENTER, SPACE, ESC, UP, DOWN, LEFT, RIGHT, R or a scan code such as 0x13";
constexpr std::string_view momentExpectation =
    "expected wait, <N>f, <N>ms, section:<name>+<N>f or pos:<PPRR>";

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return a.size() == b.size() && lowerCase(a) == lowerCase(b); }

// Empty text is refused here, so a bare unit such as "f" or "ms" does not pass for a count of
// zero.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A decimal count; a run of digits too long for 64 bits gives the largest value, which every
// caller rejects as too large.
std::optional<std::uint64_t> decimal(std::string_view text) {
    // With only digits let through, a sign or a space is already refused and overflow is the one
    // failure left to from_chars: twenty nines give the largest 64-bit value.
    if (!allDigits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (ec == std::errc::result_out_of_range) return ~std::uint64_t{0};
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> hexadecimal(std::string_view text) {
    // Eight digits fill 32 bits, so the value cannot overflow. from_chars takes no "0x" in base
    // 16; a caller strips it first.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A piece of the user's text in a message; a long one is cut so that the message stays a
// readable line whatever was given.
std::string quoted(std::string_view text) {
    constexpr std::size_t longest = 40;
    if (text.size() <= longest) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, longest)) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// The furthest moment a script may name: ten days of virtual time. Beyond some 21 days a count
// of milliseconds no longer converts into clock units within 64 bits, and a key or stop named
// there would come at a wrapped, early time.
constexpr std::uint64_t longestMs = 10ull * 24 * 3600 * 1000;
// This comes to 60480000 retraces, against 864000000 milliseconds above.
constexpr std::uint64_t longestRetraces = 10ull * 24 * 3600 * 70;  // at 70 Hz, the faster rate

std::string tooLarge(std::string_view text, std::string_view largest) {
    return quoted(text) + " is too large: the largest is " + std::string(largest) + " (ten days of virtual time)";
}

// "<N>f" with the number checked.
std::optional<std::uint64_t> retraceCount(std::string_view text) {
    // No value means the text has another form, whereas a count that is too large is still
    // returned, so that the caller can name the limit in its message.
    if (text.size() < 2 || text.back() != 'f') return std::nullopt;
    return decimal(text.substr(0, text.size() - 1));
}

// Empty pieces are kept, so "a,,b" gives three items and an empty list gives one; parseKeys can
// then report a stray comma by its entry number. The items are views into `list` and must not
// outlive it.
std::vector<std::string_view> splitList(std::string_view list) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        items.push_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return items;
}

// Retrace 0 starts at time 0, and the frame period in force at the call is applied to the whole
// count.
pc::Time frameStart(const pc::Pc& pc, std::uint64_t frame) { return frame * pc.framePeriod; }

}  // namespace

// Changes only A to Z and keeps the length, which lets parseMoment use offsets found in the
// lowered text on the original.
std::string lowerCase(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

int SectionList::index(std::string_view name) const {
    // Only the argument is lowered, so the names in the list must be in lower case to be found.
    // The result is the place in the list, and skipping compares these places as the order of the
    // sections.
    const auto it = std::find(names.begin(), names.end(), lowerCase(name));
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

std::string SectionList::list() const {
    std::string text;
    for (std::string_view n : names) text += (text.empty() ? "" : ", ") + std::string(n);
    return text;
}

// Matching is done on a lowered copy, while messages quote the user's own spelling. A result holds
// either a moment or an error, never both.
Parsed<Moment> parseMoment(std::string_view original, bool allowExit, const SectionList& sections) {
    // Keywords, section names, units and hexadecimal digits are taken in any case.
    const std::string lowered = lowerCase(original);
    const std::string_view text = lowered;
    Moment m;
    if (text == "wait") {
        m.kind = MomentKind::wait;
        return {m, {}};
    }
    if (text == "exit") {
        if (!allowExit) return {std::nullopt, "\"exit\" is only a moment to stop at; " + std::string(momentExpectation)};
        m.kind = MomentKind::exit;
        return {m, {}};
    }
    const std::string largestRetraces = std::to_string(longestRetraces) + "f";
    if (text.starts_with("section:")) {
        std::string_view rest = text.substr(8);
        const std::size_t plus = rest.find('+');
        // Without a plus sign this takes all the rest. "section:intro+30f" gives the name "intro"
        // and, below, the count 30.
        const std::string_view name = rest.substr(0, plus);
        // With no section names to check against, any name is accepted; one that is never entered
        // simply stays unresolved during the run.
        if (!sections.names.empty() && std::find(sections.names.begin(), sections.names.end(), name) == sections.names.end())
            return {std::nullopt, "unknown section " + quoted(original.substr(8, name.size())) + " (expected one of " +
                                      sections.list() + ")"};
        m.kind = MomentKind::section;
        m.section = std::string(name);
        if (plus != std::string_view::npos) {
            const auto n = retraceCount(rest.substr(plus + 1));
            if (!n)
                return {std::nullopt, "expected a retrace count such as +30f after " + quoted(original.substr(0, 8 + plus))};
            if (*n > longestRetraces) return {std::nullopt, tooLarge(original, "+" + largestRetraces)};
            m.count = *n;
        }
        return {m, {}};
    }
    if (text.starts_with("pos:")) {
        const std::string_view digits = original.substr(4);
        // The length is checked apart because hexadecimal also takes shorter and longer runs of
        // digits.
        const auto v = digits.size() == 4 ? hexadecimal(digits) : std::nullopt;
        if (!v) return {std::nullopt, "expected four hexadecimal digits PPRR (pattern, row) after \"pos:\""};
        // The low byte is the row, and a pattern has 64 of them: "pos:0A3F" is pattern 10, row 63,
        // while "pos:0A40" is refused.
        if ((*v & 0xFF) > 0x3F)
            return {std::nullopt, "row " + std::string(digits.substr(2)) + " is past the last row of a pattern (3F)"};
        m.kind = MomentKind::position;
        m.position = static_cast<std::uint16_t>(*v);
        return {m, {}};
    }
    if (text.size() > 2 && text.ends_with("ms")) {
        // Text that ends in "ms" without a plain count before it falls through to the
        // unknown-moment message at the end.
        if (const auto n = decimal(text.substr(0, text.size() - 2))) {
            if (*n > longestMs) return {std::nullopt, tooLarge(original, std::to_string(longestMs) + "ms")};
            m.kind = MomentKind::time;
            m.count = *n;
            return {m, {}};
        }
    } else if (const auto n = retraceCount(text)) {
        if (*n > longestRetraces) return {std::nullopt, tooLarge(original, largestRetraces)};
        m.kind = MomentKind::retrace;
        m.count = *n;
        return {m, {}};
    }
    return {std::nullopt, "unknown moment " + quoted(original) + " (" + std::string(momentExpectation) +
                              (allowExit ? " or exit)" : ")")};
}

Parsed<std::uint8_t> parseKeyName(std::string_view text) {
    for (const NamedKey& k : namedKeys)
        if (equalsIgnoringCase(text, k.name)) return {k.code, {}};
    if (text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) {
        const auto v = hexadecimal(text.substr(2));
        // Only make codes are accepted, because advanceKeys adds the break bit itself when it
        // queues the release.
        if (v && *v >= 1 && *v <= 0x7F) return {static_cast<std::uint8_t>(*v), {}};
        return {std::nullopt, "scan code " + quoted(text) + " is not a make code 0x01..0x7f"};
    }
    return {std::nullopt, "unknown key " + quoted(text) + " (" + std::string(keyExpectation) + ")"};
}

// The order of the list is the order of pressing, whatever the moments say, since advanceKeys
// never passes over a key. The first bad entry ends the parse, and entries are counted from 1 in
// its message.
Parsed<std::vector<KeyPress>> parseKeys(std::string_view list, const SectionList& sections) {
    std::vector<KeyPress> keys;
    const auto items = splitList(list);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string where = "entry " + std::to_string(i + 1) + " (" + quoted(items[i]) + "): ";
        const std::size_t at = items[i].find('@');
        if (items[i].empty()) return {std::nullopt, where + "empty; expected KEY@WHEN"};
        if (at == std::string_view::npos) return {std::nullopt, where + "expected KEY@WHEN (no '@')"};
        const auto code = parseKeyName(items[i].substr(0, at));
        if (!code.value) return {std::nullopt, where + code.error};
        // "exit" is refused for a key: resolve never gives it a time, so the key would hold back
        // all those after it.
        const auto when = parseMoment(items[i].substr(at + 1), false, sections);
        if (!when.value) return {std::nullopt, where + when.error};
        keys.push_back({*code.value, *when.value});
    }
    return {keys, {}};
}

Parsed<std::vector<Moment>> parseMoments(std::string_view list, const SectionList& sections) {
    std::vector<Moment> moments;
    const auto items = splitList(list);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto m = parseMoment(items[i], false, sections);
        if (!m.value)
            return {std::nullopt, "entry " + std::to_string(i + 1) + " (" + quoted(items[i]) + "): " + m.error};
        moments.push_back(*m.value);
    }
    return {moments, {}};
}

// For callers that treat bad text as an exception; no section list is passed on to parseKeys.
std::vector<KeyPress> keysFrom(std::string_view list) {
    auto parsed = parseKeys(list);
    if (!parsed.value) throw std::invalid_argument(parsed.error);
    return *parsed.value;
}

// Unlike the moments of keys and lists, this one may be "exit".
Moment momentFrom(std::string_view text) {
    auto parsed = parseMoment(text, true);
    if (!parsed.value) throw std::invalid_argument(parsed.error);
    return *parsed.value;
}

// Each ENTER needs a wait of its own, because advanceKeys lets one wait release one key only.
std::vector<KeyPress> defaultKeys() {
    return {{pc::scan::enter, Moment{MomentKind::wait}}, {pc::scan::enter, Moment{MomentKind::wait}}};
}

int starChoiceIndex(std::string_view count) {
    // The order carries the meaning, as the caller gets the index: "1600" gives 0 and "100" gives
    // 5. The text must match exactly.
    constexpr std::string_view counts[] = {"1600", "1200", "800", "400", "200", "100"};
    for (int i = 0; i < 6; ++i)
        if (count == counts[i]) return i;
    return -1;
}

int deviceChoiceIndex(std::string_view name) {
    constexpr std::string_view names[] = {"sb", "lpt1", "lpt2", "speaker"};
    for (int i = 0; i < 4; ++i)
        if (equalsIgnoringCase(name, names[i])) return i;
    return -1;
}

int rateChoiceIndex(std::string_view rate) {
    constexpr std::string_view rates[] = {"20", "16", "12", "8", "4", "none"};
    std::string lowered = lowerCase(rate);
    // The unit is optional and taken in any case, so "16kHz" and "16" both give 1.
    if (lowered.ends_with("khz")) lowered.resize(lowered.size() - 3);
    for (int i = 0; i < 6; ++i)
        if (lowered == rates[i]) return i;
    return -1;
}

// Works out the cursor keys that lead from the menu's starting choices to the wanted ones, where a
// negative wanted value means no choice. With starts 2, 0, 1 and only stars 0 and rate 3 wanted,
// the keys are up, up, right, right, down, down.
std::vector<KeyPress> menuKeys(const MenuPreselection& choices) {
    // The menu starts in the star column, with the program's own choices in each.
    const std::array<int, 3>& startChoice = choices.start;
    const int wanted[3] = {choices.stars, choices.device, choices.rate};
    for (int column = 0; column < 3; ++column)
        if (wanted[column] >= 0 && startChoice[column] < 0)
            throw std::logic_error("menuKeys: the program's menu start is not known");
    // The cursor goes no further right than the last column with a choice; with no choice at all,
    // no key is made.
    int last = -1;
    for (int column = 0; column < 3; ++column)
        if (wanted[column] >= 0) last = column;
    std::vector<KeyPress> keys;
    const Moment wait{MomentKind::wait};
    for (int column = 0; column <= last; ++column) {
        // Pressed for a column without a choice too, since the cursor has to cross it to reach the
        // next one.
        if (column > 0) keys.push_back({pc::scan::right, wait});
        if (wanted[column] < 0) continue;
        for (int c = startChoice[column]; c < wanted[column]; ++c) keys.push_back({pc::scan::down, wait});
        for (int c = startChoice[column]; c > wanted[column]; --c) keys.push_back({pc::scan::up, wait});
    }
    return keys;
}

// The menu steps must come first: a given ENTER would otherwise be pressed before the choices are
// made.
std::vector<KeyPress> withPreselection(const MenuPreselection& choices, std::vector<KeyPress> keys) {
    std::vector<KeyPress> all = menuKeys(choices);
    all.insert(all.end(), keys.begin(), keys.end());
    return all;
}

namespace {
// The section skipping stops in: SPACE goes to those before it.
int lastSkipped(const SkipTo& skip) {
    // A negative lastSlot sets no limit. With a lastSlot of 5, target 7 stops the skipping at 5
    // and target 3 stops it at 3.
    const int lastSlot = skip.sections.lastSlot;
    return lastSlot >= 0 && skip.target > lastSlot ? lastSlot : skip.target;
}
}  // namespace

// Keeps the picture advanceSkip decides by: the section now running, when it began, and whether
// the program's skip flag is set. Nothing more is recorded once skipping is over.
void observeSkip(SkipTo& skip, const pc::Pc& pc, const pc::Event& event) {
    if (!skipping(skip)) return;
    if (const auto* section = std::get_if<pc::SectionEvent>(&event)) {
        if (section->phase == "enter") {
            // A section that is not in the list gives -1, and advanceSkip presses nothing while
            // that lasts.
            skip.current = skip.sections.index(section->name);
            skip.since = pc.now;
            // Reaching a later section counts as arriving too, so the skipping cannot run on past
            // its target.
            if (skip.current >= lastSkipped(skip)) skip.arrived = true;
        } else if (skip.sections.index(section->name) == skip.current) {
            // Only the end of the current section clears it; an end reported after the next
            // section has begun leaves the new one in place.
            skip.current = -1;
        }
    } else if (const auto* flag = std::get_if<pc::FlagEvent>(&event); flag && flag->name == "skip") {
        // Any report of this flag, set or cleared, also shows that the program is responding, so
        // the wait for an answer ends here.
        const bool set = flag->value != 0;
        if (skip.skipFlag && !set) skip.since = pc.now;  // taken by a section's start
        skip.skipFlag = set;
        skip.waitingForFlag = false;
    }
}

// Queues at most one SPACE a call, and may be called as often as the run likes: each condition
// that is not met just leaves the press to a later call.
void advanceSkip(SkipTo& skip, pc::Pc& pc) {
    if (!skipping(skip) || skip.current < 0) return;
    // In the last section to skip to, another SPACE would skip that section as well. While the
    // flag is set or a key is still unread, the earlier press has yet to take effect, and a second
    // could carry over into the next section.
    if (skip.current >= lastSkipped(skip) || skip.skipFlag || keyPending(pc)) return;
    const pc::Time delay = skipDelayFrames * pc.framePeriod;
    // A press the program has not answered (its handler was not yet installed): again later.
    if (skip.waitingForFlag && pc.now < skip.pressed + 4 * delay) return;
    // The delay runs from the section's start or from the moment the flag was cleared, whichever
    // observeSkip noted last.
    if (pc.now < skip.since + delay) return;
    pc::queueKey(pc, pc.now, pc::scan::space);
    // The release has to follow as a code of its own, as it does for the keys of a script.
    pc::queueKey(pc, pc.now + pc::unitsFromMilliseconds(keyReleaseMs), pc::scan::space | pc::scan::breakBit);
    skip.pressed = pc.now;
    skip.waitingForFlag = true;
}

// Writes a moment in the notation parseMoment reads, so that a message can be copied back to the
// command line.
std::string describe(const Moment& m) {
    static constexpr char hex[] = "0123456789ABCDEF";
    switch (m.kind) {
        case MomentKind::wait: return "wait";
        case MomentKind::retrace: return std::to_string(m.count) + "f";
        case MomentKind::time: return std::to_string(m.count) + "ms";
        case MomentKind::section: return "section:" + m.section + "+" + std::to_string(m.count) + "f";
        case MomentKind::position: {
            std::string s = "pos:";
            // Takes four bits at a time from the top, so 0x0A3F gives "0A3F" with its leading
            // zero.
            for (int shift = 12; shift >= 0; shift -= 4) s += hex[m.position >> shift & 15];
            return s;
        }
        case MomentKind::exit: break;
    }
    return "exit";
}

std::string describe(const KeyPress& key) {
    std::string name;
    for (const NamedKey& k : namedKeys)
        if (k.code == key.code) name = std::string(k.name);
    // A code without a name is written as two hexadecimal digits after "0x", a form parseKeyName
    // accepts.
    if (name.empty()) {
        static constexpr char hex[] = "0123456789abcdef";
        name = std::string("0x") + hex[key.code >> 4] + hex[key.code & 15];
    }
    return name + "@" + describe(key.when);
}

// Follows the order list from its start as playback would, and marks for each pattern the rows
// that are reached, one bit a row.
SongPositions songPositions(std::span<const std::uint8_t> module) {
    // The module's layout: song length at 950, the order list at 952, patterns of 64 rows of
    // four 4-byte cells from 1084. Bytes past the module's end read as 0, as the player reads them.
    constexpr std::size_t songLengthAt = 950, orderListAt = 952, orderListSize = 128, patternsAt = 1084;
    const auto byte = [&](std::size_t offset) -> std::uint8_t { return offset < module.size() ? module[offset] : 0; };
    // A length of 0 counts as 1 and one above 128 as 128. Together with the return to 0 below,
    // this keeps `order` inside `visited`.
    const std::size_t length = std::clamp<std::size_t>(byte(songLengthAt), 1, orderListSize);
    SongPositions song;
    std::array<bool, orderListSize> visited{};
    // What follows an order depends on that order alone, so coming back to a visited one means the
    // song repeats from there. The walk therefore ends after at most 128 rounds.
    for (std::size_t order = 0; !visited[order];) {
        visited[order] = true;
        const std::uint8_t pattern = byte(orderListAt + order);
        std::size_t next = order + 1;
        int lastRow = 63;
        // A jump changes lastRow and so ends this loop, but only after all four channels of its
        // row are read. A jump in row 63 leaves lastRow as it was, and the loop ends there anyway.
        for (int row = 0; row < 64 && lastRow == 63; ++row) {
            for (int channel = 0; channel < 4; ++channel) {
                // A pattern takes 64 * 16 = 1024 bytes: pattern 2, row 3, channel 1 lies at 1084 +
                // 2048 + 48 + 4 = 3184.
                const std::size_t cell = patternsAt + 1024 * std::size_t{pattern} + 16 * row + 4 * channel;
                if ((byte(cell + 2) & 0x0F) == 0x0B) {  // position jump: this row is the pattern's last
                    lastRow = row;
                    next = byte(cell + 3);  // the last channel's jump wins
                }
            }
        }
        // Sets the bits from 0 to lastRow: for row 5, (2 << 5) - 1 = 63, which is six rows. They
        // are added to what is there, as a pattern may stand at several orders.
        song.rows[pattern] |= lastRow == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << lastRow) - 1;
        order = next >= length ? 0 : next;  // a jump to or past the end restarts the song
    }
    return song;
}

// An empty result means there is nothing to object to: the moment is no position, or the song does
// play it.
std::string unreachablePosition(const Moment& m, const SongPositions& song) {
    if (m.kind != MomentKind::position || song.plays(m.position)) return {};
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto two = [](unsigned v) { return std::string{hex[v >> 4 & 15], hex[v & 15]}; };
    const unsigned pattern = m.position >> 8;
    if (song.rows[pattern] != 0) {
        // The search downwards must end, because the mask was just found not to be zero. A mask of
        // 63 stops it at row 5.
        unsigned last = 63;
        while (!(song.rows[pattern] >> last & 1)) --last;
        return describe(m) + " never comes: the song plays pattern " + two(pattern) + " only up to row " + two(last);
    }
    std::string played;  // the patterns the song plays, as hexadecimal ranges
    // Each round takes one run of neighbouring patterns: 0, 1, 2 and 5 are listed as "00-02, 05".
    for (unsigned p = 0; p < 256;) {
        if (!song.rows[p]) {
            ++p;
            continue;
        }
        unsigned q = p;
        while (q + 1 < 256 && song.rows[q + 1]) ++q;
        played += (played.empty() ? "" : ", ") + two(p) + (q > p ? "-" + two(q) : "");
        p = q + 1;
    }
    return describe(m) + " never comes: the song plays patterns " + played + " (hexadecimal)";
}

// These two kinds resolve only from what observe has recorded; the others need the clock or the
// program's waits.
bool needsTrace(const Moment& m) { return m.kind == MomentKind::section || m.kind == MomentKind::position; }

// True tells the caller that the history has changed, so that a section or position moment may now
// resolve.
bool observe(RunHistory& history, const pc::Pc& pc, const pc::Event& event) {
    if (const auto* section = std::get_if<pc::SectionEvent>(&event)) {
        if (section->phase != "enter") return false;
        // Kept as a retrace count because section moments add retraces to it. A later entry of the
        // same section replaces the earlier one, unlike positions.
        history.sectionEntered[std::string(section->name)] = pc.retraces;
        history.lastProgress = pc.now;
        return true;
    }
    if (const auto* row = std::get_if<pc::RowEvent>(&event)) {
        // Packed as in parseMoment, with the pattern in the high byte, so that the two values
        // compare directly.
        const auto position = static_cast<std::uint16_t>((row->at.pattern & 0xFF) << 8 | (row->at.row & 0xFF));
        history.positionReached.emplace(position, pc.now);  // keeps the first time
        history.lastProgress = pc.now;
        return true;
    }
    return false;
}

// A moment that cannot be placed yet leaves the target as it was constructed, which advanceKeys
// takes as a sign to try again later.
Target resolve(const Moment& m, const pc::Pc& pc, const RunHistory& history, Trigger trigger) {
    Target t;
    switch (m.kind) {
        case MomentKind::wait:
            if (trigger == Trigger::waiting) {
                t.kind = Target::Kind::time;
                t.time = pc.now;
            }
            break;
        case MomentKind::retrace:
            t.kind = Target::Kind::frame;
            t.frame = m.count;
            break;
        case MomentKind::time:
            t.kind = Target::Kind::time;
            t.time = pc::unitsFromMilliseconds(m.count);
            break;
        case MomentKind::section:
            if (const auto it = history.sectionEntered.find(m.section); it != history.sectionEntered.end()) {
                t.kind = Target::Kind::frame;
                // A section entered at retrace 700 with a count of 30 gives frame 730.
                t.frame = it->second + m.count;
            }
            break;
        case MomentKind::position:
            if (const auto it = history.positionReached.find(m.position); it != history.positionReached.end()) {
                t.kind = Target::Kind::time;
                t.time = it->second;
            }
            break;
        case MomentKind::exit: break;
    }
    return t;
}

// Called again on each occasion, it queues as many keys as can be placed and stops at the first
// that cannot, so a later key never overtakes it.
void advanceKeys(KeyScript& script, pc::Pc& pc, const RunHistory& history, Trigger trigger) {
    if (trigger == Trigger::waiting) script.waitBegan = pc.now;
    while (script.next < script.keys.size()) {
        const KeyPress& key = script.keys[script.next];
        // A wait counts only when it begins after the key before was pressed: that key is what
        // ends the waits that began before it.
        const Trigger usable = trigger == Trigger::waiting && pc.now < script.floor ? Trigger::none : trigger;
        const Target target = resolve(key.when, pc, history, usable);
        if (target.kind == Target::Kind::unknown) return;
        pc::Time at = target.kind == Target::Kind::frame ? frameStart(pc, target.frame) : target.time;
        // A moment already past is pressed now, and no key comes before the one ahead of it: with
        // a target of 600, a floor of 500 and the clock at 700, the press is at 700.
        at = std::max({at, script.floor, pc.now});
        pc::queueKey(pc, at, key.code);
        pc::queueKey(pc, at + pc::unitsFromMilliseconds(keyReleaseMs), static_cast<std::uint8_t>(key.code | pc::scan::breakBit));
        script.floor = at;
        ++script.next;
        // Without this, the next key with a wait would resolve to the same instant, and both
        // ENTERs of defaultKeys would go to a single wait.
        if (key.when.kind == MomentKind::wait) trigger = Trigger::none;  // one wait, one key
    }
}

// advanceSkip asks this before it presses, so that its SPACE does not queue behind a key the
// program has yet to take.
bool keyPending(const pc::Pc& pc) { return pc::makeCodePending(pc.keyboard); }

}  // namespace vd::host
