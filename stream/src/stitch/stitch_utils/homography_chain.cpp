/*
 * Turns a list of links between neighbouring keyframes into placements in one common frame, in
 * place. Two builders chain forward from the first keyframe, one works outwards from the middle. A
 * point meets the rightmost matrix first, so going forward each new link is multiplied on the
 * right. Only remapToFirstAnchor tests its products, through isValidHomography, and can stop
 * early. In all three the first list entry has no effect on the result.
 */
#include "stitch/stitch_utils/homography_chain.h"

#include <algorithm>
#include <cmath>

#include "stitch/stitch_utils/corner_mapping.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr float kChainMinAreaRatio = 0.05f;

// Twice the signed area of a closed polygon, negated: sum of (x(i+1) - x(i)) (y(i+1) + y(i)). Its sign
// tells the winding; its magnitude is twice the area.
double windingSum(const std::vector<cv::Point2d>& polygon) {
    // For corners (0, 0), (4, 0), (4, 3), (0, 3) only the bottom edge counts: (0 - 4) * (3 + 3) =
    // -24, twice the area of 12.
    double sum = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const cv::Point2d& a = polygon[i];
        const cv::Point2d& b = polygon[(i + 1) % polygon.size()];
        sum += (b.x - a.x) * (b.y + a.y);
    }
    return sum;
}

}  // namespace

bool isValidHomography(const cv::Mat& H, const std::vector<cv::Point2f>& corners, float min_area_ratio) {
    if (H.empty() || H.rows != 3 || H.cols != 3 || H.channels() != 1 || corners.size() != 4) return false;
    const cv::Matx33d h = toMatx33d(H);
    const double det = cv::determinant(h);
    // The comparison is negated so that a determinant that is not a number is rejected too; the
    // next test does the same.
    if (!(std::abs(det) >= 1e-10)) {
        LOGE("Invalid homography: determinant is zero or near-zero (%f)", det);
        return false;
    }
    if (!(std::abs(h(0, 0)) >= 0.3 && std::abs(h(1, 1)) >= 0.3 && std::abs(h(2, 2)) >= 1e-10)) {
        LOGE("Invalid homography: last element H[0][0],H[1][1],H[2][2] is too small (%f, %f, %f)", h(0, 0), h(1, 1),
             h(2, 2));
        return false;
    }
    std::vector<cv::Point2d> input;
    std::vector<cv::Point2d> mapped;
    for (const cv::Point2f& corner : corners) {
        input.emplace_back(corner.x, corner.y);
        mapped.push_back(mapPoint(h, corner));
    }
    const double input_sum = windingSum(input);
    const double mapped_sum = windingSum(mapped);
    // A zero area on either side gives a product of 0 and passes here; the area ratio below then
    // rejects it.
    if (input_sum * mapped_sum < 0) {
        LOGE("Invalid homography: input and output winding numbers do not match (%f, %f)", input_sum, mapped_sum);
        return false;
    }
    const double input_area = std::abs(input_sum) / 2;
    const double mapped_area = std::abs(mapped_sum) / 2;
    // Growing and shrinking count alike: an area of 100 mapped to 2500 gives min(25, 0.04) = 0.04,
    // the same as 2500 mapped to 100.
    const double ratio = std::min(mapped_area / input_area, input_area / mapped_area);
    LOGE("Area ratio: %f", ratio);
    // Written so that a ratio that is not a number (a corner mapped to infinity) fails too.
    if (!(ratio >= min_area_ratio)) {
        LOGE("Invalid homography: area ratio is out of bounds (%f)", ratio);
        return false;
    }
    return true;
}

int remapToFirstAnchor(std::vector<cv::Mat>& homographies, std::vector<cv::Point2f> corners) {
    if (homographies.empty()) return 0;
    std::vector<cv::Mat> global;
    global.reserve(homographies.size());
    global.push_back(cv::Mat::eye(3, 3, CV_32F));
    for (size_t i = 1; i < homographies.size(); ++i) {
        // The product needs both matrices to have the same element type, hence the float identity
        // at the start.
        cv::Mat candidate = global.back() * homographies[i];
        if (!isValidHomography(candidate, corners, kChainMinAreaRatio)) return static_cast<int>(i);
        global.push_back(candidate);
    }
    homographies = std::move(global);
    return static_cast<int>(homographies.size());
}

// With five links and a group size of 2 the groups become {I, H1}, {I, H3}, {I}; the second is
// then multiplied by H1 H2, the third by H1 H2 H3 H4.
int remapByGroups(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& /*corners*/, int group_size) {
    const size_t g = static_cast<size_t>(std::max(group_size, 1));
    std::vector<std::vector<cv::Mat>> groups;
    std::vector<cv::Mat> first_links;
    for (size_t start = 0; start < homographies.size(); start += g) {
        const size_t end = std::min(start + g, homographies.size());
        std::vector<cv::Mat> group;
        for (size_t i = start; i < end; ++i) group.push_back(homographies[i].clone());
        // Copied before the next line, which can write the identity into the same elements. The
        // clones above keep that write away from the caller's matrices.
        first_links.push_back(group.front().clone());
        group.front() = cv::Mat::eye(3, 3, CV_32F);
        for (size_t i = 1; i < group.size(); ++i) group[i] = cv::Mat(group[i - 1] * group[i]);
        groups.push_back(std::move(group));
    }
    // Must run in ascending order: the last matrix of group k - 1 has to be global already when T
    // is formed from it.
    for (size_t k = 1; k < groups.size(); ++k) {
        const cv::Mat T = groups[k - 1].back() * first_links[k];
        for (cv::Mat& m : groups[k]) m = cv::Mat(T * m);
    }
    homographies.clear();
    for (std::vector<cv::Mat>& group : groups) {
        for (cv::Mat& m : group) homographies.push_back(std::move(m));
    }
    return 0;
}

int remapToMidAnchor(std::vector<cv::Mat>& homographies) {
    if (homographies.empty()) return 0;
    const size_t n = homographies.size();
    const size_t m = n / 2;
    std::vector<cv::Mat> global(n);
    global[m] = cv::Mat::eye(3, 3, CV_32F);
    // Link k maps keyframe k into k - 1, so its inverse leads back towards the middle. For n = 4:
    // G2 = I, G1 = inv(H2), G0 = inv(H2) inv(H1). Stopping at k = 1 keeps the unsigned index from
    // wrapping.
    for (size_t k = m; k >= 1; --k) global[k - 1] = global[k] * homographies[k].inv();
    for (size_t i = m + 1; i < n; ++i) global[i] = global[i - 1] * homographies[i];
    homographies = std::move(global);
    return 0;
}

}  // namespace stitchsdk
