// Every engine of the evaluation table.
#pragma once

#include <memory>
#include <vector>

#include "eval/engine.h"

namespace sim::eval {

// The engines in table order. A stitcher joins the evaluation by adding itself here (and its
// library to pano_eval in tools/sim/CMakeLists.txt).
std::vector<std::unique_ptr<Engine>> makeEngines();

}  // namespace sim::eval
