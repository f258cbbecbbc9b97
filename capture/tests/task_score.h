// A task folder scored against the ground truth of the sweep it was shot on: where info.json puts
// every shot in the panorama (fitted into the canvas as the engine draws it) against where the
// shot's frame truly lies, and the panorama's picture against the scene.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsweep/task_layout.h"
#include "sim/scoring.h"
#include "sim/sweep.h"

struct TaskScore {
    int shots = 0;
    sim::PlacementScore placement;  // corner errors after the best panorama-to-scene fit
    double pictureDifference = -1;  // mean absolute difference of the panorama and the scene
};

// shotFrames: the sweep frame each shot of the task was taken from, in store order. panorama: the
// engine's panorama (8-bit BGR) of the task.
inline TaskScore scoreTask(const std::string& infoJson, const cv::Mat& panorama, const std::vector<int>& shotFrames,
                           const sim::Sweep& sweep) {
    const shelfsweep::TaskLayout layout = shelfsweep::readTaskLayout(infoJson, panorama.size());
    TaskScore score;
    score.shots = int(layout.shots.size());
    if (!layout.fitted || layout.shots.size() != shotFrames.size()) return score;
    const cv::Size upright = sweep.truth.camera.size();
    const cv::Matx33d toTracking = shelfsweep::uprightToTracking(upright.width, 240);
    std::vector<sim::FramePlacement> placements;
    for (size_t k = 0; k < shotFrames.size(); ++k)
        placements.push_back(
            sim::placementFromHomography(shotFrames[k], layout.trackingToPanorama[k] * toTracking, upright));
    score.placement = sim::scorePlacements(placements, sweep.truth, int(shotFrames.size()));
    if (score.placement.fitted)
        score.pictureDifference =
            sim::scorePanorama(panorama, cv::Mat(), score.placement.panoramaToScene, sweep.scene->image).meanAbsDiff;
    return score;
}
