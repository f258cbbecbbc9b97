// One row of the evaluation table: one engine on one sweep, timed, measured and scored.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "eval/engine.h"
#include "eval/sweep_cases.h"

namespace sim::eval {

struct CaseResult {
    std::string sweep;
    std::string engine;
    bool completed = false;  // false when the run crashed or timed out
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
    double peakMegabytes = 0;     // growth of resident memory during the run
    std::string note;
};

nlohmann::json toJson(const CaseResult& result);
CaseResult caseResultFromJson(const nlohmann::json& j);

// Runs `engine` on the sweep in this process. When `panoramaFile` is not empty the engine's
// panorama is written there.
CaseResult runCase(const SweepCase& sweepCase, Engine& engine, const std::string& panoramaFile);

}  // namespace sim::eval
