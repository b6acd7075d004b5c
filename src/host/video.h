// Video capture through ffmpeg: every frame of the run, stretched to the 4:3 picture, piped as
// raw 4:2:0 YCbCr at the emulated frame rate to one encoder process; the sound, piped as 16-bit
// samples to a second one that encodes it meanwhile. When the run ends the two are joined into
// the file (a copying pass). Everything the encoders write has a temporary name beside the file
// (the video itself keeps its extension, which picks the container) and only the whole video
// takes the file's name. Every wait on an encoder is bounded: one that takes nothing, or does
// not finish, for `timeout` seconds (VELDRIME_ENCODER_TIMEOUT, default 30) is stopped, and so is
// one that holds the run up when a signal comes.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "host/frame_image.h"
#include "host/output_file.h"
#include "pc/ega.h"

namespace vd::host {

// VELDRIME_ENCODER_TIMEOUT in seconds, else 30.
double encoderTimeout();

struct VideoSettings {
    std::string path;               // the file to make; its extension picks the container
    std::string encoder = "ffmpeg";  // the encoder command (a stand-in in tests)
    int width = 640;                // the picture every frame is stretched to
    int height = 480;
    std::uint32_t framesPerSecond = 60;
    bool withSound = true;          // samples given to sound() are encoded and joined at the end
    int soundRate = 48'000;         // their rate (mono)
    double timeout = encoderTimeout();  // seconds an encoder may take nothing or not finish
};

// Why the encoder cannot make a file of this name (its extension picks a container that takes
// H.264 picture and AAC sound: mkv, mp4, m4v, mov, ts, flv, 3gp); empty when it can.
std::string videoContainerProblem(const std::string& path);

// The picture size of a video of this adapter: its widest mode in 4:3.
void videoSize(bool vga, int& width, int& height);

// Whether the encoder command runs at all (`ENCODER -version`); false with `error` saying what
// to install.
bool checkEncoder(const std::string& encoder, std::string& error);

// A shell word: the text in single quotes.
std::string shellQuoted(const std::string& text);

class VideoRecorder {
public:
    // Starts the encoder; null with `error` when it cannot be started.
    static std::unique_ptr<VideoRecorder> open(const VideoSettings& settings, std::string& error);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // The sound's side file (encoded as the run goes, joined at the end).
    std::string soundPath() const;
    // The next samples of the sound; false (and the recorder failed) when its encoder has
    // stopped taking them.
    bool sound(const std::int16_t* samples, std::size_t count);
    // The frame of retrace frame.number (numbers increasing); false (and the recorder failed)
    // when the encoder has stopped taking frames.
    bool frame(const pc::Frame& frame);
    // Closes the picture stream, joins the sound, gives the video its name; false with `error`
    // when the encoder failed, stalled or was stopped by a signal (nothing is then left).
    bool finish(std::string& error);
    // Why the encoder stopped taking frames and sound, once it has.
    std::string failure() const;

    std::uint64_t frames() const { return frames_.load(); }
    // Wall time the run spent waiting for the encoders (and the conversion that feeds them) to
    // take frames and sound, and for the join: their share of the run.
    double encoderSeconds() const { return encoderSeconds_; }

private:
    enum class Stop : int { none, quit, stalled, signalled };
    VideoRecorder() = default;
    void convert(pc::Frame& frame);
    bool put();
    struct Sent;
    void startSplicing();
    void refresh(Sent& copy);
    bool awaitRead(std::uint64_t offset);
    bool send(int fd, const void* data, std::size_t size);
    void startWriter();
    void stopWriter();
    VideoSettings settings_;
    OutputFile video_;    // the file being made, under its temporary name
    OutputFile picture_;  // the picture alone and the sound alone, before the join
    OutputFile sound_;
    pid_t encoder_ = -1, soundEncoder_ = -1;
    int pipe_ = -1, soundPipe_ = -1;  // their standard inputs
    std::atomic<Stop> stop_{Stop::none};
    std::vector<std::uint8_t> indices_;  // two lines of the picture as index pairs, one as indices
    std::vector<std::uint8_t> canvas_;   // and as the encoder takes it
    std::vector<int> columnMap_;
    int mapWidth_ = 0;
    // The frame the canvas shows (writer thread), to convert only the lines that differ from it.
    std::vector<std::uint8_t> shown_;
    int shownWidth_ = 0, shownHeight_ = 0;
    std::array<std::uint32_t, 16> shownRgb_{};
    bool haveShown_ = false;
    std::vector<std::uint8_t> lineChanged_;  // of the source lines
    bool handedOver_ = false;  // a frame has been handed to the writer (the run's thread)
    // The copies of the canvas whose pages the pipe passes to the encoder (writer thread).
    std::vector<std::uint64_t> pairVersion_;  // the conversion that last wrote each line pair
    std::uint64_t version_ = 0;               // conversions that changed the canvas
    struct Sent {
        std::uint8_t* data;
        std::uint64_t version = 0;  // of the canvas it holds
        std::uint64_t end = 0;      // where its last sending ended in the stream
    };
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> ringMemory_;
    std::vector<Sent> ring_;
    std::size_t nextSent_ = 0;
    bool splicing_ = false;
    std::uint64_t sent_ = 0;  // bytes of pictures in the pipe so far
    std::atomic<std::uint64_t> frames_{0};  // written to the encoder
    double encoderSeconds_ = 0;
    std::atomic<bool> failed_{false};

    // Frames are converted and go down the pipe on a thread of their own, so that the run goes
    // on meanwhile.
    static constexpr int queuedFrames = 8;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<pc::Frame> queue_;
    std::vector<pc::Frame> free_;
    bool closing_ = false;
};

}  // namespace vd::host
