// Builds the desktop icon from the logo picture: its 63 x 35 cells (each shown 8 x 6 pixels
// wide, as the opening draws it, so 504 x 210 in 4:3 terms) scaled into a square with a dark
// rounded frame. Usage: veldrime-icon SIZE OUT.png
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "data/fonts.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: veldrime-icon SIZE OUT.png\n");
        return 2;
    }
    const int size = std::atoi(argv[1]);
    if (size < 16 || size > 1024) return 2;
    // Cell value 1..3: the three blues the logo is drawn in (EGA colours 09h, 01h, 08h).
    constexpr unsigned colours[4] = {0x101018, 0x0000FF, 0x0000AA, 0x000055};
    std::vector<unsigned char> rgba(static_cast<std::size_t>(size) * size * 4, 0);
    const double margin = size * 0.06;
    const double inner = size - 2 * margin;
    // The picture's own proportion: 63 cells of 8 by 35 cells of 6 on a 320 x 200 screen in 4:3.
    const double pictureAspect = (63.0 * 8 / 320) / (35.0 * 6 / 200) * (4.0 / 3) / (320.0 / 200);
    const double pw = inner, ph = inner / pictureAspect;
    const double top = (size - ph) / 2;
    const double radius = size * 0.12;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            // A rounded square behind the picture.
            const double cx = std::clamp<double>(x + 0.5, radius, size - radius);
            const double cy = std::clamp<double>(y + 0.5, radius, size - radius);
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy > radius * radius) continue;
            unsigned c = colours[0];
            const double u = (x + 0.5 - margin) / pw, v = (y + 0.5 - top) / ph;
            if (u >= 0 && u < 1 && v >= 0 && v < 1) {
                const int col = static_cast<int>(u * vd::data::logoColumns);
                const int row = static_cast<int>(v * vd::data::logoRows);
                const unsigned cell = vd::data::logoPicture[static_cast<std::size_t>(row * vd::data::logoColumns + col)] & 3;
                if (cell) c = colours[cell];
            }
            p[0] = static_cast<unsigned char>(c >> 16);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c);
            p[3] = 255;
        }
    if (!stbi_write_png(argv[2], size, size, 4, rgba.data(), size * 4)) {
        std::fprintf(stderr, "veldrime-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
