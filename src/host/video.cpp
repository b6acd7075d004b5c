#include "host/video.h"

#include <algorithm>
#include <vector>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/stop_signals.h"

namespace vd::host {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// How long a write held up by the encoder may still take once a signal has come, and how long a
// terminated encoder has to go before it is killed.
constexpr double signalGrace = 3;
constexpr double terminateGrace = 2;

// A command through the shell, in a process group of its own (a terminal's Ctrl-C is the run's to
// answer: it finishes the video), its standard input a new pipe (`input`) or /dev/null.
pid_t spawn(const std::string& command, int* input) {
    int fds[2] = {-1, -1};
    if (input && pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        struct sigaction normal{};
        normal.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &normal, nullptr);
        const int in = input ? fds[0] : ::open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        // exec: the encoder itself is the child, to be waited for and signalled.
        const std::string line = "exec " + command;
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    if (input) {
        close(fds[0]);
        if (pid < 0) close(fds[1]);
        else *input = fds[1];
    }
    return pid;
}

// Ends the command's process group: SIGTERM, then SIGKILL after a grace time. What it took.
// Whatever else of the group outlived the command (a helper that ignores SIGTERM) is killed too.
const char* terminate(pid_t pid) {
    kill(-pid, SIGTERM);
    const auto start = Clock::now();
    while (since(start) < terminateGrace) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);
            return "terminated";
        }
        poll(nullptr, 0, 10);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return "killed after it ignored SIGTERM";
}

// A command that runs, and the file it writes.
struct Running {
    pid_t pid;
    std::string watch;  // none: only the time since the wait began counts
};

// Waits for the commands to end, `timeout` seconds at most after one of their files last grew
// (or after the start), and no longer than until a signal comes (the count is not `signals` any
// more); those still running then are ended. True when all ended by themselves with status 0;
// else `problem` says what happened.
bool await(std::vector<Running> commands, double timeout, unsigned signals, std::string& problem) {
    auto lastGrowth = Clock::now();
    std::vector<off_t> sizes(commands.size(), -1);
    bool ok = true;
    const auto endAll = [&](const std::string& why) {
        const char* how = "terminated";
        for (const Running& c : commands)
            if (c.pid > 0) how = terminate(c.pid);
        if (problem.empty()) problem = why + how + ")";
        return false;
    };
    for (;;) {
        bool running = false;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            Running& c = commands[i];
            if (c.pid <= 0) continue;
            int status = 0;
            const pid_t r = waitpid(c.pid, &status, WNOHANG);
            if (r == c.pid || (r < 0 && errno != EINTR)) {
                if (r < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                    ok = false;
                    if (problem.empty()) problem = "stopped with an error";
                }
                c.pid = -1;
                continue;
            }
            running = true;
            struct stat st{};
            if (!c.watch.empty() && stat(c.watch.c_str(), &st) == 0 && st.st_size != sizes[i]) {
                sizes[i] = st.st_size;
                lastGrowth = Clock::now();
            }
        }
        if (!running) return ok;
        if (stopSignalCount() != signals) return endAll("was stopped when a signal came (");
        if (since(lastGrowth) >= timeout) {
            char text[96];
            std::snprintf(text, sizeof text, "did not finish and wrote nothing for %.0f s (", timeout);
            return endAll(text);
        }
        poll(nullptr, 0, 20);
    }
}

// Runs a command to its end, bounded as above.
bool runBounded(const std::string& command, const std::string& watch, double timeout, std::string& problem) {
    const pid_t pid = spawn(command, nullptr);
    if (pid < 0) {
        problem = std::string("could not be started (") + std::strerror(errno) + ")";
        return false;
    }
    return await({{pid, watch}}, timeout, stopSignalCount(), problem);
}

// The bytes' pages into the pipe by reference (vmsplice), or -1 with ENOSYS where there is none.
ssize_t spliceOut(int fd, const std::uint8_t* data, std::size_t size) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    iovec part{const_cast<std::uint8_t*>(data), size};
    return vmsplice(fd, &part, 1, SPLICE_F_NONBLOCK);
#else
    (void)fd, (void)data, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

