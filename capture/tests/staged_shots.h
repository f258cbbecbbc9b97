// Shots put straight into the engine's store, as stitch leaves them, with pictures of the test
// shelf at known poses: for the steps of stitching that work on stored shots (alignment, loop
// closure, calibration, drawing).
#pragma once

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "sim/renderer.h"
#include "sim_feed.h"
#include "stitcher/logger.h"
#include "stitcher/stitcher.h"
#include "temp_dir.h"

inline void toEnginePose(const sim::Pose& p, Retail::Pose& pose) {
    pose.mData = {p.yaw, p.pitch, p.roll, p.x, p.y, p.z};
}

// 240 x 320 upright views of the test shelf taken by the engine's tracking camera at the given
// poses: a view's pixels map to the zero pose's pixels by the pose's homography, exactly the
// engine's model.
class ShotViews {
public:
    explicit ShotViews(const std::vector<sim::Pose>& poses) : mRenderer(sweepOf(poses)) {}
    cv::Mat bgr(int i) const { return mRenderer.renderUpright(i); }

private:
    static sim::Sweep sweepOf(const std::vector<sim::Pose>& poses) {
        std::vector<ScriptedFrame> script;
        for (const sim::Pose& p : poses) script.push_back({0, p});
        return scriptedSweep(script, testShelf(2400, 1200), {320, 240});
    }
    sim::FrameRenderer mRenderer;
};

// Store slot `slot` becomes a stitched shot showing `bgr` (240 x 320) at `pose`, in grid cell
// (row, col). Its references, alignment and placement are left for the test to set.
inline Retail::Frame& stageShot(Retail::Stitcher& s, int slot, const cv::Mat& bgr, const sim::Pose& pose, int row = 0,
                                int col = 0) {
    Retail::Frame& shot = *s.mImages[size_t(slot)];
    shot.reset();
    bgr.copyTo(shot.image);
    cv::cvtColor(bgr, shot.gray, cv::COLOR_BGR2GRAY);
    cv::resize(shot.gray, shot.halfGray, shot.halfGray.size(), 0, 0, cv::INTER_LINEAR);
    Retail::Pose p;
    toEnginePose(pose, p);
    shot.update(p, *s.mCamera, s.mPlanePose, nullptr);
    shot.sensorPose.mData = {pose.yaw, pose.pitch, pose.roll, 0, 0, 0};
    shot.index = slot;
    shot.row = row;
    shot.col = col;
    shot.isKeyFrame = true;
    shot.tracked = true;
    return shot;
}

// What the engine logged so far in its task directory.
inline std::string taskLog(const TempDir& dir) {
    Retail::Logger::get()->flush();
    return readFile(dir.path() + "/Stitcher.log.txt");
}
