// Tracking (action 0) of the snap stitcher per preview frame, timed through the facade and as the
// same OpenCV primitives chained by hand on the same frames.
//
// Usage: snap_track_bench <sweep folder> <results file>
//
// Renders the sweep into the folder first: 1920 x 1080 NV21 landscape buffers of a phone held upright
// (orientation 90), panning along the built-in shelf at a quarter frame width per second with a
// typical hand tremor, noise and exposure drift. It is tracked in passes: reset, snap frame 0, track
// every later frame. A white-box tracker run with the same random seed first records which chain
// frame each preview is tracked against, so the hand-made chain aligns exactly the same pairs:
// NV21 to BGR, scale to 360 columns, quarter turn, scale to 180 columns, grey, corners, pyramidal
// optical flow, least-median homography, determinant. Times are wall-clock per call; the figures
// also go to the results file for the Java harness. Each call is timed twice: wall-clock, and as the
// CPU time of the whole process (OpenCV's worker threads included), which other work on a shared
// machine disturbs much less.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "core/random.h"
#include "facade/images_stitch.h"
#include "pano/testing/call_timings.h"
#include "sim/frame_format.h"
#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"
#include "sim/sweep_io.h"
#include "snap/result_sign.h"
#include "tracker/tracker.h"

namespace {

constexpr int kPasses = 4;

struct Figures {
    double median = 0, p95 = 0, p99 = 0, mean = 0;
    size_t count = 0;
};

Figures figuresOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.count = ms.size();
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(std::ceil(q * ms.size())) - 1)]; };
    f.median = ms[ms.size() / 2];
    f.p95 = at(0.95);
    f.p99 = at(0.99);
    for (double v : ms) f.mean += v / ms.size();
    return f;
}

using Timings = pano::testing::CallTimings;

struct Frames {
    std::vector<sim::FrameBuffer> buffers;
    int uprightWidth = 0, uprightHeight = 0;

    SNP::_INPUTDATA input(int index, int action) const {
        SNP::_INPUTDATA in;
        in.bufferWidth = uprightWidth;
        in.bufferHeight = uprightHeight;
        in.orientation = 90;
        in.imgbuffer = const_cast<uint8_t*>(buffers[index].data.data());
        in.bufferFormat = 2;
        in.isUnitImage = action;
        in.curIndexFrame = index;
        in.curTime = std::to_string(index);
        return in;
    }
};

// The facade's conversion: NV21 to BGR, scaled to 360 columns, turned a quarter clockwise.
cv::Mat convert(const Frames& frames, int index) {
    const sim::FrameBuffer& b = frames.buffers[index];
    const cv::Mat nv21(b.height + b.height / 2, b.width, CV_8UC1, const_cast<uint8_t*>(b.data.data()));
    cv::Mat bgr;
    cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
    const float scale = static_cast<float>(360.0 / frames.uprightWidth);
    cv::resize(bgr, bgr, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    cv::rotate(bgr, bgr, cv::ROTATE_90_CLOCKWISE);
    return bgr;
}

// The working grey image and its corners, as a tracking frame makes them.
struct Working {
    cv::Mat grey;
    std::vector<cv::Point2f> corners;
};

Working working(const cv::Mat& bgr) {
    Working w;
    cv::Mat small;
    const float scale = static_cast<float>(180.0 / bgr.cols);
    cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_LINEAR_EXACT);
    cv::cvtColor(small, w.grey, cv::COLOR_BGR2GRAY);
    cv::goodFeaturesToTrack(w.grey, w.corners, 350, 0.05, 3.0, cv::noArray(), 3, false, 0.04);
    return w;
}

