// Small scenes and sweeps shared by the simulator's tests.
#pragma once

#include <memory>

#include "sim/scene.h"
#include "sim/sweep.h"

namespace sim::test {

// A two-row shelf of 800 x 400 pixels, rendered once per test program.
inline std::shared_ptr<const Scene> smallShelf() {
    static const auto scene = std::make_shared<const Scene>(renderShelfScene({7, 800, 400, 2}));
    return scene;
}

// 160 x 120 landscape NV21 buffers (120 x 160 upright), a quick straight sweep.
inline SweepSettings smallSweepSettings() {
    SweepSettings s;
    s.bufferSize = {160, 120};
    s.path.speed = 2;
    s.path.fps = 10;
    return s;
}

}  // namespace sim::test
