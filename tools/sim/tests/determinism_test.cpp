// The same seed gives the same sweep, byte for byte.
#include <gtest/gtest.h>

#include "sim/renderer.h"
#include "test_sweeps.h"

namespace sim {
namespace {

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(DeterminismTest, SameSeedGivesSameSceneAndFrames) {
    const Scene a = renderShelfScene({11, 800, 400, 2});
    const Scene b = renderShelfScene({11, 800, 400, 2});
    EXPECT_TRUE(sameBytes(a.image, b.image));
    EXPECT_FALSE(sameBytes(a.image, renderShelfScene({12, 800, 400, 2}).image));

    SweepSettings settings = test::smallSweepSettings();
    settings.path.shake = 1;
    settings.path.speedChange = 0.3;
    settings.render = {3.0, 0.8, 0.1};
    settings.seed = 5;
    const FrameRenderer first(makeSweep(settings, std::make_shared<Scene>(a)));
    const FrameRenderer second(makeSweep(settings, std::make_shared<Scene>(b)));
    ASSERT_EQ(first.frameCount(), second.frameCount());
    // Frames depend on nothing but their index: render the second sweep backwards.
    for (int i = first.frameCount() - 1; i >= 0; i -= 3) EXPECT_EQ(first.render(i).data, second.render(i).data) << i;

    settings.seed = 6;
    const FrameRenderer other(makeSweep(settings, std::make_shared<Scene>(a)));
    EXPECT_NE(first.render(0).data, other.render(0).data);
}

}  // namespace
}  // namespace sim