const char* const containers[] = {"mkv", "mp4", "m4v", "mov", "ts", "flv", "3gp"};

// x264 runs 1.5 threads a processor by default. On a picture this small and this quick to
// encode its threads wait on each other more than they work, and they take processors from the
// run's own threads and the sound's encoder: one thread fewer than the processors, at most 8
// (on 4 processors a whole run went from 21x to 30-34x real time; on 11, 8 encoded twice as
// fast as the default). With sync-lookahead at 0 there is no lookahead thread of its own, with
// its buffer of pictures: the lookahead, which has little to do at this preset, runs in the
// encoding threads. The pictures are the same, decoded frame by frame; 8 of 10 pairs of 150-s
// runs on 4 processors were faster, by 7 % on the whole.
std::string threadLimit() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return " -threads " + std::to_string(std::clamp(processors - 1, 1, 8));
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

double encoderTimeout() {
    const char* text = std::getenv("VELDRIME_ENCODER_TIMEOUT");
    char* end = nullptr;
    const double seconds = text && *text ? std::strtod(text, &end) : 0;
    return end && *end == '\0' && seconds > 0 && seconds < 1e6 ? seconds : 30;
}

std::string videoContainerProblem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* c : containers)
        if (extension == c) return {};
    std::string known;
    for (const char* c : containers) known += std::string(known.empty() ? "" : ", ") + "." + c;
    return (extension.empty() ? std::string("no extension to choose the video's container by")
                              : "." + extension + " is not a container for H.264 picture and AAC sound") +
           " (use one of " + known + ")";
}

bool checkEncoder(const std::string& encoder, std::string& error) {
    std::string problem;
    if (runBounded(shellQuoted(encoder) + " -hide_banner -version >/dev/null 2>&1", "", encoderTimeout(), problem))
        return true;
    error = "--video needs the encoder \"" + encoder +
            "\", which does not run here (on Debian: apt-get install ffmpeg); --frames and --wav need nothing";
    return false;
}

