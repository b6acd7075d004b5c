// Build-time generator of the font data, the logo picture and the shared tables.
//
//   fontgen glyphs FONT.ttf GLYPHS.txt OUT.cpp   GlyphFont rasterised from an outline font
//   fontgen block BLOCKFONT.txt OUT.cpp          BlockFont from text art
//   fontgen logo LOGO.txt OUT.cpp                LogoPicture from text art
//   fontgen tables OUT.cpp                       sine table and random seeds
//
// Every output depends only on its inputs: the same files give the same bytes.
#include "builders.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Writes only when the content differs, so that an unchanged output keeps its time stamp.
bool writeFile(const std::string& path, const std::string& text) {
    std::string old;
    if (readFile(path, old) && old == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

int usage() {
    std::cerr << "usage: fontgen glyphs FONT.ttf GLYPHS.txt OUT.cpp\n"
                 "       fontgen block BLOCKFONT.txt OUT.cpp\n"
                 "       fontgen logo LOGO.txt OUT.cpp\n"
                 "       fontgen tables OUT.cpp\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string command = argv[1];
    std::string error;
    std::string output;
    std::string outPath;
    bool ok = false;
    if (command == "glyphs" && argc == 5) {
        std::string spec;
        if (!readFile(argv[3], spec)) {
            std::cerr << "fontgen: cannot read " << argv[3] << "\n";
            return 1;
        }
        ok = vd::fontgen::buildGlyphFont(argv[2], spec, output, error);
        outPath = argv[4];
    } else if ((command == "block" || command == "logo") && argc == 4) {
        std::string art;
        if (!readFile(argv[2], art)) {
            std::cerr << "fontgen: cannot read " << argv[2] << "\n";
            return 1;
        }
        ok = command == "block" ? vd::fontgen::buildBlockFont(art, output, error)
                                : vd::fontgen::buildLogoPicture(art, output, error);
        outPath = argv[3];
    } else if (command == "tables" && argc == 3) {
        ok = vd::fontgen::buildTables(output, error);
        outPath = argv[2];
    } else {
        return usage();
    }
    if (!ok) {
        std::cerr << "fontgen " << command << ": " << error << "\n";
        return 1;
    }
    if (!writeFile(outPath, output)) {
        std::cerr << "fontgen: cannot write " << outPath << "\n";
        return 1;
    }
    return 0;
}
