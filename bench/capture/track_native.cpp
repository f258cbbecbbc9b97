// Stitcher::track called from C++ on a simulated sweep: the reference for the same frames tracked
// through Java (CaptureTrackBench). Renders the sweep into a folder (raw 1280 x 960 NV21 frames and
// sweep.json with each frame's rotation-vector reading), tracks it as the Java harness will (free
// mode, the wall clock, a reading before every frame, three passes) and writes its figures to a
// results file, one "name value" per line.
//
// Usage: capture_track_native <sweep folder> <results file>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "sim/renderer.h"
#include "sim/sweep_io.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: capture_track_native <sweep folder> <results file>\n");
        return 2;
    }
    sim::SweepSettings settings;  // 1280 x 960 landscape NV21: 960 x 1280 upright
    settings.path.shake = 1;
    settings.path.maxFrames = 300;
    settings.render.noise = 2;
    settings.render.blur = 1;
    settings.render.exposureDrift = 0.05;
    const sim::FrameRenderer renderer(
        sim::makeSweep(settings, std::make_shared<sim::Scene>(sim::renderShelfScene({}))));
    sim::WriteOptions options;
    options.writeScene = false;
    sim::writeSweep(renderer, argv[1], options);

    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < renderer.frameCount(); ++i) frames.push_back(renderer.render(i).data);
    Retail::StitchConfig config = phoneConfig(960, 1280, 100);
    config.panoWidth = 1200;
    config.panoHeight = 800;
    TempDir task;
    Retail::Stitcher stitcher;
    stitcher.init(config);
    stitcher.start(task.path(), true);
    std::vector<double> ms;
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < frames.size(); ++i) {
            stitcher.updateSensor(renderer.sweep().truth.frames[i].sensor.rotation.data());
            const auto start = std::chrono::steady_clock::now();
            stitcher.track(frames[i].data());
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::ofstream out(argv[2]);
    out << "frames " << frames.size() << "\n";
    out << "cppMedian " << percentile(ms, 0.5) << "\n";
    out << "cppP99 " << percentile(ms, 0.99) << "\n";
    std::printf("%-34s %8s %8s %7s\n", "track, 960 x 1280 preview", "median", "p99", "calls");
    std::printf("%-34s %8.3f %8.3f %7zu\n", "C++", percentile(ms, 0.5), percentile(ms, 0.99), ms.size());
    return 0;
}
