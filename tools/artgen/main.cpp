// artgen: builds the sections' pictures, paths and tables.
//   artgen --art DIR --hershey FONT.jhf [--out FILE.cpp] [--preview DIR]
// DIR holds the authored inputs (src/data/art); --out writes the C++ definitions, --preview
// writes PNG pictures of everything for people to look at.
#include <cstdio>
#include <exception>
#include <string>

#include "emit.h"

int main(int argc, char** argv) {
    std::string art, hershey, out, preview;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        std::string* target = option == "--art" ? &art : option == "--hershey" ? &hershey : option == "--out" ? &out
                            : option == "--preview" ? &preview : nullptr;
        if (!target) {
            std::fprintf(stderr, "artgen: unknown option %s\n", argv[i]);
            return 2;
        }
        *target = argv[i + 1];
    }
    if (argc % 2 == 0 || art.empty() || hershey.empty() || (out.empty() && preview.empty())) {
        std::fprintf(stderr, "usage: artgen --art DIR --hershey FONT.jhf [--out FILE.cpp] [--preview DIR]\n");
        return 2;
    }
    try {
        using namespace vd::artgen;
        ArtData data;
        data.rings = makeRingFrames();
        data.pen = makePenPictures(art + "/pen.txt", hershey);
        data.brush = makeBrushShapes();
        data.stars = makeStarPicture(art + "/starpicture.txt");
        data.scroller = makeScrollerPictures(art + "/skyline.txt");
        data.ball = makeBallSprite();
        data.positions = makePositionTable(art + "/outline.txt");
        if (!out.empty()) {
            writeFile(out, emitSource(data));
        }
        if (!preview.empty()) {
            writePreviews(data, preview);
            std::printf("ring stream: %zu bytes, %d frame bytes adjusted\n", data.rings.stream.size(), data.rings.adjustedBytes);
            for (std::size_t i = 0; i < data.pen.size(); ++i) {
                std::printf("pen picture %zu: %d positions, %d pauses\n", i + 1, data.pen[i].positions, data.pen[i].pauses);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "artgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