std::unique_ptr<VideoRecorder> VideoRecorder::open(const VideoSettings& settings, std::string& error) {
    std::unique_ptr<VideoRecorder> r(new VideoRecorder());
    r->settings_ = settings;
    // Every file the encoders write is one of this run's temporaries: the video keeps the
    // extension that picks its container; the side files are the picture alone and the sound.
    const std::size_t slash = settings.path.find_last_of('/'), dot = settings.path.find_last_of('.');
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? settings.path.substr(dot) : "";
    if (!r->video_.open(settings.path, error, extension)) return nullptr;
    r->video_.closeStream();
    if (settings.withSound) {
        if (!r->picture_.open(settings.path, error, ".picture.mkv") || !r->sound_.open(settings.path, error, ".sound.m4a"))
            return nullptr;
        r->picture_.closeStream();
        r->sound_.closeStream();
    }
    const std::string& picturePath = settings.withSound ? r->picture_.path() : r->video_.path();
    const std::size_t pixels = static_cast<std::size_t>(settings.width) * settings.height;
    r->indices_.assign(static_cast<std::size_t>(settings.width) * 2, 0);
    r->canvas_.assign(pixels + pixels / 2, 128);  // frame 0 is black: Y 16, Cb and Cr 128
    std::memset(r->canvas_.data(), 16, pixels);
    r->pairVersion_.assign(static_cast<std::size_t>(settings.height + 1) / 2, 0);
    // A write to an encoder that has quit must fail as an error, not end the program (which
    // ignores SIGPIPE from the start; a library user may not).
    std::signal(SIGPIPE, SIG_IGN);
    const std::string encoder = shellQuoted(settings.encoder) + " -hide_banner -loglevel error -nostdin -y";
    // A constant quantizer rather than a constant rate factor: the rate factor has x264 measure
    // every picture's complexity on a half-size copy first, for a quality that varies with it.
    // At 18 the constant quantizer took 14-37 % less of the encoder's CPU time in two runs each
    // of the opening's and the end scroller's first 120 s (4 processors), for files 1 % and 24 %
    // smaller (a whole run's 10 %). Its worst picture is better (PSNR 45.1 and 49.8 dB against
    // 37.3 and 43.7 dB), its average better in the opening (53.1 against 51.5 dB) and lower in
    // the scroller (60.1 against 65.6 dB), where the rate factor spends more on the plain
    // pictures.
    const std::string command = encoder + " -f rawvideo -pix_fmt yuv420p -s " + std::to_string(settings.width) + "x" +
                                std::to_string(settings.height) + " -framerate " +
                                std::to_string(settings.framesPerSecond) + " -i pipe:0" +
                                " -c:v libx264 -preset ultrafast -qp 18" + threadLimit() + " -x264-params sync-lookahead=0 " +
                                shellQuoted(picturePath);
    // Each pipe is closed in the other encoder's process (close on exec), so that closing it
    // here is the end of its stream.
    const auto notStarted = [&] {
        error = "cannot start the encoder \"" + settings.encoder + "\" (" + std::strerror(errno) + ")";
        return nullptr;
    };
    r->encoder_ = spawn(command, &r->pipe_);
    if (r->encoder_ < 0) return notStarted();
    // Room for a few pictures in the pipe, so that the run and the encoder work side by side
    // rather than in turns of 64 KB: as much of 4 MB as the system allows an unprivileged
    // process (1 MB by default), otherwise the default stays.
    for (int size = 4 << 20; size > 64 << 10 && fcntl(r->pipe_, F_SETPIPE_SZ, size) < 0; size /= 2) {
    }
    r->startSplicing();
    // Writes wait in poll(), bounded and woken by a signal.
    fcntl(r->pipe_, F_SETFL, O_NONBLOCK);
    if (settings.withSound) {
        // The sound is encoded as the run goes, on a core of its own, rather than after it. The
        // encoder's fast coefficient search: at this rate its sound is as close to the samples
        // (a whole run: 40.9 dB signal to noise, the default two-loop search 37.8 dB) for a
        // third of the CPU time, which the picture's encoder on the same processors wants.
        const std::string sound = encoder + " -f s16le -ar " + std::to_string(settings.soundRate) +
                                  " -ac 1 -i pipe:0 -c:a aac -aac_coder fast -b:a 192k -f mp4 " +
                                  shellQuoted(r->sound_.path());
        r->soundEncoder_ = spawn(sound, &r->soundPipe_);
        if (r->soundEncoder_ < 0) return notStarted();
        fcntl(r->soundPipe_, F_SETFL, O_NONBLOCK);
    }
    r->startWriter();
    return r;
}

VideoRecorder::~VideoRecorder() {
    stopWriter();
    for (int* fd : {&pipe_, &soundPipe_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // Encoders still running here belong to a recording that was not finished: they go, and
    // their temporaries with them (the OutputFiles).
    for (pid_t* pid : {&encoder_, &soundEncoder_}) {
        if (*pid > 0) terminate(*pid);
        *pid = -1;
    }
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

std::string VideoRecorder::soundPath() const { return sound_.path(); }

// Everything down the pipe, waiting while it is full: at most the timeout without the encoder
// taking a byte, and only a grace time more once a signal has come. False (and the recorder
// failed, saying why) when the encoder quit, stalled or held the run up at a signal.
bool VideoRecorder::send(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.timeout));
    bool signalled = false;
    const int wake = stopSignalFd();
    const auto fail = [this](Stop why) {
        Stop none = Stop::none;
        stop_.compare_exchange_strong(none, why);
        failed_.store(true);
        return false;
    };
    const bool spliced = splicing_ && fd == pipe_;
    while (size > 0) {
        ssize_t n;
        if (spliced && splicing_) {
            n = spliceOut(fd, p, size);
            // A system without it for pipes: plain writes from here on.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EPERM)) {
                splicing_ = false;
                continue;
            }
        } else {
            n = write(fd, p, size);
        }
        if (n > 0) {
            if (fd == pipe_) sent_ += static_cast<std::uint64_t>(n);
            p += n;
            size -= static_cast<std::size_t>(n);
            if (!signalled)
                deadline = Clock::now() +
                           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(settings_.timeout));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return fail(Stop::quit);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return fail(signalled ? Stop::signalled : Stop::stalled);
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        const nfds_t count = !signalled && wake >= 0 ? 2 : 1;
        poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
        if (count == 2 && (fds[1].revents & POLLIN)) {
            signalled = true;
            deadline = std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                             std::chrono::duration<double>(signalGrace)));
        }
    }
    return true;
}

