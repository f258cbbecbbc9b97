#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orbextractor/orb_extractor.h"
#include "orbextractor/orb_pattern.h"
#include "pano/testing/test_data.h"

namespace Retail {
namespace {

struct QuotaCase {
    int nfeatures;
    float scaleFactor;
    int nlevels;
    std::vector<int> quotas;
};

TEST(OrbTables, LevelQuotasFallGeometricallyAndSumToTheTotal) {
    const QuotaCase cases[] = {
        {200, 1.2f, 2, {109, 91}},
        {200, 1.2f, 1, {200}},
        {500, 1.2f, 8, {109, 90, 75, 63, 52, 44, 36, 31}},
        {1000, 2.0f, 3, {571, 286, 143}},
    };
    for (const QuotaCase& c : cases) {
        OrbExtractor extractor(c.nfeatures, c.scaleFactor, c.nlevels, 20, 7);
        EXPECT_EQ(extractor.featuresPerLevel(), c.quotas) << c.nfeatures << " over " << c.nlevels;
    }
}

TEST(OrbTables, ScaleFactorsArePowersOfTheScale) {
    OrbExtractor extractor(200, 1.2f, 3, 20, 7);
    EXPECT_EQ(extractor.scaleFactors(), (std::vector<float>{1.0f, 1.2f, 1.2f * 1.2f}));
}

// The orientation patch is a digital circle of radius 15 that looks the same after a quarter turn:
// the set {(u, v) : |u| <= umax[|v|]} equals its transpose.
TEST(OrbTables, UmaxDescribesASymmetricCircle) {
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    const std::vector<int>& umax = extractor.umaxTable();
    EXPECT_EQ(umax, (std::vector<int>{15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3}));
    for (int v = 0; v <= 15; ++v)
        for (int u = 0; u <= 15; ++u) EXPECT_EQ(u <= umax[v], v <= umax[u]) << "u " << u << " v " << v;
}

// Keypoints keep 19 pixels from a level's border (16 plus FAST's 3), so every rotated sample of the
// pattern must lie within 19 pixels of the keypoint.
TEST(OrbTables, PatternStaysInsideTheKeypointMargin) {
    double radius = 0;
    for (const auto& point : kOrbPattern31) radius = std::max(radius, std::hypot(point[0], point[1]));
    EXPECT_LT(std::lround(radius), 19);
}

TEST(OrbTables, PatternIsTheStandardOne) {
    PANO_DATA_FILE_OR_SKIP(path, "orb_pattern_31.txt");
    std::ifstream file(path);
    std::vector<int> numbers;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        for (int value; fields >> value;) numbers.push_back(value);
    }
    ASSERT_EQ(numbers.size(), 2u * kOrbPatternPoints);
    for (int k = 0; k < kOrbPatternPoints; ++k) {
        EXPECT_EQ(kOrbPattern31[k][0], numbers[2 * k]) << "point " << k;
        EXPECT_EQ(kOrbPattern31[k][1], numbers[2 * k + 1]) << "point " << k;
    }
}

}  // namespace
}  // namespace Retail
