// The report of an evaluation run, written into a folder: "results.json" with every row, the
// options and the sweeps' settings and seeds, and "index.html", a page that works offline and shows
// the summary on top and, for every sweep, the ground-truth scene beside each engine's panorama
// with the true and the placed frame outlines.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/run_case.h"
#include "eval/sweep_cases.h"

namespace sim::eval {

struct SweepRecord {
    std::string name;
    std::string description;
    std::string sceneFile;  // the scene's picture, relative to the report folder
    cv::Size sceneSize;     // of the scene, in the pixels the outlines are given in
    nlohmann::json sweep;   // the settings, seed, camera and layout, as in "sweep.json" (frames left out)
    int frames = 0;
};

// Makes the sweep of `sweepCase` and writes its scene's picture into `dir` (as
// "scenes/<sweep>.jpg", scaled for the page).
SweepRecord recordSweep(const SweepCase& sweepCase, const std::string& dir);

struct Report {
    nlohmann::json options;  // what the run was asked to do
    std::vector<SweepRecord> sweeps;
    std::vector<CaseResult> rows;
    std::vector<Skipped> skipped;
};

// Writes "results.json" and "index.html" into `dir` (created when missing); the summary and the
// ratios to kReferenceEngine are computed from the rows. Throws std::runtime_error when a file
// cannot be written.
void writeReport(const Report& report, const std::string& dir);

}  // namespace sim::eval
