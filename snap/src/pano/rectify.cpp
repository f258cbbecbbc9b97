/*
 * Corrects a list of homographies as one group: the matrices get the same left factor, so the
 * mapping from one picture to another stays as it was. rectifyHomographies maps the corners, hands
 * the left and right ones to fitEdge, and makes the two fitted lines upright with
 * computeQuadTransform. updateROI is a separate step that the render runs on that result,
 * shrinking a bounding box that is too large. When no correction can be made, rectifyHomographies
 * gives back clones and updateROI leaves its list alone.
 */
#include "pano/rectify.h"

#include <android/log.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "core/random.h"

namespace SNP {
namespace {

constexpr const char* kTag = "StreamPano";
// Mapped corners beyond this are not a panorama (and would overflow boundingRect's integers).
constexpr float kMaxCoordinate = 1e7f;

template <typename... Args>
void logError(const char* format, Args... args) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, format, args...);
}

// Converted to double because at<double> and %f both need it, whatever type `m` has.
void logMatrix(const char* label, const cv::Mat& m) {
    cv::Mat d;
    m.convertTo(d, CV_64F);
    logError("%s: %f, %f, %f, %f, %f, %f, %f, %f, %f", label, d.at<double>(0, 0), d.at<double>(0, 1),
             d.at<double>(0, 2), d.at<double>(1, 0), d.at<double>(1, 1), d.at<double>(1, 2), d.at<double>(2, 0),
             d.at<double>(2, 1), d.at<double>(2, 2));
}

// Assigning a cv::Mat shares its data, so the clones keep later writes to the result, such as
// those of updateROI, from reaching `hs`.
std::vector<cv::Mat> copyOf(const std::vector<cv::Mat>& hs) {
    std::vector<cv::Mat> copy;
    copy.reserve(hs.size());
    for (const cv::Mat& h : hs) copy.push_back(h.clone());
    return copy;
}

bool isPlain3x3(const cv::Mat& h) {
    return !h.empty() && h.rows == 3 && h.cols == 3;
}

// `corners` mapped by `h`; false when a mapped point is not finite or lies beyond kMaxCoordinate.
bool mapCorners(const cv::Mat& h, const std::vector<cv::Point2f>& corners, std::vector<cv::Point2f>& mapped) {
    cv::perspectiveTransform(corners, mapped, h);
    // Written as "within the limit" so that NaN, which fails every comparison, is rejected too.
    return std::all_of(mapped.begin(), mapped.end(), [](const cv::Point2f& p) {
        return std::abs(p.x) <= kMaxCoordinate && std::abs(p.y) <= kMaxCoordinate;
    });
}

// The integer bounding rectangle of `corners` mapped by every homography, as floats.
bool boundingBox(const std::vector<cv::Mat>& hs, const std::vector<cv::Point2f>& corners, cv::Rect2f& box) {
    std::vector<cv::Point2f> all, mapped;
    for (const cv::Mat& h : hs) {
        // A matrix of another shape adds nothing to the box; updateROI skips the same ones when
        // scaling.
        if (!isPlain3x3(h)) continue;
        if (!mapCorners(h, corners, mapped)) return false;
        all.insert(all.end(), mapped.begin(), mapped.end());
    }
    if (all.empty()) return false;
    box = cv::Rect2f(cv::boundingRect(all));
    return true;
}

