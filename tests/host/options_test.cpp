/*
 * Checks how the host turns its arguments into a checked command line, and that line into the
 * options of a headless or a window run. Parsing gives either a filled line, perhaps with
 * warnings, or one error message, so the tests look at the ok flag before they trust the fields.
 * Further tests feed in a small song to check which music positions can be reached, and hold the
 * help text, the parser and the man page against one another so that the three do not drift apart.
 */
#include "host/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vd::host {
namespace {

// The sections of a program, as its side of the host would give them.
// A program of five sections whose menu starts at 800 stars, the Sound Blaster and 12 kHz.
const SectionList programSections{{"opening", "planes", "jelly", "finale", "endscroller"}, 3, {2, 0, 2}};

// Passes an empty song, so pos: moments are not checked against any music here, and the sections
// above, which --skip-to, section: moments and the menu choices need. The views in args must stay
// valid for the call; literals and the callers' local strings do.
CommandLineResult parse(std::vector<std::string_view> args) { return parseCommandLine(args, {}, programSections); }

// Host options begin with two dashes and are taken out wherever they stand; other words, even with
// a slash or a single dash, go to the program in their order.
TEST(CommandLine, DefaultsAndTheDosCommandTail) {
    struct Case {
        std::vector<std::string_view> args;
        // Each word gets one blank before it, the first one too, as in a DOS command tail: "/220"
        // and "-240" give " /220 -240". With no words the tail is empty, without a blank.
        std::string tail;
        bool headless;
    };
    const Case cases[] = {
        {{}, "", false},
        {{"/240"}, " /240", false},
        {{"--headless", "/220", "-240"}, " /220 -240", true},
        {{"x220", "--headless", "-2a0"}, " x220 -2a0", true},
        {{"--", "--keys", "/240"}, " --keys /240", false},  // "--" ends the host options
    };
    for (const Case& c : cases) {
        const CommandLineResult r = parse(c.args);
        // An ASSERT leaves the whole test, so a failed parse stops here and the fields of its line
        // are not compared.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.line.machine.commandTail, c.tail);
        EXPECT_EQ(r.line.headless, c.headless);
        EXPECT_EQ(r.line.action, Action::run);
        EXPECT_TRUE(r.line.warnings.empty());
    }
    const CommandLineResult r = parse({});
    EXPECT_EQ(r.line.machine.lpt1, 0x378);
    // 0 stands for a port that is not fitted; "--lpt1 none" gives the same value in the next test.
    EXPECT_EQ(r.line.machine.lpt2, 0);
    EXPECT_TRUE(r.line.machine.soundBlasterPresent);
    EXPECT_EQ(r.line.machine.soundBlasterBase, 0x220);
    EXPECT_EQ(r.line.machine.cpu, nullptr);  // the PC's default profile
    EXPECT_EQ(r.line.until.kind, MomentKind::exit);
    // The default keys appear when the headless options are made from a line without --keys.
    EXPECT_EQ(headlessOptions(r.line).keys, defaultKeys());
}

TEST(CommandLine, MachineAndOutputOptions) {
    // A value may follow as the next argument or after an equals sign, as in --cpu=486. Ports are
    // read as hexadecimal, with or without a 0x in front or an h behind.
    const CommandLineResult r =
        parse({"--headless", "--adapter", "vga", "--cpu=486", "--lpt1", "none", "--lpt2", "278h", "--sb", "0x240",
               "--keys", "SPACE@10f", "--until", "pos:1000", "--trace", "t.jsonl", "--trace-rows", "--frames", "out",
               "--frame-list", "5f,wait", "--frames-every", "60", "--aspect", "--wav", "a.wav"});
    ASSERT_TRUE(r.ok) << r.error;
    const CommandLine& l = r.line;
    EXPECT_EQ(l.machine.adapter, pc::findAdapterProfile("vga"));
    // The profile is compared by its address, so the parser must hand out the very entry that the
    // lookup returns, not a copy.
    EXPECT_EQ(l.machine.cpu, pc::findCpuProfile("486"));
    EXPECT_EQ(l.machine.lpt1, 0);
    EXPECT_EQ(l.machine.lpt2, 0x278);
    EXPECT_TRUE(l.machine.soundBlasterPresent);
    EXPECT_EQ(l.machine.soundBlasterBase, 0x240);
    EXPECT_EQ(l.keys, keysFrom("SPACE@10f"));
    EXPECT_EQ(l.until, momentFrom("pos:1000"));
    EXPECT_EQ(l.traceFile, "t.jsonl");
    EXPECT_TRUE(l.traceRows);
    EXPECT_EQ(l.framesDir, "out");
    // The count is asserted first because the next line indexes the second entry, which would be
    // out of range in a shorter list.
    ASSERT_EQ(l.frameList.size(), 2u);
    EXPECT_EQ(l.frameList[1].kind, MomentKind::wait);
    EXPECT_EQ(l.framesEvery, 60u);
    EXPECT_TRUE(l.aspect);
    EXPECT_EQ(l.wavFile, "a.wav");
    // A script given with --keys takes the place of the default keys; it is not added to them.
    EXPECT_EQ(headlessOptions(l).keys, keysFrom("SPACE@10f"));

    const CommandLineResult noCard = parse({"--sb", "none"});
    ASSERT_TRUE(noCard.ok);
    EXPECT_FALSE(noCard.line.machine.soundBlasterPresent);

    // These actions need no --headless and are told apart by the action alone; an export also
    // carries its target path.
    EXPECT_EQ(parse({"--help"}).line.action, Action::help);
    EXPECT_EQ(parse({"--version"}).line.action, Action::version);
    const CommandLineResult exportModule = parse({"--export-module", "m.mod"});
    EXPECT_EQ(exportModule.line.action, Action::exportModule);
    EXPECT_EQ(exportModule.line.exportPath, "m.mod");
    EXPECT_EQ(parse({"--export-assets", "dir"}).line.action, Action::exportAssets);
}

TEST(CommandLine, MenuChoicesSkipAndWindowOptions) {
    const CommandLineResult r = parse({"--headless", "--stars", "1600", "--device", "speaker", "--rate", "none",
                                       "--skip-to", "jelly", "--audio-filter", "off", "--video", "v.mkv"});
    ASSERT_TRUE(r.ok) << r.error;
    const HeadlessOptions h = headlessOptions(r.line);
    // The section's index counted from 0: opening 0, planes 1, jelly 2.
    EXPECT_EQ(h.skipTo, 2);
    EXPECT_EQ(h.sections.names, programSections.names);
    EXPECT_FALSE(h.authenticFilter);
    EXPECT_EQ(h.videoFile, "v.mkv");
    // The menu's keys, then the run's: the menu's ENTER and the information page's ENTER.
    std::string keys;
    for (const KeyPress& k : h.keys) keys += describe(k) + " ";
    // The cursor starts at row 2, 0 and 2 of the three columns. 1600 stars is row 0, so two UP;
    // RIGHT, and the speaker is row 3, so three DOWN; RIGHT again, and no sound is row 5, so three
    // DOWN from row 2. With no --keys the default script supplies the ENTERs at the end.
    EXPECT_EQ(keys, "UP@wait UP@wait RIGHT@wait DOWN@wait DOWN@wait DOWN@wait RIGHT@wait DOWN@wait DOWN@wait "
                    "DOWN@wait ENTER@wait ENTER@wait ");

    const CommandLineResult w = parse({"--scale=integer", "--fullscreen", "--captures", "shots", "--raw-screenshots",
                                       "--rate", "8", "--keys", "ESC@wait"});
    ASSERT_TRUE(w.ok) << w.error;
    // Only the rate is chosen, yet RIGHT must be pressed twice to pass the columns for stars and
    // device, which stay as the menu starts.
    const LiveOptions l = liveOptions(w.line);
    EXPECT_EQ(l.scale, Scale::integer);
    EXPECT_TRUE(l.fullscreen);
    EXPECT_EQ(l.capturesDir, "shots");
    EXPECT_TRUE(l.rawScreenshots);
    ASSERT_EQ(l.keys.size(), 4u);  // RIGHT RIGHT DOWN (12 to 8 kHz), then the script's ESC
    EXPECT_EQ(describe(l.keys[2]), "DOWN@wait");
    EXPECT_EQ(describe(l.keys[3]), "ESC@wait");
    // Without --captures the window run still has a directory to write to.
    EXPECT_EQ(liveOptions(parse({}).line).capturesDir, "captures");
}

TEST(CommandLine, LongCommandTailIsCutWithAWarning) {
    const std::string word(60, 'x');
    const CommandLineResult r = parse({word, word, word});  // 3 x 61 characters with the blanks
    ASSERT_TRUE(r.ok);
    // Three words make 183 characters, more than the tail can hold. The command line is still
    // accepted, with the tail cut to the limit.
    EXPECT_EQ(r.line.machine.commandTail.size(), maxCommandTail);
    // The front of the tail survives, with its leading blank; the cut falls at the end.
    EXPECT_EQ(r.line.machine.commandTail.substr(0, 2), " x");
    ASSERT_EQ(r.line.warnings.size(), 1u);
    // The warning gives the full length before the cut, so the user can see how much was too long.
    EXPECT_NE(r.line.warnings[0].find("183"), std::string::npos) << r.line.warnings[0];

    const std::string exact(125, 'y');  // " " + 125 = 126: kept whole
    const CommandLineResult fits = parse({exact});
    EXPECT_EQ(fits.line.machine.commandTail.size(), 126u);
    // A tail of 126 characters must not warn, which guards the limit against being off by one.
    EXPECT_TRUE(fits.line.warnings.empty());
}

TEST(CommandLine, ErrorsNameTheOptionAndPointToHelp) {
    struct Case {
        std::vector<std::string_view> args;
        std::string expected;  // a part of the message
    };
    // A printer port takes three addresses from its base and a Sound Blaster sixteen, and the
    // whole range is tested, not just the base. So 3AE fails because 3AE + 2 = 3B0 is the
    // adapter's first port, 22E because it reaches 230 through 22E and 22F, and FFFE because FFFE
    // + 2 passes FFFF. With --sb 240 the forbidden range moves to 240-24F, which 23F reaches at
    // 240. Entries of a list are counted from 1 in the messages.
    const Case cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--cpu", "8086"}, "--cpu: unknown processor \"8086\" (expected at10, at20, 386sx, 386dx, 486)"},
        {{"--adapter", "cga"}, "--adapter: unknown adapter \"cga\""},
        {{"--cpu"}, "--cpu needs a value"},
        {{"--lpt1", "xyz"}, "--lpt1: \"xyz\" is not a port"},
        {{"--lpt2", "0"}, "--lpt2: \"0\" is not a port"},
        {{"--sb", "12345"}, "--sb: \"12345\" is too large: the largest port is FFFF"},
        // Ports a device cannot take: the board's own chips, the adapter, the Sound Blaster's.
        {{"--lpt1", "21"}, "--lpt1: 021 puts its ports 021-023 on the board's own ports"},
        {{"--lpt2", "FE"}, "--lpt2: 0FE puts its ports 0FE-100 on the board's own ports"},
        {{"--lpt1", "3ae"}, "--lpt1: 3AE puts its ports 3AE-3B0 on the display adapter's ports at 3B0-3DF"},
        {{"--lpt1", "22E"}, "--lpt1: 22E puts its ports 22E-230 on the Sound Blaster's ports at 220-22F"},
        {{"--sb", "240", "--lpt1", "23f"}, "on the Sound Blaster's ports at 240-24F"},
        {{"--lpt1", "FFFE"}, "--lpt1: FFFE leaves no room for its ports"},
        {{"--sb", "3D0"}, "--sb: 3D0 puts its ports 3D0-3DF on the display adapter's ports"},
        {{"--sb", "40"}, "a Sound Blaster goes from 100 to FFF0"},
        // Counts too large for any run say so, with the largest that is taken.
        {{"--headless", "--until", "99999999999999999999f"},
         "--until: \"99999999999999999999f\" is too large: the largest is 60480000f"},
        {{"--headless", "--until", "864000001ms"}, "is too large: the largest is 864000000ms"},
        {{"--keys", "SPACE@section:jelly+99999999999999999999f"}, "is too large: the largest is +60480000f"},
        {{"--headless", "--frames", "d", "--frames-every", "99999999999999999999"},
         "--frames-every: \"99999999999999999999\" is too large: the largest is 18446744073709551615"},
        // Moments the music alone never reaches.
        {{"--headless", "--music", "--until", "section:jelly"},
         "--until: section:jelly+0f never comes with --music (the music alone has no sections)"},
        {{"--headless", "--music", "--until", "wait"}, "--until: wait never comes with --music"},
        {{"--music", "--keys", "SPACE@10f,ESC@wait"}, "--keys: entry 2 (ESC@wait): wait never comes with --music"},
        {{"--headless", "--music", "--frames", "d", "--frame-list", "section:opening+5f"},
         "--frame-list: entry 1: section:opening+5f never comes"},
        {{"--keys", "FOO@wait"}, "--keys: entry 1 (\"FOO@wait\"): unknown key \"FOO\""},
        {{"--headless", "--until", "later"}, "--until: unknown moment \"later\""},
        {{"--wav", "a.wav"}, "--wav needs --headless"},
        {{"--until", "exit"}, "--until needs --headless"},
        {{"--frames", "d", "--frames-every", "2"}, "--frames needs --headless"},
        {{"--headless", "--frames", "d"}, "--frames needs --frame-list LIST or --frames-every N"},
        {{"--headless", "--frame-list", "5f"}, "--frame-list needs --frames DIR"},
        {{"--headless", "--aspect"}, "--aspect needs --frames DIR"},
        {{"--headless", "--frames", "d", "--frames-every", "0"}, "--frames-every: \"0\" is not a whole number"},
        {{"--headless", "--frames", "d", "--frame-list", "5f,exit"}, "--frame-list: entry 2 (\"exit\")"},
        {{"--trace-rows"}, "--trace-rows needs --trace FILE"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--trace="}, "--trace needs a file name"},
        {{"--stars", "300"}, "--stars: \"300\" is not a choice of the menu (expected 1600, 1200, 800, 400, 200 or 100)"},
        {{"--device", "gus"}, "--device: \"gus\" is not a choice of the menu"},
        {{"--rate", "44"}, "--rate: \"44\" is not a choice of the menu"},
        {{"--skip-to", "credits"}, "--skip-to: \"credits\" is not a section"},
        {{"--scale", "huge"}, "--scale: \"huge\" (expected fit, integer or stretch)"},
        {{"--headless", "--fullscreen"}, "--fullscreen is for the window"},
        {{"--video", "a.mp4"}, "--video needs --headless"},
        {{"--music", "--skip-to", "jelly"}, "--skip-to cannot be used with --music"},
        {{"--audio-filter", "warm"}, "--audio-filter: \"warm\""},
    };
    for (const Case& c : cases) {
        const CommandLineResult r = parse(c.args);
        EXPECT_FALSE(r.ok) << c.expected;
        // Only a part is compared, so a case may quote just the words that matter and leave out
        // the rest of the message.
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        // Each message ends with the pointer to the help and stays on one line, so that it can be
        // printed as it is.
        EXPECT_TRUE(r.error.ends_with("(see --help)")) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

// Units and prefixes are optional as well as free in case: 16KHZ equals 16, and 0X278H equals 278.
TEST(CommandLine, NamesAndKeywordsAreTakenInAnyCase) {
    // Each pair gives the same command line: every enumerated value, keyword and unit.
    const std::vector<std::string_view> pairs[][2] = {
        {{"--cpu", "AT10", "--adapter", "VGA"}, {"--cpu", "at10", "--adapter", "vga"}},
        {{"--device", "SB", "--rate", "NONE"}, {"--device", "sb", "--rate", "none"}},
        {{"--rate", "16KHZ", "--stars", "1600"}, {"--rate", "16", "--stars", "1600"}},
        {{"--lpt1", "NONE", "--sb", "None", "--lpt2", "0X278H"}, {"--lpt1", "none", "--sb", "none", "--lpt2", "278"}},
        {{"--scale", "Stretch"}, {"--scale", "stretch"}},
        {{"--audio-filter", "OFF", "--skip-to", "Jelly"}, {"--audio-filter", "off", "--skip-to", "jelly"}},
        {{"--headless", "--until", "Section:EndScroller+10F"}, {"--headless", "--until", "section:endscroller+10f"}},
        {{"--headless", "--until", "EXIT", "--keys", "enter@WAIT,Esc@5MS,space@POS:1a2B"},
         {"--headless", "--until", "exit", "--keys", "ENTER@wait,ESC@5ms,SPACE@pos:1A2B"}},
    };
    for (const auto& pair : pairs) {
        // Both spellings are parsed and their results compared with each other, so no expected
        // values have to be kept here.
        const CommandLineResult any = parse(pair[0]), lower = parse(pair[1]);
        ASSERT_TRUE(any.ok) << any.error;
        ASSERT_TRUE(lower.ok) << lower.error;
        const CommandLine &a = any.line, &b = lower.line;
        EXPECT_EQ(a.machine.cpu, b.machine.cpu);
        EXPECT_EQ(a.machine.adapter, b.machine.adapter);
        EXPECT_EQ(a.machine.lpt1, b.machine.lpt1);
        EXPECT_EQ(a.machine.lpt2, b.machine.lpt2);
        EXPECT_EQ(a.machine.soundBlasterPresent, b.machine.soundBlasterPresent);
        EXPECT_EQ(a.menu.device, b.menu.device);
        EXPECT_EQ(a.menu.rate, b.menu.rate);
        EXPECT_EQ(a.scale, b.scale);
        EXPECT_EQ(a.authenticFilter, b.authenticFilter);
        EXPECT_EQ(a.skipTo, b.skipTo);
        EXPECT_EQ(a.until, b.until);
        EXPECT_EQ(a.keys, b.keys);
    }
}

// A song of three orders, patterns 2, 0 and 2: pattern 0 jumps back to order 0 at its row 20,
// and pattern 5 is stored but never ordered.
std::vector<std::uint8_t> smallSong() {
    // A module has a header of 1084 bytes, then its patterns of 64 rows x 4 channels x 4 bytes =
    // 1024 bytes. Room for six makes patterns 0 to 5 exist, though the orders name only 0 and 2.
    // The vector starts zeroed, so the other cells are empty.
    std::vector<std::uint8_t> song(1084 + 6 * 1024);
    // The number of orders to play; the order table itself starts at byte 952.
    song[950] = 3;
    song[951] = 6;
    song[952] = 2;
    song[953] = 0;
    song[954] = 2;
    // 1084 + 0 + 320 + 12 = 1416, the first of the cell's four bytes.
    const std::size_t cell = 1084 + 0 * 1024 + 20 * 16 + 3 * 4;  // pattern 0, row 20, channel 3
    // The low half of the third byte is the effect, and B is the position jump; the fourth byte is
    // the order to jump to.
    song[cell + 2] = 0x0B;
    song[cell + 3] = 0;
    return song;
}

TEST(CommandLine, MusicPositionsTheSongNeverPlaysAreRejected) {
    const std::vector<std::uint8_t> song = smallSong();
    // Calls the parser directly, because the helper parse would pass no song. The song is captured
    // by reference and must outlive the lambda.
    const auto withSong = [&](std::vector<std::string_view> args) { return parseCommandLine(args, song); };
    // The first two digits are the pattern and the last two the row, both hexadecimal. Play runs
    // through pattern 2 to row 3F, then pattern 0 to row 14 (20 in decimal), where the jump goes
    // back to order 0. The row with the jump is itself still played, so 0014 is accepted and 0015
    // is not.
    for (const char* playing : {"pos:0000", "pos:0014", "pos:0200", "pos:023F"})
        EXPECT_TRUE(withSong({"--headless", "--until", playing}).ok) << playing;
    // Three different reasons to refuse: a row behind the jump, a pattern that is stored but not
    // ordered (05), and patterns outside the order list altogether. The check covers --until,
    // --keys and --frame-list alike.
    const struct {
        std::vector<std::string_view> args;
        std::string expected;
    } cases[] = {
        {{"--headless", "--until", "pos:0015"}, "--until: pos:0015 never comes: the song plays pattern 00 only up to row 14"},
        {{"--headless", "--until", "pos:0500"}, "--until: pos:0500 never comes: the song plays patterns 00, 02 (hexadecimal)"},
        {{"--keys", "ENTER@wait,SPACE@pos:8000"}, "--keys: entry 2 (SPACE@pos:8000): pos:8000 never comes"},
        {{"--headless", "--frames", "d", "--frame-list", "5f,pos:0100"}, "--frame-list: entry 2: pos:0100 never comes"},
    };
    for (const auto& c : cases) {
        const CommandLineResult r = withSong(c.args);
        EXPECT_FALSE(r.ok) << c.expected;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
    // Without the song the parser cannot tell.
    EXPECT_TRUE(parse({"--headless", "--until", "pos:0500"}).ok);
}

TEST(CommandLine, HelpListsEveryOption) {
    const std::string text = usage();
    // The blank after "--trace " and "--frames " matters: without it "--trace-rows" and
    // "--frames-every" would satisfy the search even if the shorter options were missing.
    for (const char* option : {"--headless", "--adapter", "--cpu", "--lpt1", "--lpt2", "--sb", "--keys", "--until",
                               "--trace ", "--trace-rows", "--frames ", "--frame-list", "--frames-every", "--aspect",
                               "--wav", "--video", "--audio-filter", "--stars", "--device", "--rate", "--skip-to",
                               "--music", "--scale", "--fullscreen", "--captures", "--raw-screenshots", "--live", "--overlay", "--stats",
                               "--export-module", "--export-assets", "--help", "--version", "F1", "F3", "F11",
                               "F12", "Alt+Enter"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    // Every option the help names is one the parser accepts.
    for (std::size_t at = text.find("\n  --"); at != std::string::npos; at = text.find("\n  --", at + 1)) {
        // The match starts at the line break, so at + 3 is the first dash. The name ends at a
        // blank, an equals sign or the end of the line: from "\n  --cpu NAME" comes "--cpu".
        const std::size_t end = text.find_first_of(" =\n", at + 3);
        const std::string option = text.substr(at + 3, end - at - 3);
        // The option is given alone, so many fail for want of a value or of another option. That
        // is fine here; only "unknown option" shows that the help and the parser disagree.
        const CommandLineResult r = parse({option});
        EXPECT_EQ(r.error.find("unknown option"), std::string::npos) << option;
    }
}

TEST(CommandLine, ManPageDescribesEveryOptionOfTheHelp) {
    // VD_SOURCE_DIR must be defined by the build as a string literal, since it is joined to the
    // path at compile time.
    std::ifstream file(VD_SOURCE_DIR "/doc/veldrime.6");
    ASSERT_TRUE(file) << "doc/veldrime.6";
    std::stringstream troff;
    troff << file.rdbuf();
    std::string page;  // troff's escaped minus signs as plain ones
    const std::string text = troff.str();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character compare sees only one character, which cannot equal two, so
        // nothing is read past the end.
        if (text.compare(i, 2, "\\-") == 0) {
            page += '-';
            // Skips the dash of the pair as well, so "\-\-cpu" becomes "--cpu" and can be found by
            // the name from the help.
            ++i;
        } else {
            page += text[i];
        }
    }
    const std::string help = usage();
    for (std::size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
        // Cuts the names out of the help as the test before does, so a new option in the help must
        // also be added to the man page.
        const std::size_t end = help.find_first_of(" =\n", at + 3);
        const std::string option = help.substr(at + 3, end - at - 3);
        EXPECT_NE(page.find(option), std::string::npos) << option << " is not in the man page";
    }
    // The loop above sees only help lines that begin with two dashes, so the window's keys and the
    // environment variable are listed by hand.
    for (const char* key : {"F1", "F3", "F11", "F12", "Alt+Enter", "VELDRIME_FFMPEG"})
        EXPECT_NE(page.find(key), std::string::npos) << key;
}

}  // namespace
}  // namespace vd::host
