// The capture engine's per-shot work on a 1920 x 1080 panorama: Stitcher::stitch with 10, 50 and 100
// shots in the task (the timed call adds the last of them), deleteLastImage at 100 shots, init with
// its 100-frame store, and the panorama redraw of 100 shots against the whole-canvas warps it
// replaces. Shots are simulated 960 x 1280 previews of a shelf on a grid of 10 columns by 10 rows
// (a third of a frame width, a quarter of its height apart), walked as a snake. The task folder lies
// in the temporary folder (TMPDIR), and a timed stitch includes syncing its three files and the folder
// to that file system: on tmpfs the syncs cost nothing.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include "sim/renderer.h"
#include "sim_feed.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"
#include "utils/utils.h"

namespace {

using Retail::Frame;
using Retail::Stitcher;

constexpr int kColumns = 10;
constexpr int kShots = 100;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (all threads), milliseconds: steadier than wall time on a machine
// whose cores other work shares.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Grid cell of shot k on the snake.
cv::Point cellOf(int k) {
    const int row = k / kColumns, step = k % kColumns;
    return {row % 2 == 0 ? step : kColumns - 1 - step, row};
}

// The previews of the 100 shots, rendered once: 1280 x 960 landscape NV21 over a shelf laid out so
// that ten rows a quarter of a frame apart fill its height.
const std::vector<std::vector<uint8_t>>& shotPreviews() {
    static const std::vector<std::vector<uint8_t>> previews = [] {
        std::vector<ScriptedFrame> script;
        for (int k = 0; k < kShots; ++k) script.push_back({0, at(80 * cellOf(k).x, 80 * cellOf(k).y)});
        sim::Sweep sweep = scriptedSweep(script, testShelf(3000, 3000), {1280, 960});
        // The zero pose's upright frame at the shelf's top left, 0.68 shelf pixels per frame pixel: the
        // grid's ten rows and columns (320 frame pixels apart) stay on the shelf.
        const double scale = 0.68;
        sweep.truth.planeToScene = cv::Matx33d(scale, 0, 60, 0, scale, 60, 0, 0, 1);
        for (sim::FrameTruth& f : sweep.truth.frames)
            f.homography = sweep.truth.planeToScene * sim::poseHomography(f.pose, sweep.truth.camera);
        const sim::FrameRenderer renderer(sweep);
        std::vector<std::vector<uint8_t>> out;
        for (int k = 0; k < kShots; ++k) out.push_back(renderer.render(k).data);
        return out;
    }();
    return previews;
}

Retail::StitchConfig benchConfig() {
    Retail::StitchConfig config = phoneConfig(960, 1280, kShots);
    config.panoWidth = 1920;
    config.panoHeight = 1080;
    return config;
}

// An engine with a running task, into which shots are put as tracking accepts them and stitched.
class Task {
public:
    explicit Task(bool freeMode) : mFreeMode(freeMode), mBitmaps(init()) {}

    // Makes shot k the pending shot, as track leaves it: its tracking image and key preview, its pose
    // (guided: on the grid; free: relative to the previous shot, whose pose stitching zeroed).
    void prepare(int k) {
        Frame& shot = *s.mImages[size_t(k)];
        shot.reset();
        const std::vector<uint8_t>& preview = shotPreviews()[size_t(k)];
        s.extractORB(&shot, preview.data());
        cv::Point cell = cellOf(k);
        if (mFreeMode && k > 0) cell -= cellOf(k - 1);
        Retail::Pose pose;
        pose.t[0] = 80 * cell.x * kPoseUnitsPerPixel;
        pose.t[1] = 80 * cell.y * kPoseUnitsPerPixel;
        shot.update(pose, *s.mCamera, s.mPlanePose, nullptr);
        shot.row = cellOf(k).y;
        shot.col = cellOf(k).x;
        shot.frameId = k;
        shot.tracked = shot.isKeyFrame = true;
        std::memcpy(s.mKeyYuv.data, preview.data(), s.mKeyYuv.total());
        s.mShotPending = true;
    }

    Retail::StitchError stitch() { return s.stitch(mBitmaps.pano.data(), mBitmaps.roi.data()); }
    Retail::StitchError deleteLast() { return s.deleteLastImage(mBitmaps.pano.data(), mBitmaps.roi.data()); }

    // Stitches shots until the task holds n.
    void fillTo(int n) {
        while (s.mImageNumber < n) {
            prepare(s.mImageNumber);
            stitch();
        }
    }

