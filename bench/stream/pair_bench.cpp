// Pair processing (Stitcher::processFramePair) as the stitch thread runs it, on chains of keyframes cut from
// the real shelf strips of the data folder (shelves/m1-m4, scaled to 1280 rows: displayed 720 x 1280 keyframes
// a third of a frame apart) and from the built-in rendered shelf at its own resolution. SIFT and brute-force
// matching at the feature sizes 640 x 480 and 720 x 1280. Each keyframe's features are computed once, when it
// is the newer frame of its pair; the first pair of a chain (which computes both) is left out, so each figure
// is one steady-state pair: pre-processing (its two JPEG files), extraction, matching and the transform. Beside
// them the transform estimation alone on 1000 matches. Wall-clock and the CPU time of the whole process
// (OpenCV's worker threads included).
//
// Usage: stream_pair_bench
#include <android/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/testing/call_timings.h"
#include "pano/testing/temp_dir.h"
#include "sim/scene.h"
#include "stitch/pair_transform.h"
#include "stitch/stitcher.h"

namespace {

using Timings = pano::testing::CallTimings;

const cv::Size kDisplayed(720, 1280);
constexpr int kStep = 240;  // a third of the keyframe's width between keyframes

void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

double quantile(std::vector<double> ms, double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<size_t>(std::ceil(q * ms.size())) - 1)];
}

void report(const std::string& label, const Timings& t, double goalMs) {
    std::printf("%-44s %3zu pairs  wall median %6.1f ms  p95 %6.1f ms   cpu median %6.1f ms   goal <= %.0f ms\n",
                label.c_str(), t.wall.size(), quantile(t.wall, 0.5), quantile(t.wall, 0.95), quantile(t.cpu, 0.5),
                goalMs);
}

// A strip of shelf scaled to the keyframes' height, cut into displayed keyframes kStep apart.
std::vector<cv::Mat> keyframeImages(const cv::Mat& strip) {
    cv::Mat scaled = strip;
    if (strip.rows != kDisplayed.height) {
        cv::resize(strip, scaled, cv::Size(), double(kDisplayed.height) / strip.rows,
                   double(kDisplayed.height) / strip.rows, cv::INTER_CUBIC);
    }
    std::vector<cv::Mat> images;
    for (int x = 0; x + kDisplayed.width <= scaled.cols; x += kStep) {
        images.push_back(scaled(cv::Rect(x, 0, kDisplayed.width, kDisplayed.height)).clone());
    }
    return images;
}

// Runs the chain's pairs in order, as the stitch thread would, timing every pair after the first.
void timeChain(stitchsdk::Stitcher& engine, const std::vector<cv::Mat>& images, const std::string& dir,
               Timings& timings, int& rejected) {
    std::vector<stitchsdk::Frame> frames(images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        stitchsdk::Frame& f = frames[k];
        f.image = images[k];
        f.width = images[k].cols;
        f.height = images[k].rows;
        f.index = int(k);
        f.local_path = dir + "/keyframe_" + std::to_string(k) + ".jpg";
        f.compressed_path = dir + "/keyframe_" + std::to_string(k) + "_compressed_.jpg";
    }
    for (size_t k = 1; k < frames.size(); ++k) {
        stitchsdk::FramePair pair(&frames[k], &frames[k - 1]);
        int result = 0;
        const pano::testing::CallTime t = pano::testing::timeCall([&] { result = engine.processFramePair(pair); });
        if (result != 0) ++rejected;
        if (k > 1) timings.add(t);
    }
}

std::string config(cv::Size feature) {
    return "{\"feature_width\": " + std::to_string(feature.width) +
           ", \"feature_height\": " + std::to_string(feature.height) +
           ", \"max_num_keyframes\": 100, \"max_pano_width\": 8000, \"max_pano_height\": 4000, \"key_frame_sep\": "
           "300, \"thresh_score\": 0.6, \"feature_detector_type\": \"SIFT\", \"feature_matcher_type\": \"BF\", "
           "\"refine_homography\": 0}";
}

