// The command line: host options, and everything else as the DOS command tail.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/headless.h"
#include "host/live.h"
#include "host/script.h"
#include "pc/pc.h"

namespace vd::host {

enum class Action : std::uint8_t { run, help, version, exportModule, exportAssets };


struct CommandLine {
    Action action = Action::run;
    bool headless = false;
    pc::PcConfig machine;            // processor, adapter, ports and the command tail
    bool keysGiven = false;
    std::vector<KeyPress> keys;      // as given; headless without --keys uses defaultKeys()
    Moment until;                    // headless: where to stop (exit: the program's end)
    std::string traceFile;
    bool traceRows = false;
    std::string framesDir;
    std::vector<Moment> frameList;
    std::uint64_t framesEvery = 0;
    bool aspect = false;
    std::string wavFile;
    std::string videoFile;           // --video: picture and sound through ffmpeg
    MenuPreselection menu;           // --stars, --device, --rate
    SectionList sections;            // the program's, as given to parseCommandLine
    int skipTo = -1;                 // --skip-to: an index in sections
    bool music = false;              // --music: the module alone
    bool authenticFilter = true;     // --audio-filter authentic|off
    Scale scale = Scale::fit;
    bool fullscreen = false;
    bool rawScreenshots = false;
    std::string capturesDir;         // --captures DIR (default: ./captures)
    bool liveOnly = false;           // --live: no headless video when there is no display
    bool stats = false;              // --stats: how the live run kept time, at its end
    bool overlay = false;            // --overlay: the F1 overlay from the start
    std::string exportPath;          // --export-module FILE, --export-assets DIR
    std::vector<std::string> warnings;  // for stderr (a command tail that was cut)
};

struct CommandLineResult {
    bool ok = false;
    CommandLine line;
    std::string error;  // one line, naming the option
};

// The longest command tail DOS keeps (the PSP holds 127 bytes with the closing 0Dh).
constexpr std::size_t maxCommandTail = 126;

// With the song's module, moments at music positions the song never plays are rejected too;
// --skip-to takes the names of the program's `sections`.
CommandLineResult parseCommandLine(std::span<const std::string_view> args, std::span<const std::uint8_t> song = {},
                                   const SectionList& sections = {});

// The --help text.
std::string usage();

// The headless run the command line asks for.
HeadlessOptions headlessOptions(const CommandLine& line);
// The live run the command line asks for.
LiveOptions liveOptions(const CommandLine& line);

}  // namespace vd::host
