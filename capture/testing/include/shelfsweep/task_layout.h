// Reads a capture task back from its "info.json" and works out where the engine drew every shot in
// its panorama, as the renderer fits the layout into the canvas. Used by the tests, the Java tests'
// helper library and the evaluation to compare the task's placements with the ground truth.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace shelfsweep {

struct TaskShot {
    int index = -1;
    std::string md5;
    int row = -1;
    int col = -1;
    double pose[6] = {};                  // r0, r1, r2, t0, t1, t2
    std::vector<double> homographyOfPano;  // 9 values in free mode, empty in guided mode
    int references = 0;                    // reference shots listed
    int pairs = 0;                         // point pairs over all references
};

struct TaskLayout {
    bool freeMode = false;
    double cx = 0, cy = 0, focal = 0;  // the tracking camera
    std::vector<TaskShot> shots;       // in store order
    // Per shot: tracking-image pixels -> panorama pixels (the canvas fit times the placement).
    std::vector<cv::Matx33d> trackingToPanorama;
    bool fitted = false;  // false when the layout is empty (nothing drawn)
};

// Parses the text of "info.json" and fits its shots into a canvas of `panorama` pixels. Throws
// std::runtime_error when the document does not have the task file's shape.
TaskLayout readTaskLayout(const std::string& infoJson, cv::Size panorama);

// Upright preview pixels -> tracking-image pixels: the engine turns the landscape preview upright
// and scales it by s = trackingWidth / uprightWidth keeping pixel areas, so that a tracking pixel's
// centre x lies at upright (x + 0.5) / s - 0.5.
cv::Matx33d uprightToTracking(int uprightWidth, int trackingWidth);

}  // namespace shelfsweep
