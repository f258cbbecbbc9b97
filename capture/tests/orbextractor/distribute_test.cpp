#include <vector>

#include <gtest/gtest.h>

#include "orbextractor/orb_extractor.h"

namespace Retail {
namespace {

cv::KeyPoint key(float x, float y, float response) {
    return cv::KeyPoint(x, y, 7.f, -1, response);
}

TEST(ExtractorNode, DividesIntoQuartersSharingTheMidLines) {
    ExtractorNode node;
    node.UL = {0, 0};
    node.UR = {5, 0};
    node.BL = {0, 3};
    node.BR = {5, 3};
    // Odd sides round the half up; a key on a mid line belongs to the right or lower quarter.
    node.vKeys = {key(2.9f, 1.9f, 1), key(3, 0, 2), key(0, 2, 3), key(3, 2, 4), key(4, 2.5f, 5)};
    ExtractorNode n1, n2, n3, n4;
    node.DivideNode(n1, n2, n3, n4);

    EXPECT_EQ(n1.UL, cv::Point2i(0, 0));
    EXPECT_EQ(n1.BR, cv::Point2i(3, 2));
    EXPECT_EQ(n2.UR, cv::Point2i(5, 0));
    EXPECT_EQ(n2.BL, cv::Point2i(3, 2));
    EXPECT_EQ(n3.BL, cv::Point2i(0, 3));
    EXPECT_EQ(n3.UR, cv::Point2i(3, 2));
    EXPECT_EQ(n4.UL, cv::Point2i(3, 2));
    EXPECT_EQ(n4.BR, cv::Point2i(5, 3));

    const auto responses = [](const ExtractorNode& n) {
        std::vector<float> r;
        for (const cv::KeyPoint& kp : n.vKeys) r.push_back(kp.response);
        return r;
    };
    EXPECT_EQ(responses(n1), std::vector<float>{1});
    EXPECT_EQ(responses(n2), std::vector<float>{2});
    EXPECT_EQ(responses(n3), std::vector<float>{3});
    EXPECT_EQ(responses(n4), (std::vector<float>{4, 5}));
    EXPECT_TRUE(n1.bNoMore && n2.bNoMore && n3.bNoMore);
    EXPECT_FALSE(n4.bNoMore);
}

struct DistributeCase {
    const char* name;
    int maxX, maxY, N;
    std::vector<cv::KeyPoint> keys;
    std::vector<cv::Point2f> expected;  // in the order of the node list
};

TEST(DistributeOctTree, KeepsTheStrongestKeyOfEachLeafInNodeOrder) {
    const DistributeCase cases[] = {
        // One division reaches the quota. Children go to the front of the list, so the bottom-right
        // quarter comes first; in the top-left quarter the first of two equal maxima wins.
        {"one round",
         64,
         64,
         4,
         {key(10, 10, 5), key(12, 20, 9), key(20, 12, 9), key(40, 10, 3), key(10, 40, 7), key(20, 50, 2),
          key(50, 50, 1)},
         {{50, 50}, {10, 40}, {40, 10}, {12, 20}}},
        // A full second round would overshoot 5 nodes, so the fullest node (top-left, three keys) is
        // divided first and the division stops there, one node past the quota.
        {"fullest first",
         64,
         64,
         5,
         {key(5, 5, 1), key(25, 5, 2), key(5, 25, 3), key(40, 5, 4), key(60, 25, 5), key(10, 40, 6), key(50, 50, 7)},
         {{5, 25}, {25, 5}, {5, 5}, {50, 50}, {10, 40}, {60, 25}}},
        // Two root nodes side by side for a region twice as wide as tall.
        {"two roots", 128, 64, 3, {key(10, 10, 1), key(100, 10, 2), key(110, 50, 3)}, {{110, 50}, {100, 10}, {10, 10}}},
        // Far taller than wide: still one root node.
        {"tall region", 20, 100, 2, {key(5, 5, 1), key(15, 90, 2)}, {{15, 90}, {5, 5}}},
        {"no keys", 64, 64, 4, {}, {}},
    };
    OrbExtractor extractor(200, 1.2f, 2, 20, 7);
    for (const DistributeCase& c : cases) {
        const std::vector<cv::KeyPoint> kept = extractor.DistributeOctTree(c.keys, 0, c.maxX, 0, c.maxY, c.N, 0);
        std::vector<cv::Point2f> positions;
        for (const cv::KeyPoint& kp : kept) positions.push_back(kp.pt);
        EXPECT_EQ(positions, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace Retail