void sortByX(std::vector<cv::Point2f>& pts) {
    std::stable_sort(pts.begin(), pts.end(), [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
}

}  // namespace

int rectifyHomographies(const std::vector<cv::Mat>& hs, const std::vector<cv::Point2f>& corners,
                        std::vector<cv::Mat>& out) {
    if (hs.empty() || corners.size() != 4) {
        logError("Invalid input parameters");
        out = copyOf(hs);
        return -1;
    }
    if (hs.size() < 2) {
        out = copyOf(hs);
        return 0;
    }
    logMatrix("H", hs[1]);

    std::vector<cv::Point2f> left, right, mapped;
    for (const cv::Mat& h : hs) {
        if (!mapCorners(h, corners, mapped)) {
            logError("Transform failed: %s", "mapped corners are not finite or out of range");
            out = copyOf(hs);
            return -1;
        }
        // The corner order is top-left, top-right, bottom-right, bottom-left, so 0 and 3 are the
        // left side and 1 and 2 the right. Each side gets two points per homography.
        left.push_back(mapped[0]);
        left.push_back(mapped[3]);
        right.push_back(mapped[1]);
        right.push_back(mapped[2]);
    }
    logError("left_pts size: %d, right_pts size: %d", static_cast<int>(left.size()), static_cast<int>(right.size()));
    // fitEdge sorts again by y, and stably, so this order survives among points of equal y.
    sortByX(left);
    sortByX(right);

    cv::Rect2f bbox;
    if (!boundingBox(hs, corners, bbox)) {
        out = copyOf(hs);
        return -1;
    }
    const float top = bbox.y, height = bbox.height, bottom = top + height;
    logError("bbox: %f, %f, %f, %f", bbox.x, bbox.y, bbox.width, bbox.height);

    const std::vector<Edge> leftEdges = fitEdge(top, height, left, true);
    const std::vector<Edge> rightEdges = fitEdge(top, height, right, false);
    logError("left_edges size: %d, right_edges size: %d", static_cast<int>(leftEdges.size()),
             static_cast<int>(rightEdges.size()));

    // Of the pairs whose left line stays left of the right one at both top and bottom, the
    // smallest quadrilateral wins. fitEdge gives at most one edge per side, so there is at most
    // one pair to test.
    bool found = false;
    float minArea = std::numeric_limits<float>::max();
    Edge bestLeft, bestRight;
    for (const Edge& l : leftEdges) {
        for (const Edge& r : rightEdges) {
            if (!(l.first < r.first && l.second < r.second)) continue;
            const std::vector<cv::Point2f> quad = {
                {l.first, top}, {r.first, top}, {r.second, bottom}, {l.second, bottom}};
            const float area = static_cast<float>(cv::contourArea(quad));
            if (area > 0 && area < minArea) {
                found = true;
                minArea = area;
                bestLeft = l;
                bestRight = r;
            }
        }
    }
    logError("found: %d, min_area: %f", found ? 1 : 0, minArea);

    // Fitted lines can lean outside the bounding box. A quadrilateral larger than the box is not
    // used, and the homographies are then returned uncorrected with 0.
    if (found && minArea <= bbox.width * bbox.height) {
        try {
            // Each edge turns upright about its middle. With a left edge (10, 30) and a right edge
            // (110, 90), mL is 20 and mR is 100: the slanted outline becomes a rectangle from x =
            // 20 to 100, with top and bottom unchanged.
            const float mL = (bestLeft.first + bestLeft.second) * 0.5f;
            const float mR = (bestRight.first + bestRight.second) * 0.5f;
            const cv::Mat t64 = computeQuadTransform(
                {{bestLeft.first, top}, {bestRight.first, top}, {bestRight.second, bottom}, {bestLeft.second, bottom}},
                {{mL, top}, {mR, top}, {mR, bottom}, {mL, bottom}});
            // Thrown to the catch below, which also receives OpenCV's errors, since cv::Exception
            // derives from std::exception. Each failure thus ends in a clone of `hs` and -1.
            if (!cv::checkRange(t64) || std::abs(cv::determinant(t64)) < 1e-6)
                throw std::runtime_error("Transform is not finite or near singular");
            cv::Mat t;
            // A matrix product needs both operands of one type.
            t64.convertTo(t, hs[0].type());
            logMatrix("T", t);
            // Built apart from `out`, so a product that throws halfway leaves no mixture of
            // corrected and uncorrected matrices.
            std::vector<cv::Mat> rectified;
            rectified.reserve(hs.size());
            for (const cv::Mat& h : hs) rectified.push_back(t * h);
            out = std::move(rectified);
            logError("Rectification successful");
            return 0;
        } catch (const std::exception& e) {
            logError("Transform failed: %s", e.what());
            out = copyOf(hs);
            return -1;
        }
    }
    out = copyOf(hs);
    return 0;
}

// Random pairs of points propose lines, and the line with the most points on its inner side is
// kept if enough agree; otherwise the highest and lowest points decide. Writing x as a function of
// y makes a vertical edge the plain case a = 0.
std::vector<Edge> fitEdge(float top, float height, const std::vector<cv::Point2f>& pts, bool left) {
    std::vector<Edge> edges;
    if (pts.size() < 2) return edges;
    std::vector<cv::Point2f> sorted = pts;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const cv::Point2f& a, const cv::Point2f& b) { return a.y < b.y; });
    const int n = static_cast<int>(sorted.size());
    // The line's x at both ends of the box: a = 0.1 and b = 5 with top 0 and height 200 give the
    // edge (5, 25).
    const auto edgeOf = [&](float a, float b) { return Edge(a * top + b, a * (top + height) + b); };
    // Divides by the difference in y, so both uses first check that it is not near zero.
    const auto lineThrough = [](const cv::Point2f& p1, const cv::Point2f& p2, float& a, float& b) {
        a = (p1.x - p2.x) / (p1.y - p2.y);
        b = std::fma(-a, p1.y, p1.x);
    };

    float best = 0, bestA = 0, bestB = 0;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const int i1 = random::uniform(n);
        // An offset from 1 to n - 1, wrapped round, cannot land on i1 again. With n = 4, i1 = 3
        // and a draw of 2, i2 is 6 % 4 = 2.
        const int i2 = (i1 + 1 + random::uniform(n - 1)) % n;
        const cv::Point2f& p1 = sorted[i1];
        const cv::Point2f& p2 = sorted[i2];
        if (std::abs(p1.y - p2.y) < 1e-6f) continue;
        float a, b;
        lineThrough(p1, p2, a, b);
        int count = 0;
        for (const cv::Point2f& p : sorted) {
            const float x = a * p.y + b;
            // One-sided: a point any distance inside the line counts, and one outside it only
            // within 2.5 pixels. This favours lines along the outer border over lines through the
            // middle of the points.
            if (left ? p.x >= x - 2.5f : p.x <= x + 2.5f) ++count;
        }
        // The first of equally good lines is kept, and a line that has every point ends the
        // search, as none can beat it.
        if (count > best) {
            best = static_cast<float>(count);
            bestA = a;
            bestB = b;
            if (count == n) break;
        }
    }
    // Four points need a count of 3, since 0.7 x 4 is 2.8.
    if (best >= 0.7f * static_cast<float>(n)) edges.push_back(edgeOf(bestA, bestB));

    // When these two points also share one y, the list stays empty and the caller finds no pair.
    if (edges.empty()) {
        const cv::Point2f& first = sorted.front();
        const cv::Point2f& last = sorted.back();
        if (std::abs(first.y - last.y) > 1e-6f) {
            float a, b;
            lineThrough(first, last, a, b);
            edges.push_back(edgeOf(a, b));
        }
    }
    return edges;
}

