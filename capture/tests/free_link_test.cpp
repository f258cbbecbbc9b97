// The free-mode link against the simulator's camera model: two shots whose rotations the sensors
// measured exactly are linked by their true relative homography, the hand's turns included.
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "frame/frame.h"
#include "pano/nearest_affine.h"
#include "pose/camera.h"
#include "sim/camera.h"
#include "sim/pose.h"
#include "stitcher/free_link.h"
#include "test_support.h"

namespace {

using Retail::Frame;

// The largest distance between where A and B put the corners of a width x height image.
double cornerDistance(const cv::Matx33d& A, const cv::Matx33d& B, cv::Size size) {
    const auto a = sim::mapCorners(A, size), b = sim::mapCorners(B, size);
    double d = 0;
    for (size_t k = 0; k < a.size(); ++k) d = std::max(d, cv::norm(a[k] - b[k]));
    return d;
}

// The sensors read headings from their own north; the truth's headings count from the first shot's.
void setSensorAngles(Frame& frame, const sim::Pose& pose, double firstHeading) {
    frame.sensorPose.r[0] = firstHeading + pose.yaw;
    frame.sensorPose.r[1] = pose.pitch;
    frame.sensorPose.r[2] = pose.roll;
}

constexpr double degree = CV_PI / 180;

// The engine's tracking camera and the simulator's, for the 240 x 320 tracking image of a phone.
class FreeLinkTest : public ::testing::Test {
protected:
    const Retail::StitchConfig config = phoneConfig(480, 640, 40);
    const Retail::Camera camera{&config};
    const sim::Camera truthCamera = sim::Camera::forImage(config.width, config.height);
    const cv::Size size{config.width, config.height};
};

}  // namespace

// A third of a frame apart along the shelf, 1 % closer, each held with its own turn of a few tenths
// of a degree: seen square on, the second shot is an enlarged, shifted copy of the first, so the
// link is the true relative homography to within a thousandth of a pixel. The affine map nearest to
// that homography as the camera saw it, which dropped the turns, is 1.6 px off at the corners.
TEST_F(FreeLinkTest, KeepsTheTurnsThatTheSensorsMeasured) {
    sim::Pose first, previous, shot;
    first.pitch = 0.2 * degree, first.roll = 0.1 * degree;
    previous.yaw = -0.5 * degree, previous.pitch = 0.35 * degree, previous.roll = -0.5 * degree, previous.x = 0.5;
    shot.yaw = 0.1 * degree, shot.pitch = -0.3 * degree, shot.roll = 0.4 * degree, shot.x = 0.8, shot.y = 0.01;
    shot.z = 0.01;
    Frame firstShot(&config, false), previousShot(&config, false), currentShot(&config, false);
    const double firstHeading = 30 * degree;
    setSensorAngles(firstShot, first, firstHeading);
    setSensorAngles(previousShot, previous, firstHeading);
    setSensorAngles(currentShot, shot, firstHeading);

    const cv::Matx33d truth = sim::poseHomography(previous, truthCamera).inv() * sim::poseHomography(shot, truthCamera);
    const cv::Matx33d link =
        Retail::freeModeLink(truth, Retail::squareOnView(previousShot, firstShot, 0, camera),
                             Retail::squareOnView(currentShot, firstShot, 0, camera), camera, false);
    EXPECT_LT(cornerDistance(link, truth, size), 1e-3);

    cv::Matx33d plain;
    ASSERT_TRUE(pano::nearestAffine(truth, 0, 0, size.width, size.height, plain));
    EXPECT_GT(cornerDistance(plain, truth, size), 1);
}

// A row of shots along the shelf, the first one held turned by half a degree, the others each with
// their own turn of a few tenths and their own distance: the links, seen square on to the first
// shot's heading, scale across and down differently, and the shelf's heading is the one that makes
// them agree. Placed anew under it with one scale per link, every shot lands where the truth has it
// relative to the first; under the first shot's heading with one scale, the last shot is pixels off.
TEST_F(FreeLinkTest, ReadsTheShelfsHeadingFromTheLinksAndPlacesTheRowSquareOnToIt) {
    const double yaws[] = {0.5, -0.2, 0.3, 0.1, -0.35, 0.2, 0};
    const double pitches[] = {0.1, -0.3, 0.2, 0.35, -0.1, 0, 0.25};
    const double closer[] = {0, 0.004, -0.006, 0.003, 0.006, -0.002, 0.001};

    std::vector<std::unique_ptr<Frame>> store;
    std::vector<Frame*> shots;
    std::vector<cv::Matx33d> truth;  // each shot's pixels to the first shot's
    cv::Matx33d previousPose;
    for (size_t k = 0; k < 7; ++k) {
        sim::Pose pose;
        pose.yaw = yaws[k] * degree, pose.pitch = pitches[k] * degree, pose.x = 0.29 * double(k), pose.z = closer[k];
        store.push_back(std::make_unique<Frame>(&config, false));
        Frame& shot = *store.back();
        setSensorAngles(shot, pose, 30 * degree);
        const cv::Matx33d toZero = sim::poseHomography(pose, truthCamera);
        if (k > 0) shot.homographyToLastImage = cv::Mat(previousPose.inv() * toZero);
        previousPose = toZero;
        truth.push_back(sim::poseHomography(sim::Pose{yaws[0] * degree, pitches[0] * degree}, truthCamera).inv() *
                        toZero);
        shots.push_back(&shot);
    }
    shots[0]->homographyOfPano = cv::Mat(cv::Matx33d::eye());

    bool found = false;
    const double heading = Retail::shelfHeading(shots, camera, found);
    ASSERT_TRUE(found);
    EXPECT_NEAR(heading / degree, -0.5, 0.01);
    Retail::chainSquareOn(shots, heading, camera);
    for (size_t k = 1; k < shots.size(); ++k)
        EXPECT_LT(cornerDistance(cv::Matx33d(shots[k]->homographyOfPano), truth[k], size), 0.05) << k;

    Retail::chainSquareOn(shots, 0, camera);
    EXPECT_GT(cornerDistance(cv::Matx33d(shots.back()->homographyOfPano), truth.back(), size), 1);
}
