// Every engine of the evaluation table.
#pragma once

#include <memory>
#include <vector>

#include "eval/engine.h"

namespace sim::eval {

// The engines in table order. A stitcher joins the evaluation with one line here, its source and
// its library added to pano_eval in tools/sim/CMakeLists.txt (tools/sim/README.md shows how).
std::vector<std::unique_ptr<Engine>> makeEngines();

}  // namespace sim::eval
