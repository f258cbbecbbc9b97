/*
 * Plane geometry on integer and float points: polygon overlap, area, containment, segment
 * crossings, distances and angles. An overlap can be found in two ways. intersectPolygonSHPC cuts
 * the subject by one clip edge after another, which needs a convex clip polygon; intersectPolygon
 * gathers contained vertices and edge crossings, then sorts them around their centre. Both build
 * the overlap in local polygons and write the result last, so the result object may also be one of
 * the inputs.
 */
#include "polyInterUtils/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/truncate.h"
#include "pano/invariant.h"

namespace SNP {
namespace {

int64_t cross(int64_t ux, int64_t uy, int64_t vx, int64_t vy) {
    return ux * vy - uy * vx;
}

int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// The sign of cross(b - a, c - b): on which side of the line through a and b the point c lies.
int side(CvPoint a, CvPoint b, CvPoint c) {
    // Coordinates are widened before subtracting, since the difference of two ints may not fit an
    // int. For a (0,0), b (4,0), c (2,3) the product is 4 * 3 - 0 * -2 = 12, so the side is 1.
    return sign(cross(int64_t(b.x) - a.x, int64_t(b.y) - a.y, int64_t(c.x) - b.x, int64_t(c.y) - b.y));
}

// Where the segment prev -> cur crosses the line of the edge e0 -> e1, strictly inside the segment.
bool edgeCrossing(CvPoint e0, CvPoint e1, CvPoint prev, CvPoint cur, CvPoint* out) {
    const int64_t dex = int64_t(e1.x) - e0.x, dey = int64_t(e1.y) - e0.y;
    const int64_t dsx = int64_t(cur.x) - prev.x, dsy = int64_t(cur.y) - prev.y;
    const int64_t dx = int64_t(e0.x) - prev.x, dy = int64_t(e0.y) - prev.y;
    const int64_t den = cross(dsx, dsy, dex, dey);
    // Parallel to the edge line, so there is no single crossing and t would divide by zero.
    if (den == 0) return false;
    // t is the fraction of the way from prev to cur. For the edge (5,0) -> (5,10) and the segment
    // (0,2) -> (10,2), it is 50 / 100 = 0.5, giving (5,2).
    const float t = static_cast<float>(cross(dx, dy, dex, dey)) / static_cast<float>(den);
    if (!(t > 0.f && t < 1.f)) return false;
    *out = cvPoint(truncToInt(prev.x + t * static_cast<float>(dsx)), truncToInt(prev.y + t * static_cast<float>(dsy)));
    return true;
}

// One Sutherland-Hodgman pass: `in` clipped against the edge e0 -> e1 of a clip polygon of winding
// `dir`. Vertices on the edge line are kept.
void clipAgainstEdge(const Polygon& in, CvPoint e0, CvPoint e1, int dir, Polygon& out) {
    // Clearing comes first, so `in` and `out` must be different objects, and `in` must not be
    // empty because its last vertex is read next.
    out.clear();
    // Starting from the last vertex makes the closing side the first one tested; the output
    // therefore begins with that vertex if it is kept.
    CvPoint prev = in[in.size() - 1];
    int sPrev = side(e0, e1, prev);
    if (sPrev != -dir) out.add(prev);
    for (int i = 0; i < in.size(); ++i) {
        const CvPoint cur = in[i];
        const int sCur = side(e0, e1, cur);
        CvPoint crossing;
        // Only a side with its ends strictly on opposite sides yields a crossing. An end on the
        // line is kept as a vertex, and a crossing there would duplicate it.
        if (sPrev == -sCur && sPrev != 0 && edgeCrossing(e0, e1, prev, cur, &crossing)) out.add(crossing);
        // The last vertex was already added before the loop; only its incoming side was left to
        // test.
        if (i == in.size() - 1) break;
        if (sCur != -dir) out.add(cur);
        prev = cur;
        sPrev = sCur;
    }
}

}  // namespace

Polygon::Polygon(int n_) : pt{}, n(n_) {
    // The count is checked before use, and the points start zeroed, to be filled in through
    // operator[].
    PANO_ASSERT(n_ >= 0 && n_ < MAX_POINT_POLYGON);
}

void Polygon::add(CvPoint p) {
    // Points beyond the capacity are dropped silently, so a full polygon stays valid but
    // incomplete.
    if (n < MAX_POINT_POLYGON) pt[n++] = p;
}

CvPoint& Polygon::operator[](int index) {
    PANO_ASSERT(index >= 0 && index < n);
    return pt[index];
}

const CvPoint& Polygon::operator[](int index) const {
    PANO_ASSERT(index >= 0 && index < n);
    return pt[index];
}

float Polygon::area() const {
    return computeArea(pt, n);
}

// The mean of the vertices, not the centroid of the area: extra vertices along one side pull it
// that way. Integer division drops the fraction, and an empty polygon gives (0,0).
CvPoint Polygon::getCenter() const {
    if (n <= 0) return cvPoint(0, 0);
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < n; ++i) {
        sx += pt[i].x;
        sy += pt[i].y;
    }
    return cvPoint(static_cast<int>(sx / n), static_cast<int>(sy / n));
}

