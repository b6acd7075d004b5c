/*
 * Turns the program's arguments into a CommandLine, and that into the options of a headless or a
 * live run. parseCommandLine() first reads the arguments from left to right, checking each value
 * by itself, and then, when a run is asked for, checks the options against each other, since they
 * may come in any order. The helpers before it give back an empty string when nothing is wrong, or
 * else a message that names the option at fault. Parser holds the position in the arguments and
 * the result being built. headlessOptions() and liveOptions() expect a CommandLine that has passed
 * those checks, and refuse nothing themselves.
 */
#include "host/options.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "host/output_file.h"
#include "host/video.h"

namespace vd::host {
namespace {

// A piece of the user's text in a message, cut when long, so the message stays one short line.
std::string quoted(std::string_view text) {
    // Counted in bytes: a text of 40 is shown whole, one of 41 loses its last byte and gets "...\"
    // (41 characters)" after it, so the reader sees that the cut is the message's and not their
    // own typing.
    constexpr std::size_t longest = 40;
    if (text.size() <= longest) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, longest)) + "...\" (" + std::to_string(text.size()) + " characters)";
}

// Two outputs of one run on one file would write into each other: the same name once resolved,
// or, where the file exists, the same file by another name (a hard link, /dev/stdout). Devices
// such as /dev/null take any number of writers. Empty when they are all apart.
std::string outputCollision(const CommandLine& line) {
    // One output the user named. `path` points at the string inside the CommandLine, so the entry
    // must not outlive it. `device`, `dev` and `ino` mean something only when `exists` is true.
    struct Output {
        const char* option;
        const std::string* path;
        std::string resolved;
        bool exists = false;
        bool device = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    std::vector<Output> outputs;
    // Options that were not given have an empty path and are left out here; otherwise two absent
    // outputs would look like two outputs of one name.
    const auto add = [&](const char* option, const std::string& path) {
        if (path.empty()) return;
        Output o{option, &path, path == "-" ? "-" : resolvedOutputPath(path)};
        struct stat st{};
        // "-" has no name to look up, so its identity comes from the open descriptor. That way
        // "--trace -" with standard output redirected into run.wav is found to meet "--wav
        // run.wav". A file that does not exist yet fails here, keeps `exists` false, and can then
        // be matched by its resolved name alone.
        if (path == "-" ? fstat(STDOUT_FILENO, &st) == 0 : stat(path.c_str(), &st) == 0) {
            o.exists = true;
            o.device = S_ISCHR(st.st_mode);
            o.dev = st.st_dev;
            o.ino = st.st_ino;
        }
        // `o` is moved from here on; the entry in the vector is the one to use.
        outputs.push_back(std::move(o));
    };
    add("--trace", line.traceFile);
    add("--wav", line.wavFile);
    add("--video", line.videoFile);
    add("--frames", line.framesDir);
    // Compares each pair once, in the order of the add() calls above, and reports the first pair
    // that meets. A directory takes part like a file: "--wav out --frames out" is refused by name
    // even when neither exists.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const Output& a = outputs[i];
            const Output& b = outputs[j];
            // An inode number is unique only within its file system, so the device number must
            // match too. Both entries must exist, because the zeros of two missing files would
            // otherwise compare equal.
            const bool same = a.resolved == b.resolved || (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino);
            // Sharing is allowed when both sides are character devices, so "--trace /dev/null
            // --wav /dev/null" passes although the names are equal.
            if (same && !(a.device && b.device))
                return std::string(a.option) + " and " + b.option + " name the same file (" + quoted(*a.path) +
                       (*a.path == *b.path ? std::string() : " and " + quoted(*b.path)) + "); give each its own";
        }
    }
    return {};
}

// These two lists serve the error messages only; the names are looked up by findCpuProfile() and
// findAdapterProfile(). A profile added there must be added here and in usage() as well, or the
// user is not told of it.
constexpr std::string_view cpuNames[] = {"at10", "at20", "386sx", "386dx", "486"};
constexpr std::string_view adapterNames[] = {"ega", "vga"};