// Optical flow into the reference, least-median homography, determinant.
double align(const Working& current, const cv::Mat& referenceGrey) {
    std::vector<cv::Point2f> next;
    std::vector<uchar> status;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(current.grey, referenceGrey, current.corners, next, status, error, cv::Size(10, 10), 3,
                             cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
    std::vector<cv::Point2f> ref, own;
    for (size_t i = 0; i < status.size(); ++i) {
        if (!status[i]) continue;
        ref.push_back(next[i]);
        own.push_back(current.corners[i]);
    }
    if (ref.size() < 4) return 0;
    const cv::Mat h = cv::findHomography(ref, own, cv::LMEDS, 3.0, cv::noArray(), 2000, 0.9999);
    return h.empty() ? 0 : cv::determinant(h);
}

void writeBenchmarkSweep(const std::string& folder) {
    sim::SweepSettings settings;
    settings.bufferSize = {1920, 1080};
    settings.format = sim::FrameFormat::NV21;
    settings.orientation = 90;
    settings.path.fps = 30;
    settings.path.speed = 0.25;
    settings.path.shake = 1;
    settings.path.maxFrames = 60;
    settings.render.noise = 2;
    settings.render.exposureDrift = 0.05;
    settings.seed = 3;
    const auto scene = std::make_shared<sim::Scene>(sim::renderShelfScene({}));
    sim::WriteOptions options;
    options.writeScene = false;
    sim::writeSweep(sim::FrameRenderer(sim::makeSweep(settings, scene)), folder, options);
}

void printFigures(const char* name, const Figures& f) {
    std::printf("%-34s %8.2f %8.2f %8.2f %8.2f %7zu\n", name, f.median, f.p95, f.p99, f.mean, f.count);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: snap_track_bench <sweep folder> <results file>\n");
        return 2;
    }
    writeBenchmarkSweep(argv[1]);
    const sim::SweepFile sweep = sim::readSweep(argv[1]);
    if (sweep.settings.format != sim::FrameFormat::NV21 || sweep.settings.orientation != 90)
        throw std::runtime_error("the benchmark needs an NV21 sweep at orientation 90");
    Frames frames;
    const cv::Size upright = sim::uprightSize(sweep.settings.bufferSize, 90);
    frames.uprightWidth = upright.width;
    frames.uprightHeight = upright.height;
    for (size_t i = 0; i < sweep.files.size(); ++i) frames.buffers.push_back(sweep.loadFrame(int(i)));
    const int n = int(frames.buffers.size());
    std::printf("snap track: %d frames of %d x %d NV21 (upright %d x %d), %d passes\n", n,
                sweep.settings.bufferSize.width, sweep.settings.bufferSize.height, upright.width, upright.height,
                kPasses);

    // Which chain frame each preview is tracked against, from a white-box tracker with the seed the
    // timed passes use.
    std::vector<std::vector<int>> referenceOf(kPasses, std::vector<int>(n, 0));
    std::map<int, Working> workingOf;
    for (int pass = 0; pass < kPasses; ++pass) {
        SNP::Tracker tracker;
        tracker.snap(convert(frames, 0), 0, "", true);
        SNP::random::seed(100 + pass);
        for (int i = 1; i < n; ++i) {
            referenceOf[pass][i] = tracker.getCurrentFrames().back()->getFrameIndex();
            tracker.track(convert(frames, i), i, "");
        }
    }
    for (int i = 0; i < n; ++i) workingOf.emplace(i, working(convert(frames, i)));

    SNP::ImagesStitch& facade = SNP::ImagesStitch::getInstance();
    Timings facadeTimes, chainTimes;
    int failures = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        SNP::_OUTPUTDATA out;
        facade.ImagesStitchInterface(frames.input(0, SNP::ACTION_RESET), out);
        if (facade.ImagesStitchInterface(frames.input(0, SNP::ACTION_SNAP), out) != SNP::RESULT_OK)
            throw std::runtime_error("the first snap failed");
        SNP::random::seed(100 + pass);
        for (int i = 1; i < n; ++i) {
            const SNP::_INPUTDATA in = frames.input(i, SNP::ACTION_TRACK);
            facadeTimes.time([&] { failures += facade.ImagesStitchInterface(in, out) != SNP::RESULT_OK; });
        }
        for (int i = 1; i < n; ++i) {
            chainTimes.time([&] { align(working(convert(frames, i)), workingOf.at(referenceOf[pass][i]).grey); });
        }
    }

    const Figures f = figuresOf(facadeTimes.wall), c = figuresOf(chainTimes.wall);
    const Figures fc = figuresOf(facadeTimes.cpu), cc = figuresOf(chainTimes.cpu);
    std::printf("\n%-34s %8s %8s %8s %8s %7s\n", "milliseconds per frame", "median", "p95", "p99", "mean", "calls");
    printFigures("facade, wall", f);
    printFigures("bare OpenCV chain, wall", c);
    printFigures("facade, process CPU", fc);
    printFigures("bare OpenCV chain, process CPU", cc);
    std::printf(
        "facade / chain: wall median %.2f, p95 %.2f; CPU median %.2f, p95 %.2f; tracking failures %d of %zu\n"
        "goal: median <= 8, p95 <= 15, median <= 1.25 x chain (OpenCV threads: %d)\n",
        f.median / c.median, f.p95 / c.p95, fc.median / cc.median, fc.p95 / cc.p95, failures, facadeTimes.wall.size(),
        cv::getNumThreads());

    std::ofstream results(argv[2]);
    results << "uprightWidth " << upright.width << "\nuprightHeight " << upright.height << "\n"
            << "facadeMedian " << f.median << "\nfacadeP95 " << f.p95 << "\nchainMedian " << c.median << "\nchainP95 "
            << c.p95 << "\nfacadeCpuMedian " << fc.median << "\nfacadeCpuP95 " << fc.p95 << "\nchainCpuMedian "
            << cc.median << "\nchainCpuP95 " << cc.p95 << "\nfacadeCpuMean " << fc.mean << "\nchainCpuMean " << cc.mean
            << "\n";
    return 0;
}