// Sorts the vertices by their angle around the centre, from -pi to pi, which turns an unordered
// set of corners of a convex shape into its outline. A concave outline may come out with its
// vertices reordered.
void Polygon::pointsOrdered() {
    if (n <= 0) return;
    const CvPoint c = getCenter();
    std::pair<float, CvPoint> byAngle[MAX_POINT_POLYGON];
    for (int i = 0; i < n; ++i) {
        byAngle[i] = {
            std::atan2(static_cast<float>(int64_t(pt[i].y) - c.y), static_cast<float>(int64_t(pt[i].x) - c.x)), pt[i]};
    }
    // Comparing angles alone avoids needing an order on points; stability keeps points of equal
    // angle in their earlier order.
    std::stable_sort(byAngle, byAngle + n, [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int i = 0; i < n; ++i) pt[i] = byAngle[i].second;
}

bool Polygon::pointIsInPolygon(CvPoint p) const {
    return pointInPolygon(p, pt, n);
}

void intersectPolygonSHPC(const Polygon& sub, const Polygon& clip, Polygon& res) {
    PANO_ASSERT(clip.size() >= 3);
    // The first three clip vertices give the winding, so they must not be collinear. For (0,0),
    // (4,0), (4,4) the product is 16 and dir is 1: points with side -1 are cut away.
    const int dir = side(clip[0], clip[1], clip[2]);
    Polygon passes[2];
    int current = 0;
    // The closing edge of the clip polygon goes first and the loop takes the others. An empty
    // subject skips both and leaves an empty result.
    if (sub.size() > 0) clipAgainstEdge(sub, clip[clip.size() - 1], clip[0], dir, passes[current]);
    for (int i = 0; i + 1 < clip.size() && passes[current].size() > 0; ++i) {
        clipAgainstEdge(passes[current], clip[i], clip[i + 1], dir, passes[1 - current]);
        // The two buffers swap roles, as a pass cannot write into the polygon it reads.
        current = 1 - current;
    }
    res.clear();
    for (int i = 0; i < passes[current].size(); ++i) res.add(passes[current][i]);
}

void intersectPolygonSHPC(const Polygon* sub, const Polygon* clip, Polygon* res) {
    intersectPolygonSHPC(*sub, *clip, *res);
}

// Meant for convex inputs, whose overlap has just these corners. Squares spanning 0..4 and 2..6 on
// both axes give (4,4), (2,2), (4,2) and (2,4), which are then sorted around (3,3). A corner found
// by more than one test is stored more than once.
void intersectPolygon(const CvPoint* a, int na, const CvPoint* b, int nb, Polygon& res) {
    Polygon collected;
    for (int i = 0; i < na; ++i) {
        if (pointInPolygon(a[i], b, nb)) collected.add(a[i]);
    }
    for (int i = 0; i < nb; ++i) {
        if (pointInPolygon(b[i], a, na)) collected.add(b[i]);
    }
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            CvPoint p;
            if (segementIntersection(a[i], a[(i + 1) % na], b[j], b[(j + 1) % nb], &p)) collected.add(p);
        }
    }
    collected.pointsOrdered();
    res = collected;
}

void intersectPolygon(const Polygon& a, const Polygon& b, Polygon& res) {
    intersectPolygon(a.pt, a.size(), b.pt, b.size(), res);
}

// Shoelace formula; the absolute value makes either winding give the same area. A 4 by 3 rectangle
// from the origin sums to 0 + 12 + 12 + 0 = 24, hence 12.
float computeArea(const CvPoint* pts, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const CvPoint& p = pts[i];
        const CvPoint& q = pts[(i + 1) % n];
        sum += static_cast<double>(int64_t(p.x) * q.y - int64_t(p.y) * q.x);
    }
    return static_cast<float>(0.5 * std::abs(sum));
}

bool pointInPolygon(CvPoint p, const CvPoint* pts, int n) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
        // Counts sides met by a ray towards larger x. The half-open test on y counts a shared
        // vertex once and skips horizontal sides, so the divisor is never zero. In a square
        // spanning 0..4, (4,2) is inside but (0,2) is outside, as both its vertical sides count.
        if ((yi < p.y) != (yj < p.y) && (p.y - yi) * (xj - xi) / (yj - yi) + xi >= p.x) inside = !inside;
    }
    return inside;
}

