/*
 * Turns a palette-indexed frame into RGB bytes, optionally stretches it to 4:3, and saves it as a
 * PNG. The pictures are tightly packed, three bytes a pixel with no row padding, and the stretch
 * and the encoder both rely on that. Saving goes through a temporary file that takes the final
 * name only after encoding and writing have succeeded.
 */
#include "host/frame_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace vd::host {

RgbImage frameImage(const pc::Frame& frame) {
    RgbImage image;
    image.width = frame.width;
    image.height = frame.height;
    image.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
    std::uint8_t* out = image.rgb.data();
    for (const std::uint8_t index : frame.pixels) {
        // The mask keeps the lookup within sixteen colours. Red is in bits 16 to 23, so 0xAA5500
        // goes out as AA, 55, 00.
        const std::uint32_t c = frame.rgb[index & 15];
        *out++ = static_cast<std::uint8_t>(c >> 16);
        *out++ = static_cast<std::uint8_t>(c >> 8);
        *out++ = static_cast<std::uint8_t>(c);
    }
    return image;
}

void aspectSize(int width, int height, int& outWidth, int& outHeight) {
    outWidth = width < 640 ? 640 : width;
    // The height only tells whether there is a picture at all; the result follows from the width.
    outHeight = height > 0 ? outWidth * 3 / 4 : 0;
}

RgbImage stretchToAspect(const RgbImage& image) {
    RgbImage out;
    aspectSize(image.width, image.height, out.width, out.height);
    out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        // Rounding down keeps the source row in range: from 200 rows to 480, rows 0 to 2 take
        // source row 0, rows 3 and 4 take row 1, and row 479 takes row 199.
        const int sy = static_cast<int>(static_cast<long>(y) * image.height / out.height);
        const std::uint8_t* src = image.rgb.data() + static_cast<std::size_t>(sy) * image.width * 3;
        std::uint8_t* dst = out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3;
        for (int x = 0; x < out.width; ++x) {
            const int sx = static_cast<int>(static_cast<long>(x) * image.width / out.width);
            std::memcpy(dst + x * 3, src + sx * 3, 3);
        }
    }
    return out;
}

namespace {

// The PNG goes out through stdio with every write checked: stb's own file writer ignores what
// fwrite returns, so a full disk left a cut-off picture that was reported as written.
struct PngOutput {
    std::FILE* file = nullptr;
    int error = 0;  // errno of the first write that failed
};

void writePngBytes(void* context, void* data, int size) {
    PngOutput& out = *static_cast<PngOutput*>(context);
    // The callback cannot return a failure, so it is kept in the context. After the first one
    // nothing more is written, which preserves its errno; EIO stands in when errno is 0, as 0
    // means no error.
    if (out.error == 0 && std::fwrite(data, 1, static_cast<std::size_t>(size), out.file) != static_cast<std::size_t>(size))
        out.error = errno ? errno : EIO;
}

}  // namespace

bool writePng(const std::string& path, const RgbImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0) {
        error = path + ": empty picture";
        return false;
    }
    // Under a temporary name until the picture is whole: a failure leaves what had the name.
    OutputFile file;
    if (!file.open(path, error)) {
        error = path + ": cannot write PNG (" + std::strerror(file.lastError()) + ")";
        return false;
    }
    PngOutput out{file.stream()};
    const bool encoded =
        stbi_write_png_to_func(&writePngBytes, &out, image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
    // The encoder can report success although a write failed, so both are checked. Only a failed
    // write has a reason to add to the message.
    if (!encoded || out.error != 0) {
        file.discard();
        error = path + ": cannot write PNG" + (out.error ? std::string(" (") + std::strerror(out.error) + ")" : std::string());
        return false;
    }
    // The commit can still fail after a whole picture was encoded; its message is then replaced by
    // one in the same form as the others.
    if (file.commit(error)) return true;
    error = path + ": cannot write PNG (" + std::strerror(file.lastError()) + ")";
    return false;
}

std::string framePath(const std::string& dir, std::uint64_t number, const char* suffix) {
    char name[64];
    // Six digits keep names in frame order when sorted, up to 999999; longer numbers are not cut.
    // Frame 123 with suffix "-4x3" gives frame-000123-4x3.png.
    std::snprintf(name, sizeof name, "frame-%06llu%s.png", static_cast<unsigned long long>(number), suffix);
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace vd::host