std::string VideoRecorder::failure() const {
    char text[128];
    switch (stop_.load()) {
        case Stop::stalled:
            std::snprintf(text, sizeof text, "the encoder took nothing for %.0f s", settings_.timeout);
            return text;
        case Stop::signalled: return "the encoder held the run up when a signal came";
        default: return "the encoder stopped taking frames";
    }
}

bool VideoRecorder::sound(const std::int16_t* samples, std::size_t count) {
    if (failed_.load() || soundPipe_ < 0) return false;
    // 16-bit samples in the host's order: little-endian on every host this builds for.
    return send(soundPipe_, samples, count * sizeof *samples);
}

// The pictures go to the encoder by reference rather than copied into the pipe (vmsplice): the
// pipe holds the pages of a ring of copies of the canvas, and a copy is written again only once
// the encoder has read all of it. With more copies than the pipe holds pages of pictures, that
// is always so by the time the ring comes round; the count of unread bytes is checked anyway.
void VideoRecorder::startSplicing() {
    const long page = sysconf(_SC_PAGESIZE);
    const int capacity = fcntl(pipe_, F_GETPIPE_SZ);
    if (page <= 0 || capacity <= 0) return;
    const std::size_t pageBytes = static_cast<std::size_t>(page);
    const std::size_t pages = (canvas_.size() + pageBytes - 1) / pageBytes;
    const std::size_t slots = static_cast<std::size_t>(capacity) / pageBytes;
    const std::size_t count = 1 + (slots + pages - 1) / pages;
    if (count > 64) return;  // tiny pictures: the plain writes are cheap enough
    ringMemory_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(pageBytes, count * pages * pageBytes)));
    if (!ringMemory_) return;
    for (std::size_t i = 0; i < count; ++i) {
        Sent copy{ringMemory_.get() + i * pages * pageBytes};
        std::memcpy(copy.data, canvas_.data(), canvas_.size());
        ring_.push_back(copy);
    }
    splicing_ = true;
}

// Brings a copy of the canvas up to date: the line pairs converted since it was last sent.
void VideoRecorder::refresh(Sent& copy) {
    const std::size_t w = static_cast<std::size_t>(settings_.width), h = static_cast<std::size_t>(settings_.height);
    const std::size_t half = w / 2, lumaBytes = w * h, chromaBytes = half * (h / 2);
    for (std::size_t k = 0; k < pairVersion_.size(); ++k) {
        if (pairVersion_[k] <= copy.version) continue;
        const std::size_t rows = std::min<std::size_t>(2, h - 2 * k);
        std::memcpy(copy.data + 2 * k * w, canvas_.data() + 2 * k * w, rows * w);
        if (k < h / 2) {
            for (const std::size_t plane : {lumaBytes, lumaBytes + chromaBytes})
                std::memcpy(copy.data + plane + k * half, canvas_.data() + plane + k * half, half);
        }
    }
    copy.version = version_;
}

// Waits until the encoder has read the stream up to `offset` (it holds no page of what came
// before): bounded as a write is.
bool VideoRecorder::awaitRead(std::uint64_t offset) {
    const auto start = Clock::now();
    for (;;) {
        int unread = 0;
        if (ioctl(pipe_, FIONREAD, &unread) != 0) {
            splicing_ = false;  // no way to tell: plain writes from here on, the ring untouched
            return true;
        }
        if (sent_ - static_cast<std::uint64_t>(unread) >= offset) return true;
        if (stopSignalCount() != 0 && since(start) >= signalGrace) break;
        if (since(start) >= settings_.timeout) break;
        poll(nullptr, 0, 1);
    }
    Stop none = Stop::none;
    stop_.compare_exchange_strong(none, stopSignalCount() != 0 ? Stop::signalled : Stop::stalled);
    failed_.store(true);
    return false;
}

