#include "host/video.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/wait.h>

namespace vd::host {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The exit status of a command run through the shell: 0 for success.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

void videoSize(bool vga, int& width, int& height) {
    // VGA's text mode is 720 pixels wide (9-pixel cells); every EGA mode is at most 640.
    width = vga ? 720 : 640;
    height = width * 3 / 4;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

bool checkEncoder(const std::string& encoder, std::string& error) {
    if (run(shellQuoted(encoder) + " -hide_banner -version >/dev/null 2>&1") == 0) return true;
    error = "--video needs the encoder \"" + encoder +
            "\", which does not run here (on Debian: apt-get install ffmpeg); --frames and --wav need nothing";
    return false;
}

std::unique_ptr<VideoRecorder> VideoRecorder::open(const VideoSettings& settings, std::string& error) {
    std::unique_ptr<VideoRecorder> r(new VideoRecorder());
    r->settings_ = settings;
    r->picturePath_ = settings.withSound ? settings.path + ".picture.mkv" : settings.path;
    r->canvas_.resize(static_cast<std::size_t>(settings.width) * settings.height * 3);
    // A write to an encoder that has quit must fail as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string command = shellQuoted(settings.encoder) + " -hide_banner -loglevel error -nostdin -y" +
                                " -f rawvideo -pix_fmt rgb24 -s " + std::to_string(settings.width) + "x" +
                                std::to_string(settings.height) + " -framerate " +
                                std::to_string(settings.framesPerSecond) + " -i pipe:0" +
                                " -c:v libx264 -preset veryfast -tune animation -crf 18 -pix_fmt yuv420p " +
                                shellQuoted(r->picturePath_);
    r->pipe_ = popen(command.c_str(), "w");
    if (!r->pipe_) {
        error = "cannot start the encoder \"" + settings.encoder + "\" (" + std::strerror(errno) + ")";
        return nullptr;
    }
    return r;
}

VideoRecorder::~VideoRecorder() {
    if (pipe_) pclose(pipe_);
}

std::string VideoRecorder::soundPath() const { return settings_.path + ".sound.wav"; }

bool VideoRecorder::write() {
    const auto start = Clock::now();
    const bool written = std::fwrite(canvas_.data(), 1, canvas_.size(), pipe_) == canvas_.size();
    encoderSeconds_ += since(start);
    if (!written) failed_ = true;
    else ++frames_;
    return written;
}

bool VideoRecorder::frame(const pc::Frame& frame) {
    if (failed_ || !pipe_) return false;
    // Video frame n is the picture after retrace n, so that the picture keeps time with the
    // sound: frame 0 (before the first retrace) is black, and a retrace without a picture (the
    // monitor resynchronising after a mode set) repeats the one before.
    while (frames_ < frame.number)
        if (!write()) return false;
    const int w = settings_.width, h = settings_.height;
    if (mapWidth_ != frame.width) {
        columnMap_.resize(w);
        for (int x = 0; x < w; ++x) columnMap_[x] = static_cast<int>(static_cast<long>(x) * frame.width / w);
        mapWidth_ = frame.width;
    }
    std::uint8_t* out = canvas_.data();
    int previousSource = -1;
    for (int y = 0; y < h; ++y, out += w * 3) {
        const int sy = static_cast<int>(static_cast<long>(y) * frame.height / h);
        if (sy == previousSource) {
            std::memcpy(out, out - w * 3, static_cast<std::size_t>(w) * 3);
            continue;
        }
        previousSource = sy;
        const std::uint8_t* src = frame.pixels.data() + static_cast<std::size_t>(sy) * frame.width;
        std::uint8_t* p = out;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = frame.rgb[src[columnMap_[x]] & 15];
            *p++ = static_cast<std::uint8_t>(c >> 16);
            *p++ = static_cast<std::uint8_t>(c >> 8);
            *p++ = static_cast<std::uint8_t>(c);
        }
    }
    return write();
}

bool VideoRecorder::finish(std::string& error) {
    const auto start = Clock::now();
    const int status = pipe_ ? pclose(pipe_) : -1;
    pipe_ = nullptr;
    encoderSeconds_ += since(start);
    if (failed_ || status != 0) {
        error = settings_.path + ": the encoder stopped with an error" +
                (failed_ ? std::string(" while taking frames") : std::string());
        return false;
    }
    if (!settings_.withSound) return true;
    const auto joinStart = Clock::now();
    const int joined = run(shellQuoted(settings_.encoder) + " -hide_banner -loglevel error -nostdin -y -i " +
                           shellQuoted(picturePath_) + " -i " + shellQuoted(soundPath()) +
                           " -map 0:v -map 1:a -c:v copy -c:a aac -b:a 192k -shortest " + shellQuoted(settings_.path));
    encoderSeconds_ += since(joinStart);
    std::error_code ec;
    if (joined != 0) {
        error = settings_.path + ": joining the picture and the sound failed (kept as " + picturePath_ + " and " +
                soundPath() + ")";
        return false;
    }
    std::filesystem::remove(picturePath_, ec);
    std::filesystem::remove(soundPath(), ec);
    return true;
}

}  // namespace vd::host