// Joins the names with a comma and a space between them, as in "ega, vga"; an empty list gives an
// empty string.
std::string nameList(std::span<const std::string_view> names) {
    std::string list;
    for (std::string_view n : names) {
        if (!list.empty()) list += ", ";
        list += n;
    }
    return list;
}

// Tells a number that is too big from text that is no port at all, so that the caller can say
// which; `port` is written only with `ok`.
enum class PortText : std::uint8_t { ok, notPort, tooLarge };

// A port: hexadecimal, with an optional 0x prefix or h suffix; "none" gives 0.
PortText parsePort(std::string_view text, std::uint16_t& port) {
    // Tested before the digits, and the one way to get 0: a typed zero is refused below, because
    // the callers take 0 to mean that the device is absent.
    if (lowerCase(text) == "none") {
        port = 0;
        return PortText::ok;
    }
    // Prefix and suffix are taken off independently, so 378, 0x378, 378h and even 0x378h all give
    // 0x378. What is left may be empty, as after "h" or "0x", and is then no port.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.ends_with('h') || text.ends_with('H')) text.remove_suffix(1);
    if (text.empty()) return PortText::notPort;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // An overflow still leaves `end` after the last hexadecimal digit, so the test for leftover
    // text works there too. Seventeen F's overflow 64 bits and go on to be called too large, while
    // the same digits followed by "Z" are no port. A value that fits, such as 10000, is caught by
    // the comparison with FFFF.
    if (end != text.data() + text.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range))
        return PortText::notPort;
    if (ec != std::errc{} || value > 0xFFFF) return PortText::tooLarge;
    if (value == 0) return PortText::notPort;
    port = static_cast<std::uint16_t>(value);
    return PortText::ok;
}

// At least three upper-case digits, as ports are usually written: 0x60 gives "060" and 0xFFF0
// gives "FFF0". The largest value passed here is the end of a range that starts near FFFF, five
// digits at most, which fits the buffer.
std::string hex3(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03X", value);
    return text;
}

// The ports a device on the command line takes must be free on the board: not the board's own
// chips (000-0FF: DMA, interrupt controller, timer, keyboard controller, system control), not
// the adapter's registers (3B0-3DF), and a parallel port not on the Sound Blaster's 16 ports.
// A DAC written over the interrupt controller's mask would stop the timer for good.
std::string portClash(const pc::PcConfig& machine) {
    // A span of ports already in use, both ends included, with the words the message uses for its
    // owner.
    struct Range {
        unsigned first, last;
        const char* owner;
    };
    std::vector<Range> taken{{0x000, 0x0FF, "the board's own ports (interrupt controller, timer, keyboard controller)"},
                             {0x3B0, 0x3DF, "the display adapter's ports"}};
    // Gives the message for a device of `width` ports from `base`, or an empty string when it
    // fits. It captures `taken` by reference, so ranges added later count for the calls that
    // follow.
    const auto clash = [&](const char* option, unsigned base, unsigned width, const std::string& usable) -> std::string {
        const unsigned last = base + width - 1;
        for (const Range& r : taken) {
            // Two inclusive ranges are apart when one starts after the other ends. With three
            // ports, 3AD covers 3AD-3AF and passes, while 3AE covers 3AE-3B0 and is refused for
            // touching the adapter's first port.
            if (base > r.last || last < r.first) continue;
            return std::string(option) + ": " + hex3(base) + " puts its ports " + hex3(base) + "-" + hex3(last) +
                   " on " + r.owner + " at " + hex3(r.first) + "-" + hex3(r.last) + "; " + usable;
        }
        // `last` is wider than 16 bits, so it does not wrap: a Sound Blaster at FFF8 would end at
        // 10007 and is refused, and one at FFF0 ends exactly at FFFF and passes.
        if (last > 0xFFFF) return std::string(option) + ": " + hex3(base) + " leaves no room for its ports; " + usable;
        return {};
    };
    // The card goes first and then joins the taken ranges, so that the parallel ports are checked
    // against it. A clash between the two is therefore reported on the parallel port's option,
    // even if that port was a default: "--sb 370" covers 370-37F, which meets the default 378-37A
    // of --lpt1.
    if (machine.soundBlasterPresent) {
        const std::string e = clash("--sb", machine.soundBlasterBase, 16,
                                    "a Sound Blaster goes from 100 to FFF0, outside 3B0-3DF (usually 220 or 240)");
        if (!e.empty()) return e;
        taken.push_back({machine.soundBlasterBase, machine.soundBlasterBase + 15u, "the Sound Blaster's ports"});
    }
    const std::string usable = "a parallel port goes from 100 to FFFD, outside 3B0-3DF" +
                               (machine.soundBlasterPresent ? " and the Sound Blaster's " + hex3(machine.soundBlasterBase) +
                                                                  "-" + hex3(machine.soundBlasterBase + 15u)
                                                            : std::string()) +
                               " (usually 378 or 278)";
    for (const auto& [option, base] : {std::pair{"--lpt1", machine.lpt1}, std::pair{"--lpt2", machine.lpt2}}) {
        // 0 is a port set to "none"; without this it would be reported as lying on the board's own
        // ports.
        if (base == 0) continue;
        const std::string e = clash(option, base, 3, usable);
        if (!e.empty()) return e;
    }
    return {};
}