bool VideoRecorder::put() {
    if (splicing_ && !awaitRead(ring_[nextSent_].end)) return false;
    if (!splicing_) {
        if (!send(pipe_, canvas_.data(), canvas_.size())) return false;
    } else {
        Sent& copy = ring_[nextSent_];
        nextSent_ = (nextSent_ + 1) % ring_.size();
        refresh(copy);
        if (!send(pipe_, copy.data, canvas_.size())) return false;
        copy.end = sent_;
    }
    ++frames_;
    return true;
}

// Hands a copy of the frame to the writer thread, waiting while the encoder is behind.
bool VideoRecorder::frame(const pc::Frame& frame) {
    if (failed_.load() || pipe_ < 0) return false;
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
    // A frame flagged unchanged shows what the one before it showed: its lines are not copied.
    copy.unchanged = frame.unchanged && handedOver_;
    if (!copy.unchanged) copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    copy.rgb = frame.rgb;
    handedOver_ = true;
    queue_.push_back(std::move(copy));
    changed_.notify_all();
    return true;
}

// The frame as the encoder takes it, into canvas_ (writer thread). The canvas keeps the picture
// before it: only the line pairs whose source lines differ from it are converted again.
void VideoRecorder::convert(pc::Frame& frame) {
    const int w = settings_.width, h = settings_.height;
    // Flagged unchanged: the same picture as the frame before it, which the canvas holds.
    if (frame.unchanged && haveShown_) return;
    const bool comparable = haveShown_ && frame.width == shownWidth_ && frame.height == shownHeight_ &&
                            frame.rgb == shownRgb_ && shown_.size() == frame.pixels.size();
    const std::size_t sourceWidth = static_cast<std::size_t>(frame.width);
    lineChanged_.resize(static_cast<std::size_t>(frame.height));
    bool anyChanged = false;
    for (std::size_t sy = 0; sy < lineChanged_.size(); ++sy) {
        const std::size_t at = sy * sourceWidth;
        lineChanged_[sy] = !comparable || std::memcmp(frame.pixels.data() + at, shown_.data() + at, sourceWidth) != 0;
        anyChanged = anyChanged || lineChanged_[sy];
    }
    if (!anyChanged) return;
    ++version_;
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
    const int half = w / 2;
    std::uint8_t* __restrict stretched = indices_.data() + w;
    const int* __restrict columns = columnMap_.data();
    const bool doubled = frame.width * 2 == w, same = frame.width == w;
    // A source line stretched into index pairs and its output line's lumas. A width that is
    // neither the source's nor twice it is stretched through whole indices first.
    const auto line = [&](int sy, std::uint8_t* __restrict pairs, std::uint8_t* __restrict yRow) {
        const std::uint8_t* __restrict src = frame.pixels.data() + static_cast<std::size_t>(sy) * sourceWidth;
        if (same) {
            for (int x = 0; x < half; ++x) pairs[x] = static_cast<std::uint8_t>((src[2 * x] & 15) | (src[2 * x + 1] & 15) << 4);
        } else if (doubled) {
            for (int x = 0; x < half; ++x) pairs[x] = static_cast<std::uint8_t>((src[x] & 15) * 0x11);
        } else {
            for (int x = 0; x < w; ++x) stretched[x] = src[columns[x]] & 15;
            for (int x = 0; x < half; ++x) pairs[x] = static_cast<std::uint8_t>(stretched[2 * x] | stretched[2 * x + 1] << 4);
        }
        for (int x = 0; x < half; ++x) std::memcpy(yRow + 2 * x, lumaPair[pairs[x]], 2);
    };
    // Output line pairs, each with its chroma line. A source line that ends one pair and begins
    // the next is stretched once (the pairs of the last line of a pair are kept in `held`).
    std::uint8_t* __restrict held = indices_.data();
    std::uint8_t* __restrict other = held + half;
    int heldSource = -1;
    const auto sourceOf = [&](int y) { return static_cast<int>(static_cast<long>(y) * frame.height / h); };
    for (int y = 0; y < h; y += 2) {
        const int top = sourceOf(y), bottom = y + 1 < h ? sourceOf(y + 1) : top;
        if (!lineChanged_[static_cast<std::size_t>(top)] && !lineChanged_[static_cast<std::size_t>(bottom)]) {
            heldSource = -1;
            continue;
        }
        pairVersion_[static_cast<std::size_t>(y / 2)] = version_;
        std::uint8_t* __restrict yRow = yPlane + static_cast<std::size_t>(y) * w;
        std::uint8_t* __restrict above = held;
        if (top == heldSource) {
            std::memcpy(yRow, yRow - w, static_cast<std::size_t>(w));
        } else {
            line(top, above, yRow);
        }
        if (y + 1 >= h) break;  // an odd last line has no chroma line of its own
        std::uint8_t* __restrict below = above;
        if (bottom == top) {
            std::memcpy(yRow + w, yRow, static_cast<std::size_t>(w));
        } else {
            below = other;
            line(bottom, below, yRow + w);
            other = held;
            held = below;
        }
        heldSource = bottom;
        std::uint8_t* __restrict cb = cbPlane + static_cast<std::size_t>(y / 2) * half;
        std::uint8_t* __restrict cr = crPlane + static_cast<std::size_t>(y / 2) * half;
        for (int x = 0; x < half; ++x) {
            // The sums are positive (each entry lies between 4 x 16 and 4 x 240), so the shift
            // rounds as the division would.
            cb[x] = static_cast<std::uint8_t>((bluePair[above[x]] + bluePair[below[x]] + 8) >> 4);
            cr[x] = static_cast<std::uint8_t>((redPair[above[x]] + redPair[below[x]] + 8) >> 4);
        }
    }
    // What the canvas now shows (the frame takes the old lines back to the free frames).
    shown_.swap(frame.pixels);
    shownWidth_ = frame.width;
    shownHeight_ = frame.height;
    shownRgb_ = frame.rgb;
    haveShown_ = true;
}