bool pointInPolygon(CvPoint2D32f p, const CvPoint2D32f* pts, int n) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const float xi = pts[i].x, yi = pts[i].y, xj = pts[j].x, yj = pts[j].y;
        // Same half-open rule as the integer version, but the crossing's x keeps its fraction.
        if ((p.y <= yi) != (p.y <= yj) && p.x <= (xj - xi) * (p.y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

bool segementIntersection(CvPoint2D32f p0, CvPoint2D32f p1, CvPoint2D32f p2, CvPoint2D32f p3, CvPoint2D32f* out) {
    const float s1x = p1.x - p0.x, s1y = p1.y - p0.y;
    const float s2x = p3.x - p2.x, s2y = p3.y - p2.y;
    const float den = s1x * s2y - s2x * s1y;
    // Parallel segments report no meeting point, even when they overlap on one line.
    if (den == 0.f) return false;
    const bool positive = den > 0;
    const float dx = p0.x - p2.x, dy = p0.y - p2.y;
    const float sN = s1x * dy - s1y * dx;
    // den may be negative, so signs are compared with its sign; this bounds both fractions without
    // dividing. sN belongs to p2 -> p3 and tN to p0 -> p1.
    if ((sN < 0) == positive) return false;
    const float tN = s2x * dy - s2y * dx;
    if ((tN < 0) == positive) return false;
    if ((sN > den) == positive || (tN > den) == positive) return false;
    const float t = tN / den;
    *out = cvPoint2D32f(p0.x + t * s1x, p0.y + t * s1y);
    return true;
}

// Computes in floats, which hold integers exactly only up to 2^24; `out` is written only when the
// segments meet.
bool segementIntersection(CvPoint p0, CvPoint p1, CvPoint p2, CvPoint p3, CvPoint* out) {
    const auto f = [](CvPoint p) { return cvPoint2D32f(p.x, p.y); };
    CvPoint2D32f meet;
    if (!segementIntersection(f(p0), f(p1), f(p2), f(p3), &meet)) return false;
    *out = cvPoint(truncToInt(meet.x), truncToInt(meet.y));
    return true;
}

float distPoint(CvPoint a, CvPoint b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

float distPoint(CvPoint2D32f a, CvPoint2D32f b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Angle in whole degrees, 0 to 180, between the directions p1 -> p2 and p3 -> p4; turning
// clockwise or anticlockwise makes no difference. Directions (1,0) and (0,2) give 90. A
// zero-length segment returns 0, the same as parallel ones.
int calculate_angle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const float ux = x2 - x1, uy = y2 - y1;
    const float vx = x4 - x3, vy = y4 - y3;
    const float dot = std::fma(uy, vy, ux * vx);
    const float lu = static_cast<float>(std::sqrt(static_cast<double>(ux * ux + uy * uy)));
    const float lv = static_cast<float>(std::sqrt(static_cast<double>(vx * vx + vy * vy)));
    if (lu == 0.f || lv == 0.f) return 0;
    const float cosine = dot / (lu * lv);
    if (!(cosine >= -1.f && cosine <= 1.f)) return 0;
    return truncToInt(std::acos(cosine) * 180.f / 3.1415925f + 0.5f);
}

// Tests the segments a-b and c-d, not endless lines: t and s are the fractions along each, solved
// by Cramer's rule, and touching ends count. Nearly parallel segments count as not crossing.
bool isLinesCrossed(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const float den = (bx - ax) * (cy - dy) - (cx - dx) * (by - ay);
    if (std::abs(den) < 1e-8f) return false;
    const float t = ((cx - ax) * (cy - dy) - (cx - dx) * (cy - ay)) / den;
    const float s = ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / den;
    return t >= 0.f && t <= 1.f && s >= 0.f && s <= 1.f;
}

// Convex exactly when the diagonals a-d and b-c cross, so the corners come row by row, not around
// the outline: (0,0), (1,0), (0,1), (1,1) passes. Three collinear corners make a product zero and
// fail.
bool isPolygonConvex(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const auto crossf = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    const float t1 = crossf(bx - ax, by - ay, dx - ax, dy - ay);
    const float t2 = crossf(dx - ax, dy - ay, cx - ax, cy - ay);
    const float t3 = crossf(dx - bx, dy - by, cx - bx, cy - by);
    const float t4 = crossf(cx - bx, cy - by, ax - bx, ay - by);
    return t1 * t2 > 0.f && t3 * t4 > 0.f;
}

}  // namespace SNP
