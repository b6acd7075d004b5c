// The command line: the input is split at NUL bytes into arguments. Every command line is either
// taken, with a command tail DOS can hold, or refused with a one-line message naming the option;
// a taken one converts into the options of its run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "check.h"
#include "host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args;
    for (std::size_t start = 0; start <= text.size() && args.size() < 64;) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const bool lineBreaks = text.find_first_of("\r\n") != std::string_view::npos;
    // A program's sections as --skip-to knows them (slots, and one run inside the last slot), and
    // the choices its menu starts with.
    static const vd::host::SectionList sections{{"opening", "planes", "finale", "endscroller"}, 2, {2, 0, 2}};
    const vd::host::CommandLineResult r = vd::host::parseCommandLine(args, {}, sections);
    if (!r.ok) {
        check(!r.error.empty());
        check(lineBreaks || r.error.find('\n') == std::string::npos);
        return 0;
    }
    check(r.error.empty());
    check(r.line.machine.commandTail.size() <= vd::host::maxCommandTail);
    const vd::host::HeadlessOptions headless = vd::host::headlessOptions(r.line);
    const vd::host::LiveOptions live = vd::host::liveOptions(r.line);
    (void)live;
    check(headless.keys.size() >= r.line.keys.size());
    return 0;
}
