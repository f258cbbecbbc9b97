/*
 * Drives the Retail stitcher through a simulated sweep and reports where its shots landed. The
 * calls follow a fixed order: init, setClock and start once, then updateSensor and track for each
 * frame, with stitch after those whose status asks for a shot. After the last frame the layout is
 * read from the task's info.json and gives one placement per shot. Sweeps without stops and
 * preview sizes the stitcher refuses come back as unsupported with a note; other failures are
 * thrown.
 */
#include "eval/shelfsweep_engine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pano/testing/temp_dir.h"
#include "shelfsweep/task_layout.h"
#include "stitcher/stitcher.h"

namespace sim::eval {
namespace {

using pano::testing::TempDir;

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

EngineOutput ShelfSweepEngine::run(FrameFeed& feed) {
    const SweepSettings& settings = feed.settings();
    EngineOutput out;
    if (settings.path.stopsPerFrameWidth <= 0) {
        out.note = "needs a stop-and-go sweep (shots are taken where the view is held still)";
        out.unsupported = true;
        return out;
    }
    if ((settings.format != FrameFormat::NV21 && settings.format != FrameFormat::NV12) || settings.orientation != 90)
        throw std::invalid_argument("needs NV21 or NV12 buffers at orientation 90");

    Retail::StitchConfig config;
    config.hasGyroscope = true;
    config.hasGravity = true;
    config.panoWidth = 1920;
    config.panoHeight = 1080;
    // The preview is given upright, so a 1920 x 1080 buffer becomes width 1080 and height 1920.
    config.previewWidth = settings.bufferSize.height;  // rows of the landscape luma plane
    config.previewHeight = settings.bufferSize.width;
    config.useNV12 = settings.format == FrameFormat::NV12;
    config.logFileName = "";
    config.logLevel = 4;  // errors only, to standard output's console sink: keep the table clean
    Retail::Stitcher stitcher;
    if (const Retail::StitchError e = stitcher.init(config); e != Retail::StitchError::Ok) {
        if (e != Retail::StitchError::InvalidPreviewAspectRatio && e != Retail::StitchError::InvalidPreviewSize)
            throw std::invalid_argument("init: " + Retail::Stitcher::errorMessage(e, false));
        // The stitcher's own check of the preview size: a camera offers it other sizes.
        char note[160];
        std::snprintf(note, sizeof note, "does not take %d x %d previews (init answers %d)", settings.bufferSize.width,
                      settings.bufferSize.height, int(e));
        out.note = note;
        out.unsupported = true;
        return out;
    }
    // The engine's hold and lost timers follow the sweep's timestamps.
    auto now = std::make_shared<double>(0);
    // The lambda holds its own share of the value, so the clock stays valid as long as the
    // stitcher keeps it.
    stitcher.setClock([now] { return *now; });
    // Has to stay in scope until info.json has been read after the loop.
    const TempDir task("shelfsweep-eval");
    if (const Retail::StitchError e = stitcher.start(task.path(), freeMode_); e != Retail::StitchError::Ok)
        throw std::invalid_argument("start: " + Retail::Stitcher::errorMessage(e, false));

    // Four bytes for each pixel of the panorama size set in the config, 8,294,400 in each buffer;
    // the sizes have to change together.
    std::vector<uint8_t> pano(size_t(4) * 1920 * 1080), roi(pano.size());
    std::vector<int> shotFrames;
    double trackMs = 0, stitchMs = 0;
    for (int i = 0; i < feed.size(); ++i) {
        const FrameMeta meta = feed.meta(i);
        const FrameBuffer frame = feed.frame(i);
        *now = double(meta.timestampMs);
        // Started after the frame has been fetched, so rendering does not count as tracking time.
        auto start = std::chrono::steady_clock::now();
        stitcher.updateSensor(meta.sensor.rotation.data());
        const Retail::StitchError code = stitcher.track(frame.data.data());
        const std::vector<float> status = stitcher.getTrackingStatus();
        trackMs += msSince(start);
        // A 1 in the third place calls for a shot of the frame just tracked; a shorter status
        // means none.
        if (status.size() > 2 && status[2] == 1) {
            start = std::chrono::steady_clock::now();
            const Retail::StitchError e = stitcher.stitch(pano.data(), roi.data());
            stitchMs += msSince(start);
            if (e != Retail::StitchError::Ok)
                throw std::runtime_error("stitch: " + Retail::Stitcher::errorMessage(e, false));
            shotFrames.push_back(i);
        }
        feed.show(i, CaptureScreen{int(code), status});
    }

    const cv::Size upright = uprightSize(settings.bufferSize, settings.orientation);
    const shelfsweep::TaskLayout layout =
        shelfsweep::readTaskLayout(readAll(task.path() + "/info.json"), stitcher.mPano.size());
    // Shot k of the layout belongs to the k-th entry of shotFrames, so the pairing holds only if
    // the counts agree. Otherwise the output has neither placements nor a panorama.
    if (layout.fitted && layout.shots.size() == shotFrames.size()) {
        // The product below applies from right to left: upright frame pixels to tracking pixels,
        // then those to the panorama.
        const cv::Matx33d toTracking = shelfsweep::uprightToTracking(upright.width, stitcher.mConfig.width);
        for (size_t k = 0; k < shotFrames.size(); ++k)
            out.placements.push_back(
                placementFromHomography(shotFrames[k], layout.trackingToPanorama[k] * toTracking, upright));
        out.panorama = stitcher.mPano.clone();
    }
    char note[160];
    // Both averages guard their divisor, for a feed without frames and a run without shots.
    std::snprintf(note, sizeof note, "%zu shots at %d stops; %.2f ms per frame, %.1f ms per stitch", shotFrames.size(),
                  feed.plannedStops(), trackMs / std::max(1, feed.size()),
                  shotFrames.empty() ? 0.0 : stitchMs / double(shotFrames.size()));
    out.note = note;
    return out;
}

}  // namespace sim::eval
