// Simulated camera sweeps for the intake and matching tests: frames as interface records, and the
// ground-truth motion of the displayed (upright) picture between two frames.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_data.h"
#include "sim/renderer.h"
#include "sim/scene.h"
#include "sim/sweep.h"

namespace streamtest {

// A shelf scene rendered once per test program, 3000 x 1200 with two shelf rows.
inline std::shared_ptr<const sim::Scene> shelfScene() {
    static const auto scene = std::make_shared<const sim::Scene>(sim::renderShelfScene({11, 3000, 1200, 2}));
    return scene;
}

// A straight NV21 sweep of 1280 x 720 buffers at `orientation`, half a frame width per second at 30 fps,
// with a typical hand tremor when `shake`.
inline sim::SweepSettings sweepSettings(int orientation, bool shake, int frames) {
    sim::SweepSettings settings;
    settings.bufferSize = {1280, 720};
    settings.orientation = orientation;
    settings.path.shake = shake ? 1.0 : 0.0;
    settings.path.maxFrames = frames;
    return settings;
}

// The frames of a sweep as interface records; each record's buffer lives as long as the feed.
class SweepFeed {
public:
    explicit SweepFeed(sim::Sweep sweep) : renderer_(std::move(sweep)) {}

    const sim::Sweep& sweep() const { return renderer_.sweep(); }
    int frameCount() const { return renderer_.frameCount(); }

    // Frame `index` with its timestamp (or `timestamp` when given).
    FrameDataInput input(int index, int64_t timestamp = -1) {
        buffers_.push_back(renderer_.render(index));
        sim::FrameBuffer& buffer = buffers_.back();
        FrameDataInput record{};
        record.frameBuffer = buffer.data.data();
        record.bufferFormat = 0;
        record.frameWidth = buffer.width;
        record.frameHeight = buffer.height;
        record.orientation = sweep().settings.orientation;
        record.frameTimestamp = timestamp >= 0 ? timestamp : sweep().truth.frames[index].timestampMs;
        return record;
    }

    // How far the displayed picture's content moved from frame `from` to frame `to`, in displayed pixels:
    // the mean over a grid of the frame of where each point lands, minus where it was.
    cv::Point2d contentMotion(int from, int to) const {
        const sim::SweepTruth& truth = sweep().truth;
        const cv::Matx33d toFrame = truth.frames[to].homography.inv() * truth.frames[from].homography;
        const cv::Size size = truth.camera.size();
        cv::Point2d sum;
        int count = 0;
        for (int y = 1; y < 8; ++y) {
            for (int x = 1; x < 8; ++x) {
                const cv::Point2d p(size.width * x / 8.0, size.height * y / 8.0);
                sum += sim::mapPoint(toFrame, p) - p;
                ++count;
            }
        }
        return sum / count;
    }

    // How far the content moved from frame `from` to frame `to` at the given displayed points, on average.
    cv::Point2d contentMotionAt(int from, int to, const std::vector<cv::Point2d>& points) const {
        const cv::Matx33d toFrame = displayedHomography(from, to);
        cv::Point2d sum;
        for (const cv::Point2d& p : points) sum += sim::mapPoint(toFrame, p) - p;
        return sum / static_cast<double>(points.size());
    }

    // The homography from frame `from`'s displayed pixels to frame `to`'s.
    cv::Matx33d displayedHomography(int from, int to) const {
        const sim::SweepTruth& truth = sweep().truth;
        return truth.frames[to].homography.inv() * truth.frames[from].homography;
    }

private:
    sim::FrameRenderer renderer_;
    std::vector<sim::FrameBuffer> buffers_;
};

}  // namespace streamtest
