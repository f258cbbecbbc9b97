#pragma once

#include <list>
#include <memory_resource>
#include <vector>

#include <opencv2/core/types.hpp>

namespace Retail {

// One node of the quadtree that spreads keypoints over a pyramid level: a rectangle and the
// keypoints inside it. A node holding a single keypoint is a leaf (bNoMore).
class ExtractorNode {
public:
    // Splits the rectangle into four quarters that share the mid lines and hands every keypoint
    // to the quarter that holds it: n1 top-left, n2 top-right, n3 bottom-left, n4 bottom-right.
    void DivideNode(ExtractorNode& n1, ExtractorNode& n2, ExtractorNode& n3, ExtractorNode& n4);

    std::vector<cv::KeyPoint> vKeys;
    cv::Point2i UL, UR, BL, BR;
    std::pmr::list<ExtractorNode>::iterator lit;
    bool bNoMore = false;
};

}  // namespace Retail
