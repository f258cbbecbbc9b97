// The scoreboard: per engine, how it did across the sweeps, and how it compares with a reference
// engine (OpenCV's stitcher in SCANS mode) on the same sweeps.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/run_case.h"

namespace sim::eval {

// The engine every other one is compared with.
constexpr const char* kReferenceEngine = "opencv-scans";
// OpenCV's SCANS stitcher fed the keyframes the streaming stitcher keeps: the streaming stitcher's fair peer.
constexpr const char* kKeyframeReferenceEngine = "opencv-scans-keyframes";

struct EngineSummary {
    std::string engine;
    int sweepsRun = 0;
    int sweepsCompleted = 0;  // runs that placed frames and could be scored
    // Of the mean corner error per completed sweep: median and 90th percentile, in scene pixels
    // and as a fraction of the frame width. 0 without completed sweeps.
    double errorMedian = 0, errorP90 = 0;
    double errorFractionMedian = 0, errorFractionP90 = 0;
    // Medians over the runs that finished (neither crashed nor timed out), and the highest peak.
    double framesPlacedMedian = 0, coverageMedian = 0, secondsMedian = 0;
    double finishSecondsMedian = -1;  // over the finished runs that measured it; -1 when none did
    double peakMegabytes = 0;
};

// How an engine compares with the reference on the sweeps both completed: the median of the
// per-sweep ratios engine / reference of the engine's seconds and of the mean corner error.
struct EngineRatio {
    std::string engine;
    int sharedSweeps = 0;  // sweeps both completed; the ratios are 0 when there are none
    double timeRatio = 0;
    double errorRatio = 0;
    // Of the time from the last frame to the result, over the shared sweeps where both measured it; 0 when
    // there are none.
    double finishRatio = 0;
    int completedWhereReferenceFailed = 0;  // sweeps both ran that only this engine completed
    int failedWhereReferenceCompleted = 0;  // ... that only the reference completed
};

// The value below which `fraction` of `values` lie, interpolated between neighbours (0 if empty).
double percentile(std::vector<double> values, double fraction);

// One summary per engine, in the order the engines first appear in `rows`.
std::vector<EngineSummary> summarize(const std::vector<CaseResult>& rows);

// One ratio per engine other than `reference`, in the order of `rows`; none when the reference has
// no rows.
std::vector<EngineRatio> ratiosTo(const std::string& reference, const std::vector<CaseResult>& rows);

void printSummary(std::FILE* out, const std::vector<EngineSummary>& summaries);
// The ratio lines, meant as the last lines of a run.
void printRatios(std::FILE* out, const std::string& reference, const std::vector<EngineRatio>& ratios);

nlohmann::json toJson(const EngineSummary& summary);
nlohmann::json toJson(const EngineRatio& ratio);

}  // namespace sim::eval