void benchEstimator() {
    cv::RNG rng(5);
    const cv::Matx33d truth(1.02, 0.01, -230, -0.005, 1.01, 12, 1e-5, 2e-6, 1);
    std::vector<cv::Point2f> src, dst;
    for (int i = 0; i < 1000; ++i) {
        const cv::Point2f p(rng.uniform(0.f, 720.f), rng.uniform(0.f, 1280.f));
        const cv::Vec3d q = truth * cv::Vec3d(p.x, p.y, 1);
        src.push_back(p);
        dst.emplace_back(float(q[0] / q[2]) + rng.gaussian(0.7), float(q[1] / q[2]) + rng.gaussian(0.7));
        if (i % 5 == 0) dst.back() = {rng.uniform(0.f, 720.f), rng.uniform(0.f, 1280.f)};
    }
    Timings timings;
    cv::Mat H, mask;
    for (int i = 0; i < 40; ++i) timings.time([&] { stitchsdk::estimatePairTransform(src, dst, H, mask); });
    std::printf("%-44s %3zu calls  wall median %6.1f ms  p95 %6.1f ms   cpu median %6.1f ms   goal <= 15 ms\n",
                "transform estimation, 1000 matches (20% wrong)", timings.wall.size(), quantile(timings.wall, 0.5),
                quantile(timings.wall, 0.95), quantile(timings.cpu, 0.5));
}

}  // namespace

int main() {
    __android_log_set_minimum_priority(ANDROID_LOG_WARN);
    std::vector<std::pair<std::string, std::vector<cv::Mat>>> sources;
    std::vector<cv::Mat> real;
    for (const char* name : {"m1.png", "m2.png", "m3.png", "m4.png"}) {
        const cv::Mat strip = cv::imread(std::string(PANO_DATA_DIR) + "/shelves/" + name, cv::IMREAD_COLOR);
        if (strip.empty()) continue;
        for (const cv::Mat& image : keyframeImages(strip)) real.push_back(image);
        real.push_back(cv::Mat());  // the end of a chain
    }
    if (real.empty()) {
        std::printf("real shelf strips not found under %s/shelves: only the rendered shelf is timed\n", PANO_DATA_DIR);
    } else {
        sources.emplace_back("real shelves m1-m4", real);
    }
    const cv::Mat rendered = sim::renderShelfScene({5, 4000, 1280, 2}).image;
    std::vector<cv::Mat> renderedChain = keyframeImages(rendered);
    sources.emplace_back("rendered shelf", renderedChain);

    const pano::testing::TempDir dir("stream-pair-bench");
    std::printf(
        "processFramePair per steady-state pair, displayed keyframes 720 x 1280, SIFT + BF, OpenCV threads %d\n",
        cv::getNumThreads());
    const struct {
        cv::Size feature;
        double goalMs;
    } sizes[] = {{{640, 480}, 150}, {{720, 1280}, 350}};
    for (const auto& size : sizes) {
        const std::string text = config(size.feature);
        stitchsdk::Stitcher engine(text.data(), text.size(), dir.path().c_str(), onReset, onResult, onError);
        for (const auto& [name, images] : sources) {
            Timings timings;
            int rejected = 0;
            // Chains end at an empty image.
            std::vector<cv::Mat> chain;
            for (const cv::Mat& image : images) {
                if (!image.empty()) {
                    chain.push_back(image);
                    continue;
                }
                timeChain(engine, chain, dir.path(), timings, rejected);
                chain.clear();
            }
            if (!chain.empty()) timeChain(engine, chain, dir.path(), timings, rejected);
            char label[96];
            std::snprintf(label, sizeof label, "%s, feature size %d x %d", name.c_str(), size.feature.width,
                          size.feature.height);
            report(label, timings, size.goalMs);
            if (rejected > 0) std::printf("  (%d pairs rejected)\n", rejected);
        }
    }
    benchEstimator();
    return 0;
}
