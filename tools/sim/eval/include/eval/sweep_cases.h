// The sweeps of the evaluation table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/scene.h"
#include "sim/sweep.h"

namespace sim::eval {

struct SweepCase {
    std::string name;
    std::string scene;  // "shelf" for the built-in scene, else a picture's path
    SweepSettings settings;
};

// The built-in shelf (a straight sweep and a two-row snake) and, when `dataDir` holds them, the
// real shelf strips shelves/m1.png and shelves/m4.png. Missing pictures are listed in `skipped`.
std::vector<SweepCase> sweepCases(const std::string& dataDir, std::vector<std::string>* skipped);

std::shared_ptr<const Scene> loadCaseScene(const SweepCase& sweepCase);

}  // namespace sim::eval
