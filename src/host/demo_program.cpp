// The demo as the hosts run it: a Demo for the run, loaded as the program image is; and the
// music alone (shell/music.h) on its own loaded Demo.
#include <memory>

#include "host/headless.h"
#include "host/live.h"
#include "host/music.h"
#include "shell/demo.h"
#include "shell/music.h"

namespace vd::host {

HeadlessResult runHeadless(const HeadlessOptions& options) {
    auto demo = std::make_unique<Demo>();  // 64 KB of scratch and the driver's tables
    loadDemo(*demo);
    if (!options.sections.names.empty()) return runProgramHeadless(options, Program{&demoMain, demo.get()});
    HeadlessOptions withSections = options;
    withSections.sections = demoSections();
    return runProgramHeadless(withSections, Program{&demoMain, demo.get()});
}

LiveResult runLiveDemo(const LiveOptions& options) {
    auto demo = std::make_unique<Demo>();
    loadDemo(*demo);
    if (!options.sections.names.empty()) return runLive(options, Program{&demoMain, demo.get()});
    LiveOptions withSections = options;
    withSections.sections = demoSections();
    return runLive(withSections, Program{&demoMain, demo.get()});
}

HeadlessResult runMusicHeadless(const HeadlessOptions& options, const MusicChoice& choice) {
    auto run = std::make_unique<shell::MusicProgram>();
    loadDemo(run->demo);
    run->choice = choice;
    HeadlessOptions music = options;
    music.saturationEnds = false;
    return runProgramHeadless(music, Program{&shell::musicMain, run.get()});
}

LiveResult runMusicLive(const LiveOptions& options, const MusicChoice& choice) {
    auto run = std::make_unique<shell::MusicProgram>();
    loadDemo(run->demo);
    run->choice = choice;
    return runLive(options, Program{&shell::musicMain, run.get()});
}

}  // namespace vd::host
