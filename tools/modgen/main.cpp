// modgen: builds the demo's music module from its composition source.
//
//   modgen OUTDIR SOURCE...              writes OUTDIR/module_data.cpp, OUTDIR/veldrime.mod and
//                                        OUTDIR/veldrime-module.txt (a listing of every pattern)
//   modgen --samples DIR SOURCE...       also writes every instrument as DIR/NN-name.wav,
//                                        8-bit mono at the playback rate it was rendered for, for listening
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "modfile.h"
#include "notes.h"
#include "score.h"
#include "synth.h"

namespace {

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        std::string sampleDir;
        if (args.size() >= 2 && args[0] == "--samples") {
            sampleDir = args[1];
            args.erase(args.begin(), args.begin() + 2);
        }
        if (args.size() < 2) {
            std::cerr << "usage: modgen [--samples DIR] OUTDIR SOURCE...\n";
            return 2;
        }
        const std::string outDir = args[0];
        const std::vector<std::string> sources(args.begin() + 1, args.end());

        vd::modgen::Song song = vd::modgen::readSong(sources);
        std::vector<std::vector<std::int8_t>> samples;
        for (const vd::modgen::InstrumentSpec& spec : song.instruments) samples.push_back(vd::modgen::synthesise(spec));

        const std::string image = vd::modgen::buildModule(song, samples);
        writeFile(outDir + "/veldrime.mod", image);
        writeFile(outDir + "/module_data.cpp", vd::modgen::moduleSource(image));
        writeFile(outDir + "/veldrime-module.txt", vd::modgen::moduleListing(song, samples));
        if (!sampleDir.empty()) {
            for (std::size_t i = 0; i < samples.size(); ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "/%02zu-", i + 1);
                writeFile(sampleDir + name + song.instruments[i].name + ".wav", vd::modgen::sampleWav(samples[i], static_cast<int>(vd::modgen::kPaulaClock / vd::modgen::kPeriods[song.instruments[i].rateNote])));
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "modgen: " << e.what() << "\n";
        return 1;
    }
}
