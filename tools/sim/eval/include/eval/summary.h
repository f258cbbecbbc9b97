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

// A run completes when its placed frames cover at least this share of the swept area ...
constexpr double kCompleteCoverage = 0.9;
// ... and their mean corner error is at most this share of a frame's width.
constexpr double kCompleteError = 0.01;

// Whether the run finished, on a sweep its engine supports, and completes by the two figures above: one
// keyframe of a whole sweep is no panorama, however small its error.
bool completes(const CaseResult& row);

struct EngineSummary {
    std::string engine;
    int sweepsRun = 0;          // of the sweeps the engine supports
    int sweepsUnsupported = 0;  // sweeps the engine cannot run (not counted in sweepsRun)
    int sweepsCompleted = 0;    // runs that complete
    int sweepsScored = 0;       // runs that placed frames and could be scored
    // Of the mean corner error per scored sweep: median and 90th percentile, in scene pixels
    // and as a fraction of the frame width. 0 without scored sweeps.
    double errorMedian = 0, errorP90 = 0;
    double errorFractionMedian = 0, errorFractionP90 = 0;
    // Medians over the runs that finished (neither crashed nor timed out), and the highest peak.
    double framesPlacedMedian = 0, coverageMedian = 0, secondsMedian = 0;
    double finishSecondsMedian = -1;  // over the finished runs that measured it; -1 when none did
    double peakMegabytes = 0;
};

// Whether the run placed frames covering at least kCompleteCoverage of the swept area, whatever their error:
// a panorama of the sweep, whose error and time can be compared with another's.
bool covers(const CaseResult& row);

// How an engine compares with the reference: on the sweeps both covered, the median of the per-sweep ratios
// engine / reference of the engine's seconds and of the mean corner error; and on how many sweeps only one of
// the two completed. Sweeps that either engine does not support are left out.
struct EngineRatio {
    std::string engine;
    int sharedSweeps = 0;  // sweeps both covered; the ratios are 0 when there are none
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
