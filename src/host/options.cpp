#include "host/options.h"

#include <charconv>

namespace vd::host {
namespace {

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

constexpr std::string_view cpuNames[] = {"at10", "at20", "386sx", "386dx", "486"};
constexpr std::string_view adapterNames[] = {"ega", "vga"};

std::string nameList(std::span<const std::string_view> names) {
    std::string list;
    for (std::string_view n : names) {
        if (!list.empty()) list += ", ";
        list += n;
    }
    return list;
}

// A port: hexadecimal, with an optional 0x prefix or h suffix; "none" gives 0.
bool parsePort(std::string_view text, std::uint16_t& port) {
    if (text == "none") {
        port = 0;
        return true;
    }
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.ends_with('h') || text.ends_with('H')) text.remove_suffix(1);
    if (text.empty() || text.size() > 4) return false;
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

struct Parser {
    std::span<const std::string_view> args;
    std::size_t i = 0;
    CommandLineResult result;

    bool fail(std::string message) {
        result.ok = false;
        result.error = std::move(message) + " (see --help)";
        return false;
    }

    // The value of an option, from "--opt=value" or the next argument.
    bool value(std::string_view option, std::string_view inlineValue, bool hasInline, std::string_view& out) {
        if (hasInline) {
            out = inlineValue;
            return true;
        }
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
                          PORT is hexadecimal: 378, 378h or 0x378

Run:
  --headless              no window: run unthrottled, keys from --keys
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
  --until WHEN            headless: stop at WHEN (same forms) or exit (default: the program's end)

Output:
  --trace FILE            trace as JSON lines: {"t":<virtual us>,"frame":<retrace>,"ev":<name>,...}
  --trace-rows            include a "row" event for every row of music
  --frames DIR            headless: write frames as DIR/frame-NNNNNN.png (NNNNNN: retrace number)
  --frame-list LIST       the frames to write: comma-separated retraces (120f) or WHEN forms
  --frames-every N        write every N-th frame
  --aspect                also write each frame stretched to 4:3 (frame-NNNNNN-4x3.png)
  --wav FILE              headless: the run's sound, 48 kHz 16-bit mono

Data:
  --export-module FILE    write the embedded music module and exit
  --export-assets DIR     write the fonts and the logo as PNG files and exit

  --help                  this text
  --version               the program's version

Exit status: the program's own (0), 2 for a bad command line or no display, 3 when a headless
program waits for a key that the script does not give, 1 for other failures.
)";
}

CommandLineResult parseCommandLine(std::span<const std::string_view> args) {
    Parser p{args};
    CommandLine& line = p.result.line;
    std::vector<std::string_view> tail;
    bool needsHeadless = false;
    std::string_view headlessOption;
    bool hostOptionsEnded = false;

    for (p.i = 0; p.i < args.size(); ++p.i) {
        const std::string_view arg = args[p.i];
        if (hostOptionsEnded || !arg.starts_with("--")) {
            tail.push_back(arg);
            continue;
        }
        if (arg == "--") {
            hostOptionsEnded = true;
            continue;
        }
        const std::size_t eq = arg.find('=');
        const std::string_view option = arg.substr(0, eq);
        const bool hasInline = eq != std::string_view::npos;
        const std::string_view inlineValue = hasInline ? arg.substr(eq + 1) : std::string_view{};
        const auto flag = [&]() {
            if (hasInline) return p.fail(std::string(option) + " takes no value");
            return true;
        };
        const auto headlessOnly = [&]() {
            needsHeadless = true;
            if (headlessOption.empty()) headlessOption = option;
        };
        std::string_view v;

        if (option == "--help") {
            if (!flag()) return p.result;
            line.action = Action::help;
        } else if (option == "--version") {
            if (!flag()) return p.result;
            line.action = Action::version;
        } else if (option == "--headless") {
            if (!flag()) return p.result;
            line.headless = true;
        } else if (option == "--adapter") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            line.machine.adapter = pc::findAdapterProfile(v);
            if (!line.machine.adapter) {
                p.fail("--adapter: unknown adapter " + quoted(v) + " (expected " + nameList(adapterNames) + ")");
                return p.result;
            }
        } else if (option == "--cpu") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            line.machine.cpu = pc::findCpuProfile(v);
            if (!line.machine.cpu) {
                p.fail("--cpu: unknown processor " + quoted(v) + " (expected " + nameList(cpuNames) + ")");
                return p.result;
            }
        } else if (option == "--lpt1" || option == "--lpt2" || option == "--sb") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            std::uint16_t port = 0;
            if (!parsePort(v, port)) {
                p.fail(std::string(option) + ": " + quoted(v) + " is not a port (expected hexadecimal such as 378, or none)");
                return p.result;
            }
            if (option == "--lpt1") {
                line.machine.lpt1 = port;
            } else if (option == "--lpt2") {
                line.machine.lpt2 = port;
            } else {
                line.machine.soundBlasterPresent = port != 0;
                if (port) line.machine.soundBlasterBase = port;
            }
        } else if (option == "--keys") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto keys = parseKeys(v);
            if (!keys.value) {
                p.fail("--keys: " + keys.error);
                return p.result;
            }
            line.keys = std::move(*keys.value);
            line.keysGiven = true;
        } else if (option == "--until") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto m = parseMoment(v, true);
            if (!m.value) {
                p.fail("--until: " + m.error);
                return p.result;
            }
            line.until = std::move(*m.value);
            headlessOnly();
        } else if (option == "--trace") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            if (v.empty()) {
                p.fail("--trace needs a file name");
                return p.result;
            }
            line.traceFile = std::string(v);
        } else if (option == "--trace-rows") {
            if (!flag()) return p.result;
            line.traceRows = true;
        } else if (option == "--frames") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            if (v.empty()) {
                p.fail("--frames needs a directory");
                return p.result;
            }
            line.framesDir = std::string(v);
            headlessOnly();
        } else if (option == "--frame-list") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            auto list = parseMoments(v);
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
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            if (v.empty()) {
                p.fail("--wav needs a file name");
                return p.result;
            }
            line.wavFile = std::string(v);
            headlessOnly();
        } else if (option == "--export-module" || option == "--export-assets") {
            if (!p.value(option, inlineValue, hasInline, v)) return p.result;
            if (v.empty()) {
                p.fail(std::string(option) + " needs a " + (option == "--export-module" ? "file name" : "directory"));
                return p.result;
            }
            line.exportPath = std::string(v);
            line.action = option == "--export-module" ? Action::exportModule : Action::exportAssets;
        } else {
            p.fail("unknown option " + quoted(option));
            return p.result;
        }
    }

    if (line.action == Action::run) {
        if (needsHeadless && !line.headless) {
            p.fail(std::string(headlessOption) + " needs --headless");
            return p.result;
        }
        if (line.traceRows && line.traceFile.empty()) {
            p.fail("--trace-rows needs --trace FILE");
            return p.result;
        }
        if (!line.framesDir.empty() && line.frameList.empty() && !line.framesEvery) {
            p.fail("--frames needs --frame-list LIST or --frames-every N");
            return p.result;
        }
        if (line.framesDir.empty() && (!line.frameList.empty() || line.framesEvery || line.aspect)) {
            p.fail(std::string(!line.frameList.empty() ? "--frame-list" : line.framesEvery ? "--frames-every" : "--aspect") +
                   " needs --frames DIR");
            return p.result;
        }
    }

    std::string commandTail;
    for (std::string_view a : tail) {
        commandTail += ' ';
        commandTail += a;
    }
    if (commandTail.size() > maxCommandTail) {
        line.warnings.push_back("the DOS command tail is " + std::to_string(commandTail.size()) +
                                " characters; DOS keeps " + std::to_string(maxCommandTail) + ", the rest is cut");
        commandTail.resize(maxCommandTail);
    }
    line.machine.commandTail = std::move(commandTail);
    p.result.ok = true;
    return p.result;
}

HeadlessOptions headlessOptions(const CommandLine& line) {
    HeadlessOptions o;
    o.machine = line.machine;
    o.keys = line.keysGiven ? line.keys : defaultKeys();
    o.until = line.until;
    o.traceFile = line.traceFile;
    o.traceRows = line.traceRows;
    o.frameList = line.frameList;
    o.framesEvery = line.framesEvery;
    o.framesDir = line.framesDir;
    o.aspect = line.aspect;
    o.wavFile = line.wavFile;
    return o;
}

}  // namespace vd::host
