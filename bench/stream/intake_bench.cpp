// Frame intake (Stitcher::processFrame) per 1280 x 720 NV21 frame at orientation 90, on a simulated
// sweep along the built-in shelf at half a frame width per second with a typical hand tremor and noise.
// Ordinary frames, keyframes and detector frames (every tenth, the generated test detector: its timing is
// plumbing only) are reported apart, and beside them the OpenCV calls intake makes, timed alone on the
// same frames. Each call is timed as wall-clock and as the CPU time of the whole process (OpenCV's worker
// threads included), which other work on a shared machine disturbs much less. Each figure is given twice:
// with the engine idle (never started: no stitch thread) and with the engine started, its stitch thread
// matching keyframes (SIFT) on the same two cores while the frames arrive at 30 per second. Info log lines
// are filtered out (priority warning and above), so the figures hold no terminal output.
//
// Usage: stream_intake_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <android/log.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "models/unit_detector.h"
#include "pano/testing/call_timings.h"
#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"
#include "stitch/stitcher.h"

namespace {

constexpr int kFrames = 90;
constexpr int kPasses = 3;

using Timings = pano::testing::CallTimings;

double quantile(std::vector<double> ms, double q) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(std::ceil(q * ms.size())) - 1)];
}

void report(const char* label, const Timings& t) {
    if (t.wall.empty()) {
        std::printf("%-34s (none)\n", label);
        return;
    }
    std::printf("%-34s %4zu calls  wall median %6.2f ms  p95 %6.2f ms   cpu median %6.2f ms  p95 %6.2f ms\n", label,
                t.wall.size(), quantile(t.wall, 0.5), quantile(t.wall, 0.95), quantile(t.cpu, 0.5),
                quantile(t.cpu, 0.95));
}

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

const char kConfig[] = R"({"feature_width": 640, "feature_height": 480, "max_num_keyframes": 1000,
    "max_pano_width": 4000, "max_pano_height": 2000, "key_frame_sep": 300, "thresh_score": 0.5,
    "feature_detector_type": "SIFT", "feature_matcher_type": "BF", "refine_homography": 0})";

FrameDataInput inputOf(sim::FrameBuffer& buffer, int64_t timestamp) {
    FrameDataInput input{};
    input.frameBuffer = buffer.data.data();
    input.bufferFormat = 0;
    input.frameWidth = buffer.width;
    input.frameHeight = buffer.height;
    input.orientation = 90;
    input.frameTimestamp = timestamp;
    return input;
}

// The OpenCV calls of one intake frame, chained by hand: NV21 to BGR, flow image (resize to four times the
// flow image's width, average over 4 columns, grey, turn),
// ORB keypoints, Lucas-Kanade from the previous flow image.
struct OpenCvChain {
    cv::Mat previous;
    std::vector<cv::KeyPoint> previousKeypoints;
    cv::Ptr<cv::ORB> orb = cv::ORB::create(256, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);

    void run(const sim::FrameBuffer& buffer) {
        const cv::Mat nv21(buffer.height * 3 / 2, buffer.width, CV_8UC1, const_cast<uint8_t*>(buffer.data.data()));
        cv::Mat bgr, multiple, small, flow;
        cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
        cv::resize(bgr, multiple, cv::Size(540, 240), 0, 0, cv::INTER_LINEAR);
        cv::resize(multiple, small, cv::Size(135, 240), 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, small, cv::COLOR_BGR2GRAY);
        cv::rotate(small, flow, cv::ROTATE_90_CLOCKWISE);
        std::vector<cv::KeyPoint> keypoints;
        orb->detect(flow, keypoints);
        if (!previousKeypoints.empty()) {
            std::vector<cv::Point2f> from, to;
            cv::KeyPoint::convert(previousKeypoints, from);
            std::vector<uchar> status;
            std::vector<float> error;
            cv::calcOpticalFlowPyrLK(previous, flow, from, to, status, error, cv::Size(25, 25), 2,
                                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0,
                                     1e-4);
        }
        previous = flow;
        previousKeypoints = keypoints;
    }
};

}  // namespace

int main() {
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    sim::SweepSettings settings;
    settings.bufferSize = {1280, 720};
    settings.orientation = 90;
    settings.path.shake = 1;
    settings.path.maxFrames = kFrames;
    settings.render.noise = 2;
    auto scene = std::make_shared<const sim::Scene>(sim::renderShelfScene({3, 3000, 1200, 2}));
    const sim::FrameRenderer renderer(sim::makeSweep(settings, scene));
    std::vector<sim::FrameBuffer> buffers;
    for (int i = 0; i < renderer.frameCount(); ++i) buffers.push_back(renderer.render(i));

    std::unique_ptr<cvml::UnitDetector> detector;
    const std::string detectorPath = std::string(STREAM_TEST_MODELS) + "/best_int8.onnx";
    if (std::ifstream(detectorPath).good()) {
        detector = std::make_unique<cvml::UnitDetector>(detectorPath.c_str());
    } else {
        std::printf("test detector not generated (configure with PANO_BUILD_TESTS=ON): detector frames run none\n");
    }

    char outputDir[] = "/tmp/stream_intake_bench_XXXXXX";
    if (mkdtemp(outputDir) == nullptr) return 1;
    // Idle: an engine never started, so no stitch thread works beside intake (keyframes are not stored).
    // While pairs run: a started engine, whose stitch thread matches each keyframe with the one before it
    // as the frames arrive at the sweep's 30 frames per second.
    struct Mode {
        const char* name;
        bool started;
        Timings ordinary, keyframes, detectorFrames;
    } modes[] = {{"idle", false, {}, {}, {}}, {"while pairs run", true, {}, {}, {}}};
    Timings chain;
    FrameDataOutput output{};
    int keyframeCount = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (Mode& mode : modes) {
            stitchsdk::Stitcher engine(kConfig, sizeof(kConfig) - 1, outputDir, onReset, onResult, onError);
            if (mode.started) engine.start(0.f);
            const auto begin = std::chrono::steady_clock::now();
            for (size_t i = 0; i < buffers.size(); ++i) {
                const int64_t timestamp = renderer.sweep().truth.frames[i].timestampMs;
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(timestamp));
                FrameDataInput input = inputOf(buffers[i], timestamp);
                const pano::testing::CallTime t =
                    pano::testing::timeCall([&] { engine.processFrame(&input, &output); });
                (i % 10 == 0 ? mode.detectorFrames : output.isKeyframe ? mode.keyframes : mode.ordinary).add(t);
                keyframeCount += mode.started && output.isKeyframe;
            }
            if (mode.started) engine.reset();
        }
        OpenCvChain opencv;
        for (const sim::FrameBuffer& buffer : buffers) chain.time([&] { opencv.run(buffer); });
    }
    FrameOutput_Free(&output);
    std::printf("processFrame, 1280 x 720 NV21 at orientation 90, %d frames at 30 fps x %d passes, OpenCV threads %d\n",
                kFrames, kPasses, cv::getNumThreads());
    std::printf("while pairs run: SIFT + BF at 640 x 480, %d keyframes per pass\n", keyframeCount / kPasses);
    for (const Mode& mode : modes) {
        std::printf("-- %s\n", mode.name);
        report("ordinary frames", mode.ordinary);
        report("keyframes (not detector frames)", mode.keyframes);
        report("detector frames (every tenth)", mode.detectorFrames);
    }
    report("its OpenCV calls alone", chain);
    std::string command = std::string("rm -rf ") + outputDir;
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
