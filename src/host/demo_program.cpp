// The demo as the hosts run it: a Demo for the run, loaded as the program image is.
#include <memory>

#include "host/headless.h"
#include "host/live.h"
#include "shell/demo.h"

namespace vd::host {

HeadlessResult runHeadless(const HeadlessOptions& options) {
    auto demo = std::make_unique<Demo>();  // 64 KB of scratch and the driver's tables
    loadDemo(*demo);
    return runProgramHeadless(options, Program{&demoMain, demo.get()});
}

int runLiveDemo(const LiveOptions& options) {
    auto demo = std::make_unique<Demo>();
    loadDemo(*demo);
    return runLive(options, Program{&demoMain, demo.get()});
}

}  // namespace vd::host
