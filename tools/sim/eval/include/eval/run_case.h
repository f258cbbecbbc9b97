// One row of the evaluation table: one engine on one sweep, timed, measured and scored.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/engine.h"
#include "eval/sweep_cases.h"

namespace sim::eval {

// A frame where the engine placed it and where it truly is.
struct PlacedFrame {
    int frame = -1;
    std::array<cv::Point2d, 4> placed;  // upright frame corners in panorama pixels, as reported
    std::array<cv::Point2d, 4> truth;   // the same corners in scene pixels
};

struct CaseResult {
    std::string sweep;
    std::string engine;
    bool completed = false;  // false when the run crashed or timed out
    bool supported = true;   // false when the engine cannot run this kind of sweep (the note says why)
    std::string sweepDescription;
    int framesIn = 0;
    int framesPlaced = 0;
    bool fitted = false;
    double meanError = 0;  // scene pixels
    double maxError = 0;
    double meanErrorFraction = 0;  // of the frame width on the scene
    double maxErrorFraction = 0;
    double coverage = 0;
    double imageDifference = -1;  // mean absolute difference of the panorama, -1 without one
    double seconds = 0;           // the engine's own time, without rendering the frames
    double finishSeconds = -1;    // from the last frame to the result (EngineOutput::finishSeconds)
    double peakMegabytes = 0;     // growth of resident memory during the run
    std::string note;
    std::vector<PlacedFrame> placements;  // the frames with finite corners, in the engine's order
    cv::Matx33d panoramaToScene;          // the best fit of the placed corners, when `fitted`
    cv::Size panoramaSize;                // of the engine's panorama; 0 x 0 without one
    std::string panoramaFile;             // its picture, relative to the report folder; "" if none
    std::vector<PathSample> path;         // on a guided sweep: where the operator took each frame
};

// One line: the scene, the path (or the operator's plan and whose guidance the operator follows), the number
// of frames, the camera and how frames are spoilt.
std::string describeSweep(const Sweep& sweep, int frames, const std::string& guidance);

nlohmann::json toJson(const CaseResult& result);
CaseResult caseResultFromJson(const nlohmann::json& j);

// A path as [time, yaw, pitch, roll, x, y, z, row, hold] per frame, and back.
nlohmann::json pathToJson(const std::vector<PathSample>& path);
std::vector<PathSample> pathFromJson(const nlohmann::json& j);

// Runs `engine` on the sweep in this process. When `reportDir` is not empty the engine's panorama
// is written into it, scaled for the report, as "panoramas/<sweep>--<engine>.jpg". On a guided
// sweep the operator follows `engine`'s guidance, unless `replay` gives the path another run's
// operator took: the engine is then fed those very frames (OpenCV's stitcher beside a guided one).
CaseResult runCase(const SweepCase& sweepCase, Engine& engine, const std::string& reportDir,
                   const std::vector<PathSample>* replay = nullptr);

}  // namespace sim::eval