bool VideoRecorder::finish(std::string& error) {
    const auto start = Clock::now();
    const unsigned signals = stopSignalCount();  // one more while finishing cuts it short
    stopWriter();
    for (int* fd : {&pipe_, &soundPipe_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    // An encoder that stalled, or held the run up at a signal, is stopped; one that took its
    // stream to the end is waited for while its file grows.
    const Stop stopped = stop_.load();
    std::string problem;
    bool ok = true;
    if (stopped == Stop::stalled || stopped == Stop::signalled) {
        for (const pid_t pid : {encoder_, soundEncoder_})
            if (pid > 0) problem = std::string("was ") + terminate(pid);
        ok = false;
    } else {
        std::vector<Running> encoders{{encoder_, settings_.withSound ? picture_.path() : video_.path()}};
        if (soundEncoder_ > 0) encoders.push_back({soundEncoder_, sound_.path()});
        ok = await(encoders, settings_.timeout, signals, problem);
    }
    encoder_ = soundEncoder_ = -1;
    encoderSeconds_ += since(start);
    // A failed video leaves nothing behind: neither its side files nor a part of the picture,
    // and whatever had the file's name before is as it was.
    const auto fail = [&](const std::string& what) {
        error = settings_.path + ": " + what + "; no video was made";
        picture_.discard();
        sound_.discard();
        video_.discard();
        return false;
    };
    if (stopped != Stop::none) return fail(failure() + (problem.empty() ? "" : " (it " + problem + ")"));
    if (!ok) return fail("the encoder " + problem);
    if (settings_.withSound) {
        const auto joinStart = Clock::now();
        const bool joined = runBounded(shellQuoted(settings_.encoder) + " -hide_banner -loglevel error -nostdin -y -i " +
                                           shellQuoted(picture_.path()) + " -i " + shellQuoted(sound_.path()) +
                                           " -map 0:v -map 1:a -c copy -shortest " + shellQuoted(video_.path()),
                                       video_.path(), settings_.timeout, problem);
        encoderSeconds_ += since(joinStart);
        if (!joined) return fail("joining the picture and the sound failed (the encoder " + problem + ")");
        picture_.discard();
        sound_.discard();
    }
    return video_.commit(error);
}

}  // namespace vd::host