// Moments that can never come in this run: a section or a key wait with the music alone, and a
// music position the song does not play (when the song is known).
std::string momentClash(const CommandLine& line, std::span<const std::uint8_t> song) {
    // Left in its initial state when no song is given; `why` then never looks at it and lets every
    // music position through.
    SongPositions positions;
    if (!song.empty()) positions = songPositions(song);
    // Gives the reason why a moment cannot come, or an empty string. The tests for --music come
    // first because they hold whatever the song is.
    const auto why = [&](const Moment& m) -> std::string {
        if (line.music && m.kind == MomentKind::section)
            return describe(m) + " never comes with --music (the music alone has no sections)";
        if (line.music && m.kind == MomentKind::wait)
            return "wait never comes with --music (the music alone never waits for a key)";
        return song.empty() ? std::string() : unreachablePosition(m, positions);
    };
    if (std::string e = why(line.until); !e.empty()) return "--until: " + e;
    // Entries are numbered from 1 in the messages, as a user counts them in the list. Only keys
    // from the command line are looked at: without --keys the list is empty here, and the default
    // script, which waits for a key, causes no refusal with --music.
    for (std::size_t i = 0; i < line.keys.size(); ++i)
        if (std::string e = why(line.keys[i].when); !e.empty())
            return "--keys: entry " + std::to_string(i + 1) + " (" + describe(line.keys[i]) + "): " + e;
    for (std::size_t i = 0; i < line.frameList.size(); ++i)
        if (std::string e = why(line.frameList[i]); !e.empty())
            return "--frame-list: entry " + std::to_string(i + 1) + ": " + e;
    return {};
}

// The state that parseCommandLine() and its lambdas share. `i` is the argument being read, and
// lives here rather than in the loop so that value() can move it past an argument it has used up.
struct Parser {
    std::span<const std::string_view> args;
    std::size_t i = 0;
    CommandLineResult result;

    // Returns false so that a caller can refuse and leave in one statement, `return p.fail(...)`.
    // The caller must still return `result`: nothing here stops the parsing.
    bool fail(std::string message) {
        result.ok = false;
        result.error = std::move(message) + " (see --help)";
        return false;
    }

    // The value of an option, from "--opt=value" or the next argument.
    bool value(std::string_view option, std::string_view inlineValue, bool hasInline, std::string_view& out) {
        // Tested by the flag and not by whether the value is empty: "--keys=" gives an empty value
        // and does not swallow the next argument.
        if (hasInline) {
            out = inlineValue;
            return true;
        }
        // The next argument is taken whatever it looks like, which is what lets "--wav -" work. It
        // also means that in "--wav --headless" the second word becomes the file name and is not
        // read as an option.
        if (i + 1 >= args.size()) return fail(std::string(option) + " needs a value");
        out = args[++i];
        return true;
    }
};

}  // namespace

