// Duplicate removal after tiled extraction. The rule is the greedy pairwise sweep: keypoint j goes when
// an earlier kept keypoint lies closer than the radius. Only kept points can remove others, and they are
// kept in list order, so a grid of the kept points so far answers "is a kept point within the radius" by
// looking at the neighbouring cells only: the same result as comparing every pair, in about linear time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "image_features/feature_extractor.h"
#include "pano/invariant.h"

namespace stitchsdk {
namespace {

bool closerThan(const cv::Point2f& a, const cv::Point2f& b, float radius) {
    return cv::norm(a - b) < radius;
}

bool isFinite(const cv::Point2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Cells at least `radius` wide and high, so that every point within the radius of a point lies in its
// cell or one of the eight around it. About one cell per point over the points' bounding box, whatever
// its shape, so the grid stays as small as the list and the cells hold few points each.
class KeptGrid {
public:
    KeptGrid(const std::vector<cv::KeyPoint>& keypoints, float radius) : next_(keypoints.size(), -1) {
        double minX = std::numeric_limits<double>::max(), minY = minX;
        double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
        for (const cv::KeyPoint& keypoint : keypoints) {
            if (!isFinite(keypoint.pt)) continue;
            minX = std::min(minX, double(keypoint.pt.x));
            maxX = std::max(maxX, double(keypoint.pt.x));
            minY = std::min(minY, double(keypoint.pt.y));
            maxY = std::max(maxY, double(keypoint.pt.y));
        }
        if (minX > maxX) return;  // no finite point
        origin_ = {minX, minY};
        const double width = maxX - minX;
        const double height = maxY - minY;
        const double n = static_cast<double>(keypoints.size());
        // Cells across and down in proportion to the box's sides, about n in all.
        const double across = std::clamp(std::round(std::sqrt(n * (width + radius) / (height + radius))), 1.0, n);
        const double down = std::clamp(std::round(n / across), 1.0, n);
        // A hair wider than the radius, so that rounding in the cell index never splits a close pair by
        // two cells.
        const double minimum = double(radius) * (1 + 1e-6);
        cell_ = {std::max(minimum, width / across), std::max(minimum, height / down)};
        cols_ = static_cast<int>(width / cell_.x) + 1;
        rows_ = static_cast<int>(height / cell_.y) + 1;
        head_.assign(static_cast<size_t>(cols_) * rows_, -1);
    }

    // True when a kept point lies closer than `radius` to `p` (a finite point).
    bool hasKeptNear(const std::vector<cv::KeyPoint>& keypoints, const cv::Point2f& p, float radius) const {
        const cv::Point cell = cellOf(p);
        for (int y = std::max(cell.y - 1, 0); y <= std::min(cell.y + 1, rows_ - 1); ++y) {
            for (int x = std::max(cell.x - 1, 0); x <= std::min(cell.x + 1, cols_ - 1); ++x) {
                for (int k = head_[static_cast<size_t>(y) * cols_ + x]; k >= 0; k = next_[k]) {
                    if (closerThan(keypoints[k].pt, p, radius)) return true;
                }
            }
        }
        return false;
    }

    void addKept(int index, const cv::Point2f& p) {
        const cv::Point cell = cellOf(p);
        int& head = head_[static_cast<size_t>(cell.y) * cols_ + cell.x];
        next_[index] = head;
        head = index;
    }

private:
    cv::Point cellOf(const cv::Point2f& p) const {
        const int x = static_cast<int>((p.x - origin_.x) / cell_.x);
        const int y = static_cast<int>((p.y - origin_.y) / cell_.y);
        return {std::clamp(x, 0, cols_ - 1), std::clamp(y, 0, rows_ - 1)};
    }

    cv::Point2d origin_;
    cv::Point2d cell_{1, 1};
    int cols_ = 1;
    int rows_ = 1;
    std::vector<int> head_;  // per cell: the last kept point in it, -1 for none
    std::vector<int> next_;  // per kept point: the kept point before it in its cell
};

// Indices of the keypoints the sweep keeps, in order. Points with a non-finite coordinate are at no
// finite distance from anything: they are kept and remove nothing.
std::vector<int> keptIndices(const std::vector<cv::KeyPoint>& keypoints, float radius) {
    const int n = static_cast<int>(keypoints.size());
    std::vector<int> kept;
    kept.reserve(keypoints.size());
    if (!(radius > 0)) {  // no distance is below a radius of zero or less
        for (int i = 0; i < n; ++i) kept.push_back(i);
        return kept;
    }
    KeptGrid grid(keypoints, radius);
    for (int i = 0; i < n; ++i) {
        const cv::Point2f& p = keypoints[i].pt;
        if (!isFinite(p)) {
            kept.push_back(i);
            continue;
        }
        if (grid.hasKeptNear(keypoints, p, radius)) continue;
        grid.addKept(i, p);
        kept.push_back(i);
    }
    return kept;
}

}  // namespace

void FeatureExtractor::removeDuplicateKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                                                float radius) {
    if (keypoints.empty()) return;
    PANO_ASSERT(descriptors.empty() || descriptors.rows == static_cast<int>(keypoints.size()));
    const std::vector<int> kept = keptIndices(keypoints, radius);
    if (kept.size() == keypoints.size()) return;

    std::vector<cv::KeyPoint> keptKeypoints;
    keptKeypoints.reserve(kept.size());
    for (int i : kept) keptKeypoints.push_back(keypoints[i]);
    keypoints = std::move(keptKeypoints);
    if (descriptors.empty()) return;
    cv::Mat keptDescriptors(static_cast<int>(kept.size()), descriptors.cols, descriptors.type());
    const size_t rowBytes = descriptors.cols * descriptors.elemSize();
    for (size_t row = 0; row < kept.size(); ++row) {
        std::memcpy(keptDescriptors.ptr(static_cast<int>(row)), descriptors.ptr(kept[row]), rowBytes);
    }
    descriptors = keptDescriptors;
}

}  // namespace stitchsdk
