// Peak resident memory of a whole streaming session, as a phone runs one: start, 1280 x 720 NV21 frames
// at orientation 90 (a phone held upright) arriving at 30 per second until the engine has kept the asked
// number of keyframes, then stop (the remaining pairs, the assembly and the panorama file). The engine
// runs the tools' configuration: SIFT features at 640 x 480, brute-force matching, key_frame_sep 300 ms.
// The sweep pans along a long built-in shelf at half a frame width per second (12 displayed pixels a
// frame) with a typical hand tremor and pixel noise.
//
// The frames are rendered in a child process and handed over a pipe one at a time, so that this process
// holds the engine, its libraries and one frame buffer, not the scene the simulator renders from. The
// figures: resident size before start; the peak while the frames arrive; the peak during stop; what
// stays resident after stop; each also as its increase over the size before start.
//
// Usage: stream_session_memory_bench [--keyframes N] [--unpaced]
//   --keyframes N  keyframes to collect before stop (default 200)
//   --unpaced      feed every frame as soon as it is rendered, not at 30 per second
#include <sys/wait.h>
#include <unistd.h>

#include <android/log.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "eval/process_memory.h"
#include "pano/testing/temp_dir.h"
#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"
#include "streamdrive/stream_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOrientation = 90;
const cv::Size kBuffer{1280, 720};
constexpr double kSpeed = 0.5;                   // frame widths per second
constexpr double kFramesPerKeyframeBound = 12;   // key_frame_sep 300 ms at 30 fps, with room
constexpr int kSceneHeight = 1200;

// What the child sends before each frame's bytes.
struct FrameHeader {
    int32_t index;
    int32_t width;
    int32_t height;
    int32_t bytes;
    int64_t timestampMs;
};

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// A straight sweep long enough for `keyframes` keyframes along a shelf just wide enough for it.
sim::Sweep longSweep(int keyframes) {
    sim::SweepSettings settings;
    settings.bufferSize = kBuffer;
    settings.orientation = kOrientation;
    settings.path.speed = kSpeed;
    settings.path.shake = 1.0;
    settings.render.noise = 2;
    const int frames = int(std::ceil(keyframes * kFramesPerKeyframeBound));
    settings.path.maxFrames = frames;
    // An upright frame is 720 x 1280 and its height spans the shelf's, less the margins.
    const double frameWidthOnScene = kSceneHeight * 0.94 * kBuffer.height / kBuffer.width;
    const int width = int(std::ceil((frames / settings.path.fps * kSpeed + 2) * frameWidthOnScene));
    const auto scene = std::make_shared<const sim::Scene>(sim::renderShelfScene({5, width, kSceneHeight, 2}));
    return sim::makeSweep(settings, scene);
}

// The child: renders every frame of the sweep into the pipe until the parent stops reading.
[[noreturn]] void renderFrames(int fd, int keyframes) {
    std::signal(SIGPIPE, SIG_IGN);
    const sim::FrameRenderer renderer(longSweep(keyframes));
    for (int i = 0; i < renderer.frameCount(); ++i) {
        const sim::FrameBuffer buffer = renderer.render(i);
        const FrameHeader header{i, buffer.width, buffer.height, int32_t(buffer.data.size()),
                                 renderer.sweep().truth.frames[size_t(i)].timestampMs};
        if (!writeAll(fd, &header, sizeof header) || !writeAll(fd, buffer.data.data(), buffer.data.size())) break;
    }
    close(fd);
    _exit(0);
}

struct Figures {
    double beforeStart = 0;
    double capturePeak = 0;
    double stopPeak = 0;
    double afterStop = 0;
};

void printFigure(const char* label, double megabytes, double base) {
    std::printf("%-36s %8.1f MB   (+%.1f MB over the size before start)\n", label, megabytes, megabytes - base);
}

}  // namespace

int main(int argc, char** argv) {
    int keyframes = 200;
    bool paced = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keyframes" && i + 1 < argc) {
            keyframes = std::atoi(argv[++i]);
        } else if (arg == "--unpaced") {
            paced = false;
        } else {
            std::fprintf(stderr, "usage: %s [--keyframes N] [--unpaced]\n", argv[0]);
            return 2;
        }
    }
    if (keyframes < 1) {
        std::fprintf(stderr, "--keyframes needs a number of at least 1\n");
        return 2;
    }

    // Before anything else, so that the child takes none of this process's memory or threads along.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(fds[0]);
        renderFrames(fds[1], keyframes);
    }
    close(fds[1]);

    __android_log_set_minimum_priority(ANDROID_LOG_FATAL);
    const pano::testing::TempDir folder("stream-session-memory");
    Figures figures;
    int frames = 0, kept = 0;
    double captureSeconds = 0, stopSeconds = 0;
    streamdrive::StreamResult result;
    std::vector<int> errors;
    {
        streamdrive::StreamDriver driver(streamdrive::defaultConfig(), folder.path());
        std::vector<uint8_t> bytes;
        figures.beforeStart = sim::eval::residentMegabytes();
        sim::eval::resetPeakMemory();
        driver.start();
        const Clock::time_point started = Clock::now();
        int64_t firstTimestamp = -1;
        FrameHeader header{};
        while (kept < keyframes && readAll(fds[0], &header, sizeof header)) {
            bytes.resize(size_t(header.bytes));
            if (!readAll(fds[0], bytes.data(), bytes.size())) break;
            if (firstTimestamp < 0) firstTimestamp = header.timestampMs;
            if (paced) std::this_thread::sleep_until(started + std::chrono::milliseconds(header.timestampMs - firstTimestamp));
            kept += driver.feed(bytes.data(), 0, {header.width, header.height}, kOrientation, header.timestampMs,
                                header.index);
            ++frames;
        }
        captureSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        close(fds[0]);
        figures.capturePeak = sim::eval::peakResidentMegabytes();
        sim::eval::resetPeakMemory();
        result = driver.stop();
        stopSeconds = driver.stopSeconds();
        figures.stopPeak = sim::eval::peakResidentMegabytes();
        figures.afterStop = sim::eval::residentMegabytes();
        errors = driver.errors();
    }
    int status = 0;
    waitpid(child, &status, 0);

    std::printf("streaming session: %d frames of %d x %d NV21 at orientation %d, %s, SIFT 640 x 480 + BF\n", frames,
                kBuffer.width, kBuffer.height, kOrientation, paced ? "30 per second" : "unpaced");
    std::printf("%d keyframes kept in %.1f s; stop took %.1f s; result: %s, %d images, panorama %d x %d\n", kept,
                captureSeconds, stopSeconds, result.delivered ? "delivered" : "none", result.numImages,
                result.panoSize.width, result.panoSize.height);
    if (!errors.empty()) {
        std::printf("errors reported:");
        for (int code : errors) std::printf(" %d", code);
        std::printf("\n");
    }
    std::printf("%-36s %8.1f MB\n", "resident before start", figures.beforeStart);
    printFigure("peak while the frames arrive", figures.capturePeak, figures.beforeStart);
    printFigure("peak during stop", figures.stopPeak, figures.beforeStart);
    printFigure("resident after stop", figures.afterStop, figures.beforeStart);
    return kept == keyframes && result.delivered ? 0 : 1;
}
