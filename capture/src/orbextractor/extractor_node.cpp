/*
 * Splits a quadtree node into four children, the step by which the keypoint distribution gains
 * nodes.
 */
#include "orbextractor/extractor_node.h"

#include <cmath>

namespace Retail {

void ExtractorNode::DivideNode(ExtractorNode& n1, ExtractorNode& n2, ExtractorNode& n3, ExtractorNode& n4) {
    // Rounding up gives the left and top children the odd pixel: a width of 5 splits into 3 and 2.
    const int halfX = static_cast<int>(std::ceil(static_cast<float>(UR.x - UL.x) / 2));
    const int halfY = static_cast<int>(std::ceil(static_cast<float>(BR.y - UL.y) / 2));

    n1.UL = UL;
    n1.UR = cv::Point2i(UL.x + halfX, UL.y);
    n1.BL = cv::Point2i(UL.x, UL.y + halfY);
    n1.BR = cv::Point2i(UL.x + halfX, UL.y + halfY);

    n2.UL = n1.UR;
    n2.UR = UR;
    n2.BL = n1.BR;
    n2.BR = cv::Point2i(UR.x, UL.y + halfY);

    n3.UL = n1.BL;
    n3.UR = n1.BR;
    n3.BL = BL;
    n3.BR = cv::Point2i(n1.BR.x, BL.y);

    n4.UL = n3.UR;
    n4.UR = n2.BR;
    n4.BL = n3.BR;
    n4.BR = BR;

    for (ExtractorNode* child : {&n1, &n2, &n3, &n4}) child->vKeys.reserve(vKeys.size());

    // The strict comparisons send a keypoint on a mid line right or down, so none is lost or
    // duplicated.
    for (const cv::KeyPoint& kp : vKeys) {
        const bool top = kp.pt.y < n1.BR.y;
        if (kp.pt.x < n1.UR.x)
            (top ? n1 : n3).vKeys.push_back(kp);
        else
            (top ? n2 : n4).vKeys.push_back(kp);
    }

    // Empty children stay unmarked; expand drops them.
    for (ExtractorNode* child : {&n1, &n2, &n3, &n4})
        if (child->vKeys.size() == 1) child->bNoMore = true;
}

}  // namespace Retail
