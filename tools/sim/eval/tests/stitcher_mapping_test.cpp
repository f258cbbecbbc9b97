// The placements read back from cv::Stitcher really are where it drew the images.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "eval/opencv_stitcher.h"
#include "eval/stitcher_mapping.h"
#include "sim/renderer.h"

namespace sim::eval {
namespace {

// Upright 240 x 320 frames of a small shelf seen from the given poses.
std::vector<cv::Mat> framesAt(const std::vector<Pose>& poses) {
    // Static, so the shelf is rendered once and shared by the calls of every test case.
    static const auto scene = std::make_shared<Scene>(renderShelfScene({3, 900, 400, 2}));
    SweepSettings settings;
    settings.bufferSize = {320, 240};
    // One path frame is enough: the sweep is made for its camera and planeToScene, and its own
    // frames are replaced below.
    settings.path.maxFrames = 1;
    Sweep sweep = makeSweep(settings, scene);
    std::vector<FrameTruth>& frames = sweep.truth.frames;
    frames.clear();
    for (const Pose& pose : poses) {
        FrameTruth f;
        f.index = int(frames.size());
        f.pose = pose;
        // Applied right to left: a frame pixel goes through the pose to the zero pose's plane,
        // then to scene pixels. It must agree with the pose, as both describe the same frame.
        f.homography = sweep.truth.planeToScene * poseHomography(pose, sweep.truth.camera);
        frames.push_back(f);
    }
    const FrameRenderer renderer(sweep);
    std::vector<cv::Mat> images;
    for (int i = 0; i < renderer.frameCount(); ++i) images.push_back(renderer.renderUpright(i));
    return images;
}

// Mean colour difference between image points and the panorama pixels they are mapped to.
double sampledDifference(const cv::Mat& panorama, const cv::Mat& image, const StitcherMapping& mapping, size_t k,
                         const cv::Point2d& shift) {
    double sum = 0;
    int n = 0;
    // Every fifth pixel, 8 pixels clear of the borders: 45 x 61 points for a 240 x 320 frame.
    for (int y = 8; y < image.rows - 8; y += 5) {
        for (int x = 8; x < image.cols - 8; x += 5) {
            const cv::Point2d q = mapping.toPanorama(k, {double(x), double(y)}) + shift;
            const cv::Point p(cvRound(q.x), cvRound(q.y));
            // Points mapped outside the panorama are left out of the mean rather than counted as a
            // difference.
            if (p.x < 0 || p.y < 0 || p.x >= panorama.cols || p.y >= panorama.rows) continue;
            const cv::Vec3b a = image.at<cv::Vec3b>(y, x), b = panorama.at<cv::Vec3b>(p);
            sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
            // Three channels per point, so the result is a difference per channel on the 0-255
            // scale.
            n += 3;
        }
    }
    // With no point inside the panorama the huge value fails the upper limit in the test, where 0
    // would pass as a perfect match.
    return n ? sum / n : 1e9;
}

struct MappingCase {
    const char* name;
    cv::Stitcher::Mode mode;
    bool turning;              // the camera turns on the spot instead of moving along the shelf
    double registrationResol;  // megapixels; below the frames' size the stitcher registers scaled copies
};

class StitcherMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(StitcherMappingTest, MappedPointsLandOnTheirPixelsInThePanorama) {
    const MappingCase& c = GetParam();
    std::vector<Pose> poses;
    // Four poses: turned by 0, -0.2, -0.4 and -0.6, or moved by 0, 0.3, 0.6 and 0.9.
    for (int i = 0; i < 4; ++i) poses.push_back(c.turning ? Pose{-0.2 * i, 0, 0} : Pose{0, 0, 0, 0.3 * i, 0, 0});
    const std::vector<cv::Mat> images = framesAt(poses);
    cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(c.mode);
    // Has to precede stitch(). A 240 x 320 frame has 0.0768 megapixels, so 0.6 keeps its full size
    // while 0.05 shrinks each side to about 0.81.
    stitcher->setRegistrationResol(c.registrationResol);
    cv::Mat panorama;
    ASSERT_EQ(stitcher->stitch(images, panorama), cv::Stitcher::OK);
    std::vector<cv::Size> sizes;
    for (const cv::Mat& image : images) sizes.push_back(image.size());
    const StitcherMapping mapping(*stitcher, sizes);
    // The stitcher may drop images it cannot match; here all four must be placed.
    ASSERT_EQ(mapping.images().size(), images.size());

    for (size_t k = 0; k < mapping.images().size(); ++k) {
        // k counts the placed images; images()[k] is that image's index in the input.
        const cv::Mat& image = images[size_t(mapping.images()[k])];
        const double right = sampledDifference(panorama, image, mapping, k, {0, 0});
        EXPECT_LT(right, 10) << "image " << k;
        // The control: a shift of only (3, 2) pixels must look clearly worse, or a picture with
        // little detail would pass with a wrong mapping.
        EXPECT_GT(sampledDifference(panorama, image, mapping, k, {3, 2}), right + 5) << "image " << k;
        const auto corners = mapping.corners(k);
        // The third corner is bottom-right, at (cols, rows) and not at the last pixel's centre.
        EXPECT_LT(cv::norm(corners[2] - mapping.toPanorama(k, {double(image.cols), double(image.rows)})), 1e-9);
    }
}

// Each mode gets the motion its model suits: affine scans for the moving camera, rotation for the
// turning one. The lambda puts the case's name in the test's name, so names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Modes, StitcherMappingTest,
                         ::testing::Values(MappingCase{"scans", cv::Stitcher::SCANS, false, 0.6},
                                           MappingCase{"scansRegisteredSmaller", cv::Stitcher::SCANS, false, 0.05},
                                           MappingCase{"panorama", cv::Stitcher::PANORAMA, true, 0.6},
                                           MappingCase{"panoramaRegisteredSmaller", cv::Stitcher::PANORAMA, true,
                                                       0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OpenCvStitcherEngineTest, TakesOneFrameEveryInterval) {
    // The picks are the first frames at or after 0, 800, 1600 and 2400: 0, 900, 1800 and 2400.
    // Counted from the frame taken at 1800, the next would be due at 2600 and index 8 would be
    // missed.
    const std::vector<int64_t> timestamps = {0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400};
    EXPECT_EQ(OpenCvStitcherEngine::chooseFrames(timestamps, 800), (std::vector<int>{0, 3, 6, 8}));
    // Nothing reaches 1600 here, so the last frame, at 1000, is not taken.
    EXPECT_EQ(OpenCvStitcherEngine::chooseFrames({0, 300, 600, 900, 1000}, 800), (std::vector<int>{0, 3}));
}

}  // namespace
}  // namespace sim::eval
