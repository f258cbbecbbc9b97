#include "eval/sweep_cases.h"

#include <filesystem>

namespace sim::eval {
namespace {

// A phone held upright, 1280 x 960 NV21 preview at 30 frames per second, moved along the
// shelf at half a frame width per second by a slightly shaky hand, with sensor noise and a
// drifting exposure.
SweepSettings phoneSweep() {
    SweepSettings s;
    s.bufferSize = {1280, 960};
    s.format = FrameFormat::NV21;
    s.orientation = 90;
    s.path.fps = 30;
    s.path.speed = 0.5;
    s.path.shake = 1;
    s.render.noise = 2;
    s.render.exposureDrift = 0.05;
    return s;
}

}  // namespace

std::vector<SweepCase> sweepCases(const std::string& dataDir, std::vector<std::string>* skipped) {
    std::vector<SweepCase> cases;
    SweepCase straight{"shelf", "shelf", phoneSweep()};
    straight.settings.path.speedChange = 0.3;
    straight.settings.path.pauses = {{0.4, 1.0}};
    cases.push_back(straight);

    SweepCase snake{"shelf-snake", "shelf", phoneSweep()};
    snake.settings.path.kind = PathKind::Snake;
    snake.settings.path.rows = 2;
    snake.settings.path.speed = 1.0;
    cases.push_back(snake);

    for (const char* name : {"m1", "m4"}) {
        const std::filesystem::path picture = std::filesystem::path(dataDir) / "shelves" / (std::string(name) + ".png");
        if (dataDir.empty() || !std::filesystem::exists(picture)) {
            if (skipped) skipped->push_back(std::string(name) + " (" + picture.string() + " not found)");
            continue;
        }
        // The strips are low resolution (about 500 pixels high): with a 480 x 360 preview a frame
        // pixel covers about one pixel of the picture, as it would on a real shelf.
        SweepCase real{name, picture.string(), phoneSweep()};
        real.settings.bufferSize = {480, 360};
        cases.push_back(real);
    }
    return cases;
}

std::shared_ptr<const Scene> loadCaseScene(const SweepCase& sweepCase) {
    if (sweepCase.scene == "shelf") return std::make_shared<Scene>(renderShelfScene({}));
    return std::make_shared<Scene>(loadSceneImage(sweepCase.scene));
}

}  // namespace sim::eval