cv::Mat computeQuadTransform(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
    if (src.size() != 4 || dst.size() != 4) throw std::runtime_error("Need exactly 4 points");
    // The cross product is twice the triangle's area; it is taken in double to limit cancellation
    // between large coordinates.
    const auto collinear = [&](int a, int b, int c) {
        const double ux = double(src[b].x) - src[a].x, uy = double(src[b].y) - src[a].y;
        const double vx = double(src[c].x) - src[a].x, vy = double(src[c].y) - src[a].y;
        return std::abs(ux * vy - uy * vx) < 1e-6;
    };
    if (collinear(0, 1, 2) || collinear(1, 2, 3)) throw std::runtime_error("Collinear points detected");
    // Convex in the given order: four hull points, and every turn along the outline the same way
    // (a bow tie has four hull points too).
    std::vector<cv::Point2f> hull;
    cv::convexHull(src, hull, false, true);
    int turns = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2f& a = src[i];
        const cv::Point2f& b = src[(i + 1) % 4];
        const cv::Point2f& c = src[(i + 2) % 4];
        const double turn = (double(b.x) - a.x) * (double(c.y) - b.y) - (double(b.y) - a.y) * (double(c.x) - b.x);
        // Adds 1, -1 or 0 per corner, so only four turns in one direction reach 4 or -4. The bow
        // tie (0, 0), (1, 1), (1, 0), (0, 1) gives -1, -1, 1, 1, which sums to 0.
        turns += (turn > 0) - (turn < 0);
    }
    if (hull.size() != 4 || std::abs(turns) != 4) throw std::runtime_error("Points don't form convex quadrilateral");
    return cv::getPerspectiveTransform(src, dst, cv::DECOMP_LU);
}

int updateROI(std::vector<cv::Mat>& hs, const std::vector<cv::Point2f>& corners, unsigned maxSide) {
    if (hs.empty() || corners.size() != 4 || maxSide == 0) return -1;
    cv::Rect2f bbox;
    if (!boundingBox(hs, corners, bbox) || bbox.width * bbox.height <= 0) return -2;
    const float s = static_cast<float>(maxSide) / std::max(bbox.width, bbox.height);
    // Only shrinks: a box that already fits keeps its position as well as its size.
    if (s >= 1) return 0;
    // Scales, then moves the box's corner to the origin. For a 40000 x 10000 box at (100, 50) and
    // maxSide 20000, s is 0.5 and the shift (-50, -25), so (100, 50) goes to (0, 0).
    const cv::Mat scale = (cv::Mat_<float>(3, 3) << s, 0, -s * bbox.x, 0, s, -s * bbox.y, 0, 0, 1);
    for (cv::Mat& h : hs) {
        if (!isPlain3x3(h)) continue;
        cv::Mat f;
        h.convertTo(f, CV_32F);
        h = scale * f;
    }
    return 0;
}

}  // namespace SNP
