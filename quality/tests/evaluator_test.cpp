// The quality value from the findings: tilt first, then coverage by the box enclosing all detections.
#include <gtest/gtest.h>

#include <cmath>

#include "pano/invariant.h"
#include "shotgrade/evaluator.h"

namespace {

// Findings are a detection count with score, left, top, right, bottom for each, then a segment
// count with angle and two end points for each. The expected quality is 0 for a good shot, 1 for
// too little coverage and 2 for tilt.
struct VerdictCase {
    const char* what;
    std::vector<float> findings;  // from position 1 on
    float angleThreshold;
    float areaThreshold;
    float quality;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, GivesTheQualityValue) {
    const VerdictCase& c = GetParam();
    // 99 is no quality value, so a verdict that was never written cannot pass.
    std::vector<float> result{99};
    result.insert(result.end(), c.findings.begin(), c.findings.end());
    Evaluator::evaluate(result, c.angleThreshold, c.areaThreshold);
    EXPECT_EQ(result[0], c.quality) << c.what;
    EXPECT_TRUE(std::equal(c.findings.begin(), c.findings.end(), result.begin() + 1)) << c.what;
}

// What YOLOv5::simulate and Unet::simulate append, one after the other.
const std::vector<float> kSimulated{1, 1, 0, 0, 1, 1, 1, 0, 0, 0.5f, 1, 0.5f};

// Angles of -5 and 5 spread over 10: beyond 8 but not beyond 10, so equality passes. The two
// corner boxes cover half the photo themselves, yet their enclosing box covers all of it. The
// small box covers 0.2 * 0.2 = 0.04, less than 0.05.
INSTANTIATE_TEST_SUITE_P(
    Findings, VerdictTest,
    ::testing::Values(
        VerdictCase{"simulated findings", kSimulated, 0, 1, 0},
        VerdictCase{"nothing found, coverage asked", {0, 0}, 10, 0.1f, 1},
        VerdictCase{"nothing found, no coverage asked", {0, 0}, 10, 0, 0},
        VerdictCase{"spread of -5 and +5 beyond 8", {0, 2, -5, 0, 0, 1, 1, 5, 0, 0, 1, 1}, 8, 0, 2},
        VerdictCase{"spread of -5 and +5 within 10", {0, 2, -5, 0, 0, 1, 1, 5, 0, 0, 1, 1}, 10, 0, 0},
        VerdictCase{"a single -12 beyond 10", {0, 1, -12, 0, 0, 1, 1}, 10, 0, 2},
        VerdictCase{"tilt before coverage", {0, 1, 15, 0, 0, 1, 1}, 10, 0.5f, 2},
        VerdictCase{"two corners enclose the photo", {2, 0.9f, 0, 0, 0.5f, 0.5f, 0.8f, 0.5f, 0.5f, 1, 1, 0}, 10, 1, 0},
        VerdictCase{"a small box", {1, 0.9f, 0.4f, 0.4f, 0.6f, 0.6f, 0}, 10, 0.05f, 1},
        VerdictCase{"a box with l = r covers nothing", {1, 0.9f, 0.5f, 0, 0.5f, 1, 0}, 10, 0.01f, 1},
        VerdictCase{"a box with t > b covers nothing", {1, 0.9f, 0, 0.6f, 1, 0.4f, 0}, 10, 0.01f, 1}));

// The counts are floats inside the data they describe, so each must be a whole number that fits
// the remaining length before it is used as one.
TEST(EvaluatorTest, CountsThatDoNotFitTheVectorAreRefused) {
    const std::vector<std::vector<float>> malformed = {
        {0},                       // no detection count
        {0, 1, 0.9f, 0, 0, 1},     // a detection cut short
        {0, 0},                    // no segment count
        {0, 0, 2, 0, 0, 0, 1, 1},  // one segment of two
        {0, -1, 0},                // negative
        {0, 0.5f, 0},              // not a whole number
        {0, 1e30f, 0},             // far beyond the vector
        {0, 0, std::nanf("")},     // not a number
    };
    // Copied, because evaluate takes a vector it may write to.
    for (std::vector<float> result : malformed) {
        EXPECT_THROW(Evaluator::evaluate(result, 10, 0.1f), pano::InvariantError) << result.size();
    }
}

}  // namespace
