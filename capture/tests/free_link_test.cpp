// The free-mode link against the simulator's camera model: two shots whose rotations the sensors
// measured exactly are linked by their true relative homography, the hand's turns included.
#include <algorithm>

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

}  // namespace

// A third of a frame apart along the shelf, 1 % closer, each held with its own turn of a few tenths
// of a degree: seen square on, the second shot is an enlarged, shifted copy of the first, so the
// link is the true relative homography to within a thousandth of a pixel. The affine map nearest to
// that homography as the camera saw it, which dropped the turns, is 1.6 px off at the corners.
TEST(FreeLinkTest, KeepsTheTurnsThatTheSensorsMeasured) {
    const Retail::StitchConfig config = phoneConfig(480, 640, 40);
    const Retail::Camera camera(&config);
    const sim::Camera truthCamera = sim::Camera::forImage(config.width, config.height);
    const cv::Size size(config.width, config.height);
    const double degree = CV_PI / 180;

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
    const cv::Matx33d link = Retail::freeModeLink(truth, Retail::squareOnView(previousShot, firstShot, camera),
                                                  Retail::squareOnView(currentShot, firstShot, camera), camera);
    EXPECT_LT(cornerDistance(link, truth, size), 1e-3);

    cv::Matx33d plain;
    ASSERT_TRUE(pano::nearestAffine(truth, 0, 0, size.width, size.height, plain));
    EXPECT_GT(cornerDistance(plain, truth, size), 1);
}
