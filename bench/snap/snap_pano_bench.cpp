// Snapping (action 1) of the snap stitcher through the facade, timed per call against the number of
// pictures in the panorama.
//
// A phone held upright pans along a long rendered shelf (360 x 640 upright previews, landscape NV21
// buffers at orientation 90, a typical hand tremor, noise and exposure drift). Every preview is
// tracked (action 0); a preview is snapped when its hint is acceptable and the last snap covers at
// most half of it, as an application does. Each snap call is timed wall-clock and as the CPU time of
// the whole process (OpenCV's worker threads included), and filed under the number of pictures the
// panorama holds after it. Snaps that fail are counted apart.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"
#include "snap/result_sign.h"
#include "snapdrive/snap_driver.h"

namespace {

constexpr int kPasses = 2;
constexpr int kMaxOverlap = 50;
constexpr int kMaxPictures = 30;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Sample {
    int pictures = 0;  // in the panorama after the snap
    double wall = 0, cpu = 0;
};

void printGroup(const char* name, const std::vector<Sample>& samples, int from, int to, double goal) {
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        if (s.pictures < from || s.pictures > to) continue;
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    if (wall.empty()) {
        std::printf("%-22s no snaps\n", name);
        return;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    const auto at = [](const std::vector<double>& v, double q) {
        return v[std::min(v.size() - 1, size_t(std::ceil(q * v.size())) - 1)];
    };
    std::printf("%-22s %8.1f %8.1f %8.1f %10.1f %10.1f %7zu   goal <= %.0f\n", name, at(wall, 0.5), at(wall, 0.95),
                wall.back(), at(cpu, 0.5), at(cpu, 0.95), wall.size(), goal);
}

}  // namespace

int main() {
    // 16 frame widths of shelf: a frame covers about 0.55 x the scene's height.
    sim::SweepSettings settings;
    settings.bufferSize = {640, 360};
    settings.format = sim::FrameFormat::NV21;
    settings.orientation = 90;
    settings.path.fps = 30;
    settings.path.speed = 1.0;
    settings.path.shake = 1;
    settings.render.noise = 2;
    settings.render.exposureDrift = 0.05;
    settings.seed = 9;
    const auto scene = std::make_shared<sim::Scene>(sim::renderShelfScene({4, 9000, 1000, 3}));
    const sim::FrameRenderer renderer(sim::makeSweep(settings, scene));
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < renderer.frameCount(); ++i) frames.push_back(renderer.render(i).data);
    const cv::Size upright = sim::uprightSize(settings.bufferSize, 90);
    std::printf("snap pano: %zu previews of %d x %d (upright), snap at <= %d %% overlap, up to %d pictures, %d passes\n",
                frames.size(), upright.width, upright.height, kMaxOverlap, kMaxPictures, kPasses);

    snapdrive::SnapDriver driver(upright);
    std::vector<Sample> samples;
    int failed = 0, tracked = 0;
    double trackMs = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        driver.run(SNP::ACTION_RESET, {}, 0);
        int pictures = 0;
        for (int i = 0; i < int(frames.size()) && pictures < kMaxPictures; ++i) {
            if (i > 0) {
                const int result = driver.run(SNP::ACTION_TRACK, frames[size_t(i)], i);
                trackMs += driver.lastMs();
                ++tracked;
                if (!snapdrive::snapWanted(result, driver.output(), kMaxOverlap)) continue;
            }
            const double cpuStart = processCpuMs();
            const int result = driver.run(SNP::ACTION_SNAP, frames[size_t(i)], i);
            const double cpu = processCpuMs() - cpuStart;
            if (result != SNP::RESULT_OK) {
                ++failed;
                continue;
            }
            pictures = int(driver.placements().size());
            samples.push_back({pictures, driver.lastMs(), cpu});
        }
    }

    std::printf("\n%-22s %8s %8s %8s %10s %10s %7s\n", "ms per snap", "median", "p95", "max", "CPU median",
                "CPU p95", "snaps");
    printGroup("1-10 pictures", samples, 1, 10, 60);
    printGroup("11-30 pictures", samples, 11, 30, 150);
    std::printf("failed snaps %d; tracking %.1f ms per preview over %d previews (OpenCV threads: %d)\n", failed,
                tracked ? trackMs / tracked : 0.0, tracked, cv::getNumThreads());
    return 0;
}
