#include "host/video.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sched.h>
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

// x264 runs 1.5 threads a processor by default; past 8 its threads on a picture this small wait
// on each other more than they work (on 11 processors a whole run encodes twice as fast at 8).
std::string threadLimit() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return processors * 3 / 2 > 8 ? " -threads 8" : "";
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
    const std::size_t pixels = static_cast<std::size_t>(settings.width) * settings.height;
    r->indices_.assign(static_cast<std::size_t>(settings.width) * 2, 0);
    r->canvas_.assign(pixels + pixels / 2, 128);  // frame 0 is black: Y 16, Cb and Cr 128
    std::memset(r->canvas_.data(), 16, pixels);
    // A write to an encoder that has quit must fail as an error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);  // (the program ignores it from the start; a library user may not)
    const std::string encoder = shellQuoted(settings.encoder) + " -hide_banner -loglevel error -nostdin -y";
    const std::string command = encoder + " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(settings.width) + "x" +
                                std::to_string(settings.height) + " -framerate " +
                                std::to_string(settings.framesPerSecond) + " -i pipe:0" +
                                " -c:v libx264 -preset ultrafast -crf 18" + threadLimit() + " " +
                                shellQuoted(r->picturePath_);
    // Each pipe is closed in the other encoder's process (close on exec), so that closing it
    // here is the end of its stream.
    const auto notStarted = [&] {
        error = "cannot start the encoder \"" + settings.encoder + "\" (" + std::strerror(errno) + ")";
        return nullptr;
    };
    r->pipe_ = popen(command.c_str(), "we");
    if (!r->pipe_) return notStarted();
    // Room for a few pictures in the pipe, so that the run and the encoder work side by side
    // rather than in turns of 64 KB: as much of 4 MB as the system allows an unprivileged
    // process (1 MB by default), otherwise the default stays.
    for (int size = 4 << 20; size > 64 << 10 && fcntl(fileno(r->pipe_), F_SETPIPE_SZ, size) < 0; size /= 2) {
    }
    std::setvbuf(r->pipe_, nullptr, _IONBF, 0);
    if (settings.withSound) {
        // The sound is encoded as the run goes, on a core of its own, rather than after it.
        const std::string sound = encoder + " -f s16le -ar " + std::to_string(settings.soundRate) +
                                  " -ac 1 -i pipe:0 -c:a aac -b:a 192k -f mp4 " + shellQuoted(r->soundPath());
        r->soundPipe_ = popen(sound.c_str(), "we");
        if (!r->soundPipe_) return notStarted();
    }
    r->startWriter();
    return r;
}

VideoRecorder::~VideoRecorder() {
    stopWriter();
    if (pipe_) pclose(pipe_);
    if (soundPipe_) pclose(soundPipe_);
}

void VideoRecorder::startWriter() {
    free_.resize(queuedFrames);
    writer_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            pc::Frame frame = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // Video frame n is the picture after retrace n, so that the picture keeps time with
            // the sound: frame 0 (before the first retrace) is black, and a retrace without a
            // picture (the monitor resynchronising after a mode set) repeats the one before.
            bool written = !failed_.load();
            while (written && frames_ < frame.number) written = put();
            if (written) {
                convert(frame);
                written = put();
            }
            lock.lock();
            if (!written) failed_.store(true);
            free_.push_back(std::move(frame));
            changed_.notify_all();
        }
    });
}

void VideoRecorder::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

std::string VideoRecorder::soundPath() const { return settings_.path + ".sound.m4a"; }

bool VideoRecorder::sound(const std::int16_t* samples, std::size_t count) {
    if (failed_.load() || !soundPipe_) return false;
    // 16-bit samples in the host's order: little-endian on every host this builds for.
    if (std::fwrite(samples, sizeof *samples, count, soundPipe_) == count) return true;
    failed_.store(true);
    return false;
}

bool VideoRecorder::put() {
    if (std::fwrite(canvas_.data(), 1, canvas_.size(), pipe_) != canvas_.size()) return false;
    ++frames_;
    return true;
}

// Hands a copy of the frame to the writer thread, waiting while the encoder is behind.
bool VideoRecorder::frame(const pc::Frame& frame) {
    if (failed_.load() || !pipe_) return false;
    std::unique_lock lock(mutex_);
    if (free_.empty()) {
        const auto start = Clock::now();
        changed_.wait(lock, [this] { return !free_.empty() || failed_.load(); });
        encoderSeconds_ += since(start);
    }
    if (failed_.load()) return false;
    pc::Frame copy = std::move(free_.back());
    free_.pop_back();
    copy.number = frame.number;
    copy.width = frame.width;
    copy.height = frame.height;
    copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    copy.rgb = frame.rgb;
    queue_.push_back(std::move(copy));
    changed_.notify_all();
    return true;
}