    // What stitching the latest shot changed (poses of the first row, free-mode placements), so that
    // the same stitch can be timed again.
    struct Saved {
        std::vector<std::vector<double>> poses;
        std::vector<cv::Mat> placements;
    };
    Saved save() const {
        Saved saved;
        for (int i = 0; i < s.mImageNumber; ++i) {
            saved.poses.push_back(s.mImages[size_t(i)]->pose.mData);
            saved.placements.push_back(s.mImages[size_t(i)]->homographyOfPano.clone());
        }
        return saved;
    }
    void restore(const Saved& saved) {
        s.mImageNumber = static_cast<int>(saved.poses.size());
        for (int i = 0; i < s.mImageNumber; ++i) {
            Frame& shot = *s.mImages[size_t(i)];
            shot.pose.mData = saved.poses[size_t(i)];
            shot.update(shot.pose, *s.mCamera, s.mPlanePose, nullptr);
            saved.placements[size_t(i)].copyTo(shot.homographyOfPano);
        }
    }

    Stitcher s;

private:
    PanoBitmaps init() {
        s.init(benchConfig());
        s.start(mDir.path(), mFreeMode);
        return PanoBitmaps(s);
    }

    bool mFreeMode;
    TempDir mDir;
    PanoBitmaps mBitmaps;
};

// Times 15 calls of `call` (each after `before`, untimed), the task rolled back to its state before
// the first after each: median and 90th percentile of the wall time, median of the process's CPU
// time.
template <typename Before, typename Call>
void timeCalls(benchmark::State& state, Task& task, Before before, Call call, Retail::StitchError expected) {
    const Task::Saved saved = task.save();
    std::vector<double> ms, cpu;
    for (int run = 0; run < 15; ++run) {
        before();
        const double cpuStart = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        const Retail::StitchError result = call();
        ms.push_back(msSince(start));
        cpu.push_back(processCpuMs() - cpuStart);
        if (result != expected) state.SkipWithError("unexpected result");
        task.restore(saved);
    }
    state.SetIterationTime(percentile(ms, 0.5) / 1000);
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p90_ms"] = percentile(ms, 0.9);
    state.counters["cpu_median_ms"] = percentile(cpu, 0.5);
}

// stitch of the n-th shot.
void BM_Stitch(benchmark::State& state) {
    const bool freeMode = state.range(0) == 0;
    const int n = static_cast<int>(state.range(1));
    shotPreviews();
    for (auto _ : state) {
        Task task(freeMode);
        task.fillTo(n - 1);
        timeCalls(
            state, task, [&] { task.prepare(n - 1); }, [&] { return task.stitch(); }, Retail::StitchError::Ok);
    }
    state.SetLabel(std::string(freeMode ? "free" : "guided") + ", " + std::to_string(n) + " shots");
}
BENCHMARK(BM_Stitch)
    ->ArgsProduct({{0, 1}, {10, 50, 100}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// deleteLastImage with 100 shots.
void BM_DeleteLastImage(benchmark::State& state) {
    const bool freeMode = state.range(0) == 0;
    for (auto _ : state) {
        Task task(freeMode);
        task.fillTo(kShots);
        timeCalls(
            state, task, [] {}, [&] { return task.deleteLast(); }, Retail::StitchError::ReturnToLastLocation);
    }
    state.SetLabel(freeMode ? "free, 100 shots" : "guided, 100 shots");
}
BENCHMARK(BM_DeleteLastImage)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The panorama of 100 shots drawn as the engine draws it (each shot warped only into the canvas
// rectangle it covers) and as whole-canvas warps of every shot: the redraw that stitch and
// deleteLastImage would otherwise pay (twice per shot in free mode, with the close-up).
void BM_PanoramaRedraw(benchmark::State& state) {
    const bool wholeCanvas = state.range(0) == 1;
    Task task(false);
    task.fillTo(kShots);
    Stitcher& s = task.s;
    std::vector<cv::Point> corners;
    for (int i = 0; i < s.mImageNumber; ++i)
        corners.insert(corners.end(), s.mImages[size_t(i)]->corners.begin(), s.mImages[size_t(i)]->corners.end());
    const cv::Rect roi = cv::boundingRect(corners);
    const double scale = std::min(1920.0 / roi.width, 1080.0 / roi.height);
    const cv::Matx33d A(scale, 0, (1920 - roi.width * scale) / 2 - roi.x * scale, 0, scale,
                        (1080 - roi.height * scale) / 2 - roi.y * scale, 0, 0, 1);
    for (auto _ : state) {
        if (wholeCanvas) {
            s.mPano.setTo(cv::Scalar::all(0));
            for (int i = 0; i < s.mImageNumber; ++i)
                cv::warpPerspective(s.mImages[size_t(i)]->image, s.mPano, A * cv::Matx33d(s.mImages[size_t(i)]->homography),
                                    s.mPano.size(), cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
        } else {
            s.updatePano();
        }
    }
    state.SetLabel(wholeCanvas ? "whole-canvas warps, 100 shots" : "engine (covered rectangles), 100 shots");
}
BENCHMARK(BM_PanoramaRedraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// init with the default 100-frame store on a 1920 x 1080 panorama and 960 x 1280 previews.
void BM_Init(benchmark::State& state) {
    Stitcher s;
    for (auto _ : state) {
        s.init(benchConfig());
        benchmark::DoNotOptimize(s.mImages.data());
    }
}
BENCHMARK(BM_Init)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
