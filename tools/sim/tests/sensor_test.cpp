// Sensor readings decode, with the capture engine's formulas, into the pose they were made for.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sensor.h"

namespace sim {
namespace {

// The capture engine's decoding of a rotation-sensor reading, in single precision.
std::array<double, 3> anglesFromRotation(const std::array<float, 9>& v) {
    return {std::atan2(v[5], v[2]), -std::asin(v[8]), std::atan2(v[6], v[7])};
}

// The capture engine's decoding of a gravity reading: yaw stays 0.
std::array<double, 3> anglesFromGravity(const std::array<float, 3>& g) {
    const float n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    return {0.0, -std::asin(double(g[2] / n)), std::atan2(double(g[0] / n), double(g[1] / n))};
}

class SensorTest : public ::testing::TestWithParam<Pose> {};

TEST_P(SensorTest, ReadingsDecodeToThePose) {
    const Pose pose = GetParam();
    const SensorReading reading = sensorReadingFor(pose);
    const auto fromRotation = anglesFromRotation(reading.rotation);
    EXPECT_NEAR(fromRotation[0], pose.yaw, 2e-6);
    EXPECT_NEAR(fromRotation[1], pose.pitch, 2e-6);
    EXPECT_NEAR(fromRotation[2], pose.roll, 2e-6);
    const auto fromGravity = anglesFromGravity(reading.gravity);
    EXPECT_NEAR(fromGravity[1], pose.pitch, 2e-6);
    EXPECT_NEAR(fromGravity[2], pose.roll, 2e-6);

    // Both sensors describe one device: an orthonormal rotation, gravity along world up.
    const cv::Matx33d R(reading.rotation[0], reading.rotation[1], reading.rotation[2], reading.rotation[3],
                        reading.rotation[4], reading.rotation[5], reading.rotation[6], reading.rotation[7],
                        reading.rotation[8]);
    EXPECT_LT(cv::norm(R * R.t() - cv::Matx33d::eye()), 1e-6);
    EXPECT_NEAR(cv::determinant(R), 1.0, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reading.gravity[size_t(i)], kStandardGravity * R(2, i), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Poses, SensorTest,
                         ::testing::Values(Pose{}, Pose{0.3, 0, 0}, Pose{-0.3, 0, 0}, Pose{0, 0.4, 0}, Pose{0, -0.4, 0},
                                           Pose{0, 0, 0.5}, Pose{0, 0, -0.5}, Pose{0.2, -0.3, 0.4, 0.5, -0.2, 0.1},
                                           Pose{2.5, 0.1, -0.2}, Pose{-3.0, -0.2, 0.1}, Pose{0.1, 1.2, 0.3},
                                           Pose{0, 0, 1.5707963}));

TEST(SensorTest, HeldUprightGravityPointsUpTheScreen) {
    const SensorReading upright = sensorReadingFor({});
    EXPECT_NEAR(upright.gravity[0], 0, 1e-6);
    EXPECT_NEAR(upright.gravity[1], kStandardGravity, 1e-5);
    EXPECT_NEAR(upright.gravity[2], 0, 1e-6);
    // Turned a quarter counter-clockwise: gravity along the device's x axis, roll +pi/2.
    const SensorReading turned = sensorReadingFor({0, 0, CV_PI / 2});
    EXPECT_NEAR(turned.gravity[0], kStandardGravity, 1e-5);
    EXPECT_NEAR(turned.gravity[1], 0, 1e-5);
}

}  // namespace
}  // namespace sim
