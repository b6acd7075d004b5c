// render_song: plays the embedded module through one output routine on the emulated PC, with
// nothing else running, and writes what the host hears to a WAV file. For listening and for
// measuring levels and tempo against another player.
//
//   render_song --device sb|lpt|speaker|silent --rate KHZ [--seconds S] [--cpu NAME]
//               [--filter authentic|off] --out FILE.wav
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio.h"
#include "pc/bios.h"
#include "pc/pc.h"
#include "sound/sound.h"

namespace {

using namespace vd;

// The context behind the machine's audio callback: hear() pushes events into the renderer while
// the machine runs, and main() draws the finished samples out of the same renderer.
struct Listener {
    host::audio::Renderer renderer;
    explicit Listener(host::audio::Filter f) : renderer(f) {}
};

// The cast holds only while pc.host.context points at a Listener, so main() sets the context and
// this callback together.
void hear(void* context, const pc::AudioEvent& event) { static_cast<Listener*>(context)->renderer.push(event); }

// Returns the exit code, so that main() can leave with "return usage()": 2 for bad arguments,
// against 1 when the WAV file fails.
int usage() {
    std::fprintf(stderr,
                 "usage: render_song --device sb|lpt|speaker|silent --rate KHZ [--seconds S] [--cpu NAME]\n"
                 "                   [--filter authentic|off] --out FILE.wav\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string device = "sb", out, cpu = "386sx";
    int rate = 20;
    double seconds = 60;
    host::audio::Filter filter = host::audio::Filter::authentic;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--device") {
            device = value;
        } else if (option == "--rate") {
            // Text that is not a number becomes 0 here, which the list of rates below refuses.
            rate = std::atoi(value.c_str());
        } else if (option == "--seconds") {
            seconds = std::atof(value.c_str());
        } else if (option == "--cpu") {
            cpu = value;
        } else if (option == "--filter") {
            const auto f = host::audio::parseFilter(value);
            if (!f) return usage();
            filter = *f;
        } else if (option == "--out") {
            out = value;
        } else {
            return usage();
        }
    }
    if (out.empty() || (rate != 20 && rate != 16 && rate != 12 && rate != 8 && rate != 4 && rate != 2)) return usage();

    pc::PcConfig config;
    config.cpu = pc::findCpuProfile(cpu);
    if (!config.cpu) return usage();
    auto machine = std::make_unique<pc::Pc>();
    auto driver = std::make_unique<sound::SoundDriver>();
    pc::Pc& pc = *machine;
    pc::powerOn(pc, config);
    Listener listener(filter);
    // Hooked up before the driver first touches the machine, so events from detection and set-up
    // reach the renderer as well.
    pc.host.context = &listener;
    pc.host.audio = &hear;

    sound::OutputRoutine routine = &sound::silentOutput;
    if (device == "sb") {
        // A missing DSP only earns a warning; the run goes on with the Sound Blaster routine.
        if (!sound::detectSoundBlaster(pc, *driver)) std::fprintf(stderr, "render_song: no DSP answered\n");
        routine = &sound::soundBlasterOutput;
    } else if (device == "lpt") {
        sound::selectLptPort(pc, *driver, 0);
        routine = &sound::parallelDacOutput;
    } else if (device == "speaker") {
        routine = &sound::speakerOutput;
    } else if (device != "silent") {
        return usage();
    }
    // The cast loses nothing, since the rate is by now one of six values no larger than 20.
    sound::initSound(pc, *driver, static_cast<std::uint8_t>(rate));
    if (device == "sb") sound::sbSpeakerOn(pc, *driver);
    sound::startSound(pc, *driver, routine);

    host::audio::WavWriter wav;
    std::string error;
    // Opened only once every option has been accepted, so a wrong device name leaves no file
    // behind.
    if (!wav.open(out, host::audio::outputRate, error)) {
        std::fprintf(stderr, "render_song: %s\n", error.c_str());
        return 1;
    }
    // The length is in virtual time counted from here, so what set-up spent is not taken from it:
    // 1.5 seconds is 1.5 * unitsPerSecond past the present moment.
    const pc::Time end = pc.now + static_cast<pc::Time>(seconds * static_cast<double>(pc::unitsPerSecond));
    const pc::Time start = pc.now;
    std::vector<std::int16_t> buffer(4096);
    std::uint8_t lastOrder = 0;
    bool looped = false;
    while (pc.now < end) {
        pc::spend(pc, 2'000);
        const std::uint8_t order = driver->player.orderPointer;
        // The order pointer falling means the song went back: 0, 1, 2 and then 0 reports a loop at
        // the last step. Only the first fall is printed.
        if (!looped && order < lastOrder) {
            looped = true;
            std::printf("song looped after %.3f s (virtual)\n",
                        static_cast<double>(pc.now - start) / static_cast<double>(pc::unitsPerSecond));
        }
        lastOrder = order;
        // One call yields at most 4,096 samples, so it repeats until the renderer has nothing more
        // up to pc.now.
        std::size_t n;
        while ((n = listener.renderer.render(pc.now, buffer.data(), buffer.size())) > 0) wav.write(buffer.data(), n);
    }
    sound::stopSound(pc, *driver);
    if (device == "sb") sound::sbSpeakerOff(pc, *driver);
    // A failure to complete the file also exits with 1, before the summary is printed.
    if (!wav.finish(error)) {
        std::fprintf(stderr, "render_song: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d kHz, %s, %.1f s, %u interrupts lost\n", out.c_str(), rate, device.c_str(), seconds,
                pc.pic.lostIrq0);
    return 0;
}
