// The snap stitcher along sweeps over shelves whose facings repeat: feature matching alone places a
// picture a facing or more off, where the tracking since the last snap knows better. Every snap must
// land within 1 % of a frame width of the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "eval/snappano_engine.h"

namespace sim::eval {
namespace {

// A shelf whose facings repeat exactly every `period` pixels: a strip of a rendered shelf, `period`
// pixels wide, laid side by side.
std::shared_ptr<const Scene> repeatedFacings(int period, cv::Size size) {
    const Scene shelf = renderShelfScene({5, 1600, size.height, 2});
    auto scene = std::make_shared<Scene>();
    scene->kind = "image";
    scene->image.create(size, CV_8UC3);
    for (int x = 0; x < size.width; x += period) {
        const int w = std::min(period, size.width - x);
        shelf.image(cv::Rect(400, 0, w, size.height)).copyTo(scene->image(cv::Rect(x, 0, w, size.height)));
    }
    return scene;
}

// A phone held upright sweeping the shelf at half a frame width per second, as the evaluation sweeps
// its real strips: 480 x 360 NV21 buffers, a frame about 330 scene pixels wide.
SweepSettings handHeldSweep() {
    SweepSettings s;
    s.bufferSize = {480, 360};
    s.format = FrameFormat::NV21;
    s.orientation = 90;
    s.path.fps = 30;
    s.path.speed = 0.5;
    s.path.shake = 1;
    s.render.noise = 2;
    s.render.exposureDrift = 0.05;
    return s;
}

TEST(SnapPanoRepeatedFacingsTest, EverySnapLandsWithinOnePercentOfAFrameWidth) {
    // Facings a little under half a frame apart, and a little under a frame apart: SIFT matches each
    // snap one facing off.
    for (const int period : {140, 260}) {
        SCOPED_TRACE("facings every " + std::to_string(period) + " pixels");
        const FrameRenderer renderer(makeSweep(handHeldSweep(), repeatedFacings(period, {1100, 470})));
        FrameFeed feed(renderer);
        SnapPanoEngine engine;
        const EngineOutput out = engine.run(feed);
        const PlacementScore score = scorePlacements(out.placements, renderer.sweep().truth, feed.framesHandedOut());
        ASSERT_TRUE(score.fitted) << out.note;
        // A snap at every half frame width and one at the end, none refused.
        EXPECT_GE(out.placements.size(), 6u) << out.note;
        EXPECT_GE(score.coverage, 0.9) << out.note;
        EXPECT_LE(score.maxErrorFraction, 0.01) << out.note << ", mean " << score.meanErrorFraction;
    }
}

}  // namespace
}  // namespace sim::eval