std::string usage() {
    return R"(Usage: veldrime [HOST OPTIONS] [DOS ARGUMENTS...]

Runs the VELDRIME demo on an emulated EGA PC, in a window (the default) or headless.
Arguments that are not host options form the program's DOS command tail, e.g.
"veldrime /240" gives it " /240" (a Sound Blaster at 240h); "--" ends the host options.

Machine:
  --adapter ega|vga       display adapter (default ega: 60 Hz; vga: 70 Hz, 9x16 text)
  --cpu NAME              processor class: at10, at20, 386sx (default), 386dx, 486
  --lpt1 PORT|none        first parallel port in the BIOS data area (default 378)
  --lpt2 PORT|none        second parallel port (default none)
  --sb PORT|none          Sound Blaster base port, or no card (default 220)
                          PORT is hexadecimal: 378, 378h or 0x378. A device's ports must be
                          clear of the board's own (000-0FF), the adapter's (3B0-3DF) and,
                          for a parallel port, the Sound Blaster's 16

Run:
  --headless              no window: run unthrottled, keys from --keys
  --live                  the window only: without a display, exit (status 2) rather than
                          render the run into veldrime.mp4
  --keys LIST             keys to press, comma-separated KEY@WHEN, delivered in order
                          (headless default: ENTER@wait,ENTER@wait)
                          KEY: ENTER SPACE ESC UP DOWN LEFT RIGHT R, or a scan code (0x13)
                          WHEN: wait       the next time the program waits for a key
                                <N>f       at retrace N
                                <N>ms      at N ms of virtual time
                                section:<name>+<N>f  N retraces after a section begins
                                           (opening planes starfield fakeend flash scroller
                                            jelly objects finale endscroller)
                                pos:<PPRR> when the music first reaches pattern PP, row RR (hex)
                          A key is held for 50 ms; one whose moment has passed goes at once.
                          A headless program that waits for a key when none is left: exit 3.
                          A moment that cannot come (a section or wait with --music, a
                          position the song never plays) is refused.
  --until WHEN            headless: stop at WHEN (same forms) or exit (default: the program's
                          end); a program that ends before WHEN: exit 4

Menu and sections (given to the program as key presses, so the menu runs its own logic):
  --stars N               number of stars: 1600, 1200, 800 (the menu's start), 400, 200, 100
  --device NAME           sound output: sb (Sound Blaster), lpt1, lpt2 (a DAC on that port),
                          speaker (PC speaker)
  --rate KHZ              mixing rate: 20, 16, 12, 8, 4 or none
  --skip-to SECTION       press SPACE in each section before SECTION, as soon as it runs
  --music                 the music alone, from the song's start and looping, through the
                          device and rate of --device and --rate (default sb, 12): no menu, no
                          sections, ESC ends (headless: one pass of the song, or --until)

Window (live):
  --scale fit|integer|stretch
                          fit: the largest 4:3 picture, sharp pixels (default); integer: whole
                          multiples only; stretch: fill the window
  --fullscreen            start in fullscreen (F11 or Alt+Enter switch)
  --captures DIR          where F12 saves screenshots (default: captures)
  --raw-screenshots       F12 also saves the frame at its own size (-raw.png)
  --overlay               start with the F1 overlay shown
  --stats                 at the end: frames shown (and of them, shown late: after the next
                          frame fell due), frames passed over (never shown), audio underruns,
                          the time to the first picture, the program's CPU use and its
                          shares (the window, the PC, the audio device's own; with sound
                          the device's callback runs the PC)
  Keys: F1 overlay (section, music position, CPU load, frame rate), F3 pause, F11 fullscreen,
        F12 screenshot; the window's close button ends the program. These never reach the demo.

Output:
  --trace FILE            trace as JSON lines: {"t":<virtual us>,"frame":<retrace>,"ev":<name>,...}
  --trace-rows            include a "row" event for every row of music
  --frames DIR            headless: write frames as DIR/frame-NNNNNN.png (NNNNNN: retrace number)
  --frame-list LIST       the frames to write: comma-separated retraces (120f) or WHEN forms
  --frames-every N        write every N-th frame
  --aspect                also write each frame stretched to 4:3 (frame-NNNNNN-4x3.png)
  --wav FILE              headless: the run's sound, 48 kHz 16-bit mono WAV (- for standard output)
  --video FILE            headless: picture and sound through ffmpeg at the emulated frame rate
                          (the container from FILE's extension: .mp4, .mkv, ...)
  --audio-filter authentic|off
                          authentic (default): each device's output as its hardware shaped it;
                          off: the raw levels

Data:
  --export-module FILE    write the embedded music module and exit
  --export-assets DIR     write the fonts and the logo as PNG files and exit

  --help                  this text
  --version               the program's version

Without a display (and without --live) the run is rendered into veldrime.mp4 instead, with the
menu's choices, and a progress line on the terminal.

Names, keywords and units (cpu and adapter names, devices, sections, keys, wait, f, ms...)
are taken in any case.

Environment: VELDRIME_FFMPEG names the encoder command for --video (default ffmpeg);
VELDRIME_ENCODER_TIMEOUT the seconds it may take nothing or not finish (default 30).

Exit status: the program's own (0), 2 for a bad command line or for no display with --live (or
no ffmpeg to render with instead), 3 when a headless program waits for a key that the script
does not give, 4 when the program ended before the --until moment came, 5 when a headless
machine stays saturated by its timer interrupt for 60 s, 128 + the signal when stopped by one
(130 for Ctrl-C, 143 for SIGTERM, 141 when standard output is closed by its reader), 1 for other
failures (a failed write to standard output among them).
)";
}

// `song` may be empty, and music positions are then not checked. The result is returned early at
// the first error, with `ok` false and `line` filled only as far as the parsing got; `line` may be
// used only when `ok` is true.
CommandLineResult parseCommandLine(std::span<const std::string_view> args, std::span<const std::uint8_t> song,
                                   const SectionList& sections) {
    Parser p{args};
    // A reference into the result, so each return of `p.result` carries what has been stored
    // through `line`.
    CommandLine& line = p.result.line;
    line.sections = sections;
    line.menu.start = sections.menuStart;
    std::vector<std::string_view> tail;
    // Notes kept for the checks after the loop. An option that needs --headless cannot be refused
    // on sight, because --headless may still follow it. The two names hold the first such option,
    // for the message.
    bool needsHeadless = false;
    std::string_view headlessOption;
    std::string_view liveOption;
    bool hostOptionsEnded = false;

    for (p.i = 0; p.i < args.size(); ++p.i) {
        const std::string_view arg = args[p.i];
        // Only two dashes make a host option: "/240", "-x" and a lone "-" go to the DOS program.
        // After "--" everything does, so "-- --help" hands --help to the demo.
        if (hostOptionsEnded || !arg.starts_with("--")) {
            tail.push_back(arg);
            continue;
        }
        if (arg == "--") {
            hostOptionsEnded = true;
            continue;
        }
        // Split at the first equals sign only, so "--wav=a=b.wav" names the file a=b.wav. Without
        // one, `eq` is npos and substr() gives the whole argument.
        const std::size_t eq = arg.find('=');
        const std::string_view option = arg.substr(0, eq);
        const bool hasInline = eq != std::string_view::npos;
        const std::string_view inlineValue = hasInline ? arg.substr(eq + 1) : std::string_view{};
        // For options without a value: "--headless=1" and even "--headless=" are refused rather
        // than having the value dropped silently.
        const auto flag = [&]() {
            if (hasInline) return p.fail(std::string(option) + " takes no value");
            return true;
        };
        const auto headlessOnly = [&]() {
            needsHeadless = true;
            if (headlessOption.empty()) headlessOption = option;
        };
        const auto liveOnly = [&]() {
            if (liveOption.empty()) liveOption = option;
        };
        std::string_view v;
        // A file or directory name: given, and not empty.
        const auto pathValue = [&](const char* what, std::string& out) {
            if (!p.value(option, inlineValue, hasInline, v)) return false;
            // An empty string means "not given" in the fields this fills, so accepting "--wav="
            // would quietly drop the output the user asked for.
            if (v.empty()) return p.fail(std::string(option) + " needs a " + what);
            out = std::string(v);
            return true;
        };

        if (option == "--help") {
            if (!flag()) return p.result;
            // The parsing goes on after an action, so a bad option later in the line is still an
            // error, and of several actions the last one wins.
            line.action = Action::help;
        } else if (option == "--version") {
            if (!flag()) return p.result;
            line.action = Action::version;
        } else if (option == "--headless") {
            if (!flag()) return p.result;
            line.headless = true;
        } else if (option == "--adapter") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            // Stored before it is tested; a null profile leaves the function at once and never
            // reaches a run.
            line.machine.adapter = pc::findAdapterProfile(lowerCase(v));
            if (!line.machine.adapter) {
                p.fail("--adapter: unknown adapter " + quoted(v) + " (expected " + nameList(adapterNames) + ")");
                return p.result;
            }
        } else if (option == "--cpu") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            line.machine.cpu = pc::findCpuProfile(lowerCase(v));
            if (!line.machine.cpu) {
                p.fail("--cpu: unknown processor " + quoted(v) + " (expected " + nameList(cpuNames) + ")");
                return p.result;
            }
        } else if (option == "--lpt1" || option == "--lpt2" || option == "--sb") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            std::uint16_t port = 0;
            const PortText parsed = parsePort(v, port);
            if (parsed == PortText::tooLarge) {
                p.fail(std::string(option) + ": " + quoted(v) + " is too large: the largest port is FFFF");
                return p.result;
            }
            if (parsed != PortText::ok) {
                p.fail(std::string(option) + ": " + quoted(v) + " is not a port (expected hexadecimal such as 378, or none)");
                return p.result;
            }
            if (option == "--lpt1") {
                line.machine.lpt1 = port;
            } else if (option == "--lpt2") {
                line.machine.lpt2 = port;
            } else {
                // Whether there is a card and where it sits are separate fields. "--sb none"
                // clears the first and leaves the base alone, which portClash() then does not look
                // at.
                line.machine.soundBlasterPresent = port != 0;
                if (port) line.machine.soundBlasterBase = port;
            }
        } else if (option == "--keys") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto keys = parseKeys(v, sections);
            if (!keys.value) {
                p.fail("--keys: " + keys.error);
                return p.result;
            }
            line.keys = std::move(*keys.value);
            line.keysGiven = true;
        } else if (option == "--until") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto m = parseMoment(v, true, sections);
            if (!m.value) {
                p.fail("--until: " + m.error);
                return p.result;
            }
            line.until = std::move(*m.value);
            headlessOnly();
        } else if (option == "--trace") {
            if (!pathValue("file name", line.traceFile)) return p.result;
        } else if (option == "--trace-rows") {
            if (!flag()) return p.result;
            line.traceRows = true;
        } else if (option == "--frames") {
            if (!pathValue("directory", line.framesDir)) return p.result;
            headlessOnly();
        } else if (option == "--frame-list") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto list = parseMoments(v, sections);
            if (!list.value) {
                p.fail("--frame-list: " + list.error);
                return p.result;
            }
            line.frameList = std::move(*list.value);
            headlessOnly();
        } else if (option == "--frames-every") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n, 10);
            // Overflow counts as "too large" only when the whole text was digits;
            // "99999999999999999999x" falls through to the next test and is called no number.
            if (ec == std::errc::result_out_of_range && end == v.data() + v.size()) {
                p.fail("--frames-every: " + quoted(v) + " is too large: the largest is " +
                       std::to_string(~std::uint64_t{0}));
                return p.result;
            }
            // Zero is refused because `framesEvery` uses it for "not given", as the checks after
            // the loop do.
            if (ec != std::errc{} || end != v.data() + v.size() || n == 0) {
                p.fail("--frames-every: " + quoted(v) + " is not a whole number of frames of 1 or more");
                return p.result;
            }
            line.framesEvery = n;
            headlessOnly();
        } else if (option == "--aspect") {
            if (!flag()) return p.result;
            line.aspect = true;
            headlessOnly();
        } else if (option == "--wav") {
            if (!pathValue("file name", line.wavFile)) return p.result;
            headlessOnly();
        } else if (option == "--video") {
            if (!pathValue("file name", line.videoFile)) return p.result;
            headlessOnly();
        } else if (option == "--stars" || option == "--device" || option == "--rate") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            int index = -1;
            const char* expected = "";
            if (option == "--stars") {
                // The menu fields hold the index of a choice, not the number typed, and a negative
                // one means no choice. `index` takes the same value, so that one test below serves
                // all three options.
                index = line.menu.stars = starChoiceIndex(v);
                expected = "1600, 1200, 800, 400, 200 or 100";
            } else if (option == "--device") {
                index = line.menu.device = deviceChoiceIndex(v);
                expected = "sb, lpt1, lpt2 or speaker";
            } else {
                index = line.menu.rate = rateChoiceIndex(v);
                expected = "20, 16, 12, 8, 4 or none";
            }
            if (index < 0) {
                p.fail(std::string(option) + ": " + quoted(v) + " is not a choice of the menu (expected " + expected + ")");
                return p.result;
            }
        } else if (option == "--skip-to") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            line.skipTo = sections.index(v);  // "opening": nothing to skip
            // A negative index is also how the field says that --skip-to was not given, which is
            // why the check against --music tests for 0 or more and so catches "opening" too.
            if (line.skipTo < 0) {
                p.fail("--skip-to: " + quoted(v) + " is not a section (expected " + sections.list() + ")");
                return p.result;
            }
        } else if (option == "--music") {
            if (!flag()) return p.result;
            line.music = true;
        } else if (option == "--audio-filter") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            const std::string filter = lowerCase(v);
            if (filter != "authentic" && filter != "off") {
                p.fail("--audio-filter: " + quoted(v) + " (expected authentic or off)");
                return p.result;
            }
            line.authenticFilter = filter == "authentic";
        } else if (option == "--scale") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            const std::string scale = lowerCase(v);
            if (scale == "fit") {
                line.scale = Scale::fit;
            } else if (scale == "integer") {
                line.scale = Scale::integer;
            } else if (scale == "stretch") {
                line.scale = Scale::stretch;
            } else {
                p.fail("--scale: " + quoted(v) + " (expected fit, integer or stretch)");
                return p.result;
            }
            liveOnly();
        } else if (option == "--fullscreen" || option == "--raw-screenshots" || option == "--live" ||
                   option == "--stats" || option == "--overlay") {
            // One test that there is no value and one liveOnly() serve all five flags; exactly one
            // of the assignments below applies. A new flag for the window needs its name in the
            // condition above and a line here.
            if (!flag()) return p.result;
            if (option == "--stats") line.stats = true;
            if (option == "--overlay") line.overlay = true;
            if (option == "--fullscreen") line.fullscreen = true;
            if (option == "--raw-screenshots") line.rawScreenshots = true;
            if (option == "--live") line.liveOnly = true;
            liveOnly();
        } else if (option == "--captures") {
            if (!pathValue("directory", line.capturesDir)) return p.result;
            liveOnly();
        } else if (option == "--export-module" || option == "--export-assets") {
            if (!pathValue(option == "--export-module" ? "file name" : "directory", line.exportPath)) return p.result;
            // The two exports share `exportPath`, so when both are given the later one sets both
            // the action and the path.
            line.action = option == "--export-module" ? Action::exportModule : Action::exportAssets;
        } else {
            p.fail("unknown option " + quoted(option));
            return p.result;
        }
    }

    // Help, version and the exports skip all of this, since they start no run: "--help --wav
    // x.wav" prints the help although --headless is missing. The checks stop at the first problem,
    // so their order decides which message a line with several gets.
    if (line.action == Action::run) {
        if (needsHeadless && !line.headless) {
            p.fail(std::string(headlessOption) + " needs --headless");
            return p.result;
        }
        if (line.headless && !liveOption.empty()) {
            p.fail(std::string(liveOption) + " is for the window; it does nothing with --headless");
            return p.result;
        }
        if (line.music && line.skipTo >= 0) {
            p.fail("--skip-to cannot be used with --music (the music alone has no sections)");
            return p.result;
        }
        if (!line.videoFile.empty()) {
            const std::string problem = videoContainerProblem(line.videoFile);
            if (!problem.empty()) {
                p.fail("--video " + quoted(line.videoFile) + ": " + problem);
                return p.result;
            }
        }
        // Needs every output option to have been read, and looks at the files as they are now,
        // before the run opens any of them.
        if (const std::string collision = outputCollision(line); !collision.empty()) {
            p.fail(collision);
            return p.result;
        }
        if (line.traceRows && line.traceFile.empty()) {
            p.fail("--trace-rows needs --trace FILE");
            return p.result;
        }
        // Waits until here because --sb and the --lpt options may come in either order, and
        // because the defaults of the ones not given count as well.
        if (const std::string e = portClash(line.machine); !e.empty()) {
            p.fail(e);
            return p.result;
        }
        if (const std::string e = momentClash(line, song); !e.empty()) {
            p.fail(e);
            return p.result;
        }
        // A directory and a choice of frames need each other: this refuses the directory without a
        // choice, and the next test a choice, or --aspect, without the directory.
        if (!line.framesDir.empty() && line.frameList.empty() && !line.framesEvery) {
            p.fail("--frames needs --frame-list LIST or --frames-every N");
            return p.result;
        }
        if (line.framesDir.empty() && (!line.frameList.empty() || line.framesEvery || line.aspect)) {
            // Names one option even if several were given, in the order list, every, aspect.
            p.fail(std::string(!line.frameList.empty() ? "--frame-list" : line.framesEvery ? "--frames-every" : "--aspect") +
                   " needs --frames DIR");
            return p.result;
        }
    }

    // Every argument gets a space before it, the first one too, as DOS hands over a command tail:
    // "/240" alone becomes " /240", five characters. The spaces count towards the limit.
    std::string commandTail;
    for (std::string_view a : tail) {
        commandTail += ' ';
        commandTail += a;
    }
    // Too long a tail is a warning and not an error, since DOS would run the program all the same.
    // The message is built before the cut, so that it gives the length the user typed.
    if (commandTail.size() > maxCommandTail) {
        line.warnings.push_back("the DOS command tail is " + std::to_string(commandTail.size()) +
                                " characters; DOS keeps " + std::to_string(maxCommandTail) + ", the rest is cut");
        commandTail.resize(maxCommandTail);
    }
    line.machine.commandTail = std::move(commandTail);
    p.result.ok = true;
    return p.result;
}

