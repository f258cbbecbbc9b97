// The capture engine's ORB extractor against OpenCV's ORB on a real 240 x 320 shelf crop: time per
// image, and how evenly each spreads its points (the share of 30-pixel cells that hold a point).

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>

#include "orbextractor/orb_extractor.h"
#include "pano/testing/test_data.h"

namespace {

constexpr int kFeatures = 200;
constexpr int kCell = 30;

// Decoded once, on the first call, and shared by both benchmarks. A missing photo gives an empty
// Mat, which callers must check before use.
const cv::Mat& shelfCrop() {
    static const cv::Mat crop = [] {
        const cv::Mat photo = pano::testing::dataImage("shelves/m1.png", cv::IMREAD_GRAYSCALE);
        // The clone gives the crop its own contiguous pixels, so the full photo is released when
        // the lambda returns.
        return photo.empty() ? cv::Mat() : photo(cv::Rect(600, 70, 240, 320)).clone();
    }();
    return crop;
}

// Share of the grid's cells that hold at least one point, from 0 to 1. The points must lie inside
// size, as their coordinates index the grid directly.
template <typename Point>
double cellCoverage(const std::vector<Point>& points, cv::Size size) {
    // Rounding up keeps the partial cells at the edges: 240 x 320 gives 8 columns and 11 rows, the
    // last row only 20 pixels high.
    const int cols = (size.width + kCell - 1) / kCell;
    const int rows = (size.height + kCell - 1) / kCell;
    std::vector<bool> hit(cols * rows, false);
    // Row-major index: with 8 columns, the point (100, 65) falls in column 3 of row 2, which is
    // cell 19. Further points in a cell change nothing.
    for (const Point& p : points) hit[static_cast<int>(p.y) / kCell * cols + static_cast<int>(p.x) / kCell] = true;
    int held = 0;
    for (bool h : hit) held += h;
    return static_cast<double>(held) / hit.size();
}

void reportSpread(benchmark::State& state, size_t points, double coverage) {
    state.counters["points"] = static_cast<double>(points);
    state.counters["cells_held"] = coverage;
}

void BM_OrbExtractor(benchmark::State& state) {
    const cv::Mat& image = shelfCrop();
    if (image.empty()) return state.SkipWithError(pano::testing::missingDataMessage("shelves/m1.png").c_str());
    Retail::OrbExtractor extractor(kFeatures, 1.2f, 2, 20, 7);
    std::vector<cv::Point2d> points;
    points.reserve(kFeatures);
    // One 32-byte row per requested feature, allocated before the loop so that its cost stays out
    // of the timing.
    cv::Mat descriptors(kFeatures, 32, CV_8U);
    for (auto _ : state) {
        extractor.detect(image, points, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
    // Computed after the loop, so untimed, from the points of the last iteration.
    reportSpread(state, points.size(), cellCoverage(points, image.size()));
}
BENCHMARK(BM_OrbExtractor)->Unit(benchmark::kMicrosecond);

// OpenCV's ORB asked for the same number of features; levels as given (8 is its default).
void BM_OpenCvOrb(benchmark::State& state) {
    const cv::Mat& image = shelfCrop();
    if (image.empty()) return state.SkipWithError(pano::testing::missingDataMessage("shelves/m1.png").c_str());
    const cv::Ptr<cv::ORB> orb = cv::ORB::create(kFeatures, 1.2f, static_cast<int>(state.range(0)));
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    for (auto _ : state) {
        orb->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        benchmark::DoNotOptimize(descriptors.data);
    }
    std::vector<cv::Point2f> points;
    for (const cv::KeyPoint& kp : keypoints) points.push_back(kp.pt);
    reportSpread(state, points.size(), cellCoverage(points, image.size()));
}
BENCHMARK(BM_OpenCvOrb)->ArgName("levels")->Arg(8)->Arg(2)->Unit(benchmark::kMicrosecond);

// Prints the usual table, then each OpenCV run's time relative to the extractor's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Called as results come in, so the times are gathered here and compared in Finalize. A
        // repeated name keeps its latest time.
        for (const Run& run : runs)
            if (!run.error_occurred) mTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Without a time for the extractor, for example when a filter left it out, no ratios are
        // printed.
        const auto ours = mTimes.find("BM_OrbExtractor");
        if (ours == mTimes.end()) return;
        // Both benchmarks report in microseconds, so the units cancel. Below 1 the extractor is
        // faster: 500 against 1000 prints 0.50.
        for (const auto& [name, time] : mTimes)
            if (name != ours->first)
                std::printf("BM_OrbExtractor / %s time ratio: %.2f\n", name.c_str(), ours->second / time);
    }

private:
    std::map<std::string, double> mTimes;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Colour codes are used only when the output is a terminal, so redirected results stay plain
    // text.
    RatioReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