// The frame as the encoder takes it, into canvas_ (writer thread).
void VideoRecorder::convert(const pc::Frame& frame) {
    const int w = settings_.width, h = settings_.height;
    if (mapWidth_ != frame.width) {
        columnMap_.resize(w);
        for (int x = 0; x < w; ++x) columnMap_[x] = static_cast<int>(static_cast<long>(x) * frame.width / w);
        mapWidth_ = frame.width;
    }
    // As the encoder takes it: 4:2:0 YCbCr of BT.601 in studio range, from the frame's 16
    // colours (converting here, from 16 entries, is cheaper than the encoder's own converter).
    int luma[16], blue[16], red[16];
    for (int i = 0; i < 16; ++i) {
        const int r = frame.rgb[i] >> 16 & 0xFF, g = frame.rgb[i] >> 8 & 0xFF, b = frame.rgb[i] & 0xFF;
        luma[i] = 16 + (65481 * r + 128553 * g + 24966 * b + 127500) / 255000;
        blue[i] = 128 * 4 + 4 * (-37797 * r - 74203 * g + 112000 * b) / 255000;  // four times, for the 2x2 average
        red[i] = 128 * 4 + 4 * (112000 * r - 93786 * g - 18214 * b) / 255000;
    }
    std::uint8_t* yPlane = canvas_.data();
    std::uint8_t* cbPlane = yPlane + static_cast<std::size_t>(w) * h;
    std::uint8_t* crPlane = cbPlane + static_cast<std::size_t>(w / 2) * (h / 2);
    // Two neighbouring pixels at a time: their two indices make one byte (left in the low
    // nibble), which looks up both lumas and the sums of their colour differences.
    std::uint8_t lumaPair[256][2];
    std::uint16_t bluePair[256], redPair[256];
    for (int p = 0; p < 256; ++p) {
        const int left = p & 15, right = p >> 4;
        lumaPair[p][0] = static_cast<std::uint8_t>(luma[left]);
        lumaPair[p][1] = static_cast<std::uint8_t>(luma[right]);
        bluePair[p] = static_cast<std::uint16_t>(blue[left] + blue[right]);
        redPair[p] = static_cast<std::uint16_t>(red[left] + red[right]);
    }
    // Line by line, each source line stretched once into index pairs; the line above kept for
    // the chroma of the output line pair. A width that is neither the source's nor twice it
    // is stretched through whole indices first.
    const int half = w / 2;
    std::uint8_t* __restrict current = indices_.data();
    std::uint8_t* __restrict above = current + half;
    std::uint8_t* __restrict stretched = current + w;
    const int* __restrict columns = columnMap_.data();
    const bool doubled = frame.width * 2 == w, same = frame.width == w;
    int currentSource = -1;
    for (int y = 0; y < h; ++y) {
        const int sy = static_cast<int>(static_cast<long>(y) * frame.height / h);
        std::uint8_t* __restrict yRow = yPlane + static_cast<std::size_t>(y) * w;
        if (sy == currentSource) {
            std::memcpy(yRow, yRow - w, static_cast<std::size_t>(w));
        } else {
            currentSource = sy;
            const std::uint8_t* __restrict src = frame.pixels.data() + static_cast<std::size_t>(sy) * frame.width;
            if (same) {
                for (int x = 0; x < half; ++x) current[x] = static_cast<std::uint8_t>((src[2 * x] & 15) | (src[2 * x + 1] & 15) << 4);
            } else if (doubled) {
                for (int x = 0; x < half; ++x) current[x] = static_cast<std::uint8_t>((src[x] & 15) * 0x11);
            } else {
                for (int x = 0; x < w; ++x) stretched[x] = src[columns[x]] & 15;
                for (int x = 0; x < half; ++x) current[x] = static_cast<std::uint8_t>(stretched[2 * x] | stretched[2 * x + 1] << 4);
            }
            for (int x = 0; x < half; ++x) std::memcpy(yRow + 2 * x, lumaPair[current[x]], 2);
        }
        if (!(y & 1)) {
            std::memcpy(above, current, static_cast<std::size_t>(half));
            continue;
        }
        std::uint8_t* __restrict cb = cbPlane + static_cast<std::size_t>(y / 2) * half;
        std::uint8_t* __restrict cr = crPlane + static_cast<std::size_t>(y / 2) * half;
        for (int x = 0; x < half; ++x) {
            // The sums are positive (each entry lies between 4 x 16 and 4 x 240), so the shift
            // rounds as the division would.
            cb[x] = static_cast<std::uint8_t>((bluePair[above[x]] + bluePair[current[x]] + 8) >> 4);
            cr[x] = static_cast<std::uint8_t>((redPair[above[x]] + redPair[current[x]] + 8) >> 4);
        }
    }
}

bool VideoRecorder::finish(std::string& error) {
    const auto start = Clock::now();
    stopWriter();
    const int status = pipe_ ? pclose(pipe_) : -1;
    pipe_ = nullptr;
    const int soundStatus = soundPipe_ ? pclose(soundPipe_) : 0;
    soundPipe_ = nullptr;
    encoderSeconds_ += since(start);
    // A failed video leaves nothing behind: neither its side files nor a part of the picture.
    const auto removeAll = [this] {
        std::error_code ec;
        for (const std::string& f : {picturePath_, soundPath(), settings_.path}) std::filesystem::remove(f, ec);
    };
    if (failed_.load() || status != 0 || soundStatus != 0) {
        error = settings_.path + ": the encoder stopped with an error" +
                (failed_.load() ? std::string(" while taking the picture and sound") : std::string()) + "; no video was made";
        removeAll();
        return false;
    }
    if (!settings_.withSound) return true;
    const auto joinStart = Clock::now();
    const int joined = run(shellQuoted(settings_.encoder) + " -hide_banner -loglevel error -nostdin -y -i " +
                           shellQuoted(picturePath_) + " -i " + shellQuoted(soundPath()) +
                           " -map 0:v -map 1:a -c copy -shortest " + shellQuoted(settings_.path));
    encoderSeconds_ += since(joinStart);
    if (joined != 0) {
        error = settings_.path + ": joining the picture and the sound failed; no video was made";
        removeAll();
        return false;
    }
    std::error_code ec;
    std::filesystem::remove(picturePath_, ec);
    std::filesystem::remove(soundPath(), ec);
    return true;
}

}  // namespace vd::host
