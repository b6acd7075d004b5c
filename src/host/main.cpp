// veldrime: the demo on its emulated PC, in a window or headless.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/module.h"
#include "host/assets_export.h"
#include "host/headless.h"
#include "host/live.h"
#include "host/options.h"

namespace {

// Ctrl-C in a headless run ends it cleanly (files finished) rather than killing it mid-write.
std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) { interrupted.store(true); }

int exportModule(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(("veldrime: " + path).c_str());
        return 1;
    }
    const bool written = std::fwrite(vd::data::moduleImage, 1, vd::data::moduleSize, f) == vd::data::moduleSize;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "veldrime: %s: writing the module failed\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const vd::host::CommandLineResult parsed = vd::host::parseCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "veldrime: %s\n", parsed.error.c_str());
        return 2;
    }
    const vd::host::CommandLine& line = parsed.line;
    switch (line.action) {
        case vd::host::Action::help: std::fputs(vd::host::usage().c_str(), stdout); return 0;
        case vd::host::Action::version: std::printf("veldrime %s\n", VD_VERSION); return 0;
        case vd::host::Action::exportModule: return exportModule(line.exportPath);
        case vd::host::Action::exportAssets: return vd::host::exportAssets(line.exportPath);
        case vd::host::Action::run: break;
    }
    for (const std::string& w : line.warnings) std::fprintf(stderr, "veldrime: warning: %s\n", w.c_str());

    if (!line.headless) {
        vd::host::LiveOptions live;
        live.machine = line.machine;
        live.keys = line.keys;
        live.traceFile = line.traceFile;
        live.traceRows = line.traceRows;
        return vd::host::runLiveDemo(live);
    }

    std::signal(SIGINT, &onInterrupt);
    std::signal(SIGTERM, &onInterrupt);
    vd::host::HeadlessOptions options = vd::host::headlessOptions(line);
    options.interrupt = &interrupted;
    const vd::host::HeadlessResult result = vd::host::runHeadless(options);
    if (!result.error.empty()) std::fprintf(stderr, "veldrime: %s\n", result.error.c_str());
    return result.exitCode;
}