// Copies what a headless run uses. The interrupt flag, the encoder command and the progress output
// are not part of the command line; the caller sets them afterwards.
HeadlessOptions headlessOptions(const CommandLine& line) {
    HeadlessOptions o;
    o.machine = line.machine;
    // Asks `keysGiven` and not whether the list is empty, because a script the user gave must
    // replace the default one entirely, whatever it holds.
    o.keys = line.keysGiven ? line.keys : defaultKeys();
    o.until = line.until;
    o.traceFile = line.traceFile;
    o.traceRows = line.traceRows;
    o.frameList = line.frameList;
    o.framesEvery = line.framesEvery;
    o.framesDir = line.framesDir;
    o.aspect = line.aspect;
    o.wavFile = line.wavFile;
    o.videoFile = line.videoFile;
    o.authenticFilter = line.authenticFilter;
    o.sections = line.sections;
    o.skipTo = line.skipTo;
    // Must come after the script has been chosen above, as it builds on those keys: the menu's
    // choices reach the program as key presses together with the script's.
    o.keys = withPreselection(line.menu, o.keys);
    return o;
}

}  // namespace vd::host

namespace vd::host {

// The counterpart for the window. It leaves out the headless outputs and --until, which
// parseCommandLine() refuses without --headless.
LiveOptions liveOptions(const CommandLine& line) {
    LiveOptions o;
    o.machine = line.machine;
    // Unlike the headless run there is no default script: without --keys the list is empty apart
    // from what the menu's choices need, and the person at the window presses the keys.
    o.keys = withPreselection(line.menu, line.keys);
    o.sections = line.sections;
    o.skipTo = line.skipTo;
    o.traceFile = line.traceFile;
    o.traceRows = line.traceRows;
    o.authenticFilter = line.authenticFilter;
    o.scale = line.scale;
    o.fullscreen = line.fullscreen;
    o.rawScreenshots = line.rawScreenshots;
    // Left alone when the option was not given, so that the default directory of LiveOptions stays
    // in force instead of being overwritten with an empty name.
    if (!line.capturesDir.empty()) o.capturesDir = line.capturesDir;
    o.stats = line.stats;
    o.overlay = line.overlay;
    return o;
}

}  // namespace vd::host
