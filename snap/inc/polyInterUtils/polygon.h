// Integer polygons of at most five vertices and the geometry the snap tracker and panorama need:
// convex clipping (Sutherland-Hodgman), intersection by vertex collection, area, point-in-polygon
// tests, segment intersection, and the angle, crossing and convexity predicates on quadrilaterals.
//
// Points are OpenCV's legacy CvPoint (two int32) and CvPoint2D32f (two floats). Products of
// coordinates are formed in 64-bit integers or doubles, so coordinates anywhere in the int32 range
// cannot overflow; a float result is truncated toward zero into an int only after clamping it to
// the int32 range (NaN gives 0).
#pragma once

#include <opencv2/core/types_c.h>

namespace SNP {

constexpr int MAX_POINT_POLYGON = 5;

// A polygon never holds more than MAX_POINT_POLYGON vertices: add() ignores a vertex once five are
// stored, so clipping and intersection results are cut to their first five vertices.
class Polygon {
public:
    // `n_` vertices in use, all at (0, 0); 0 <= n_ < MAX_POINT_POLYGON, else InvariantError.
    explicit Polygon(int n_ = 0);
    virtual ~Polygon() = default;

    void clear() { n = 0; }
    void add(CvPoint p);
    int size() const { return n; }
    // The vertex at `index`; 0 <= index < size(), else InvariantError.
    CvPoint& operator[](int index);
    const CvPoint& operator[](int index) const;

    float area() const;
    // The integer mean of the vertices (division truncating toward zero); (0, 0) when empty.
    CvPoint getCenter() const;
    // Sorts the vertices by their angle around getCenter(), ascending; equal angles keep their order.
    void pointsOrdered();
    bool pointIsInPolygon(CvPoint p) const;

    CvPoint pt[MAX_POINT_POLYGON];
    int n;
};

// result <- the subject clipped by the convex clip polygon (at least 3 vertices). A vertex on a
// clip edge is kept. The result may be the subject or the clip polygon itself.
void intersectPolygonSHPC(const Polygon& sub, const Polygon& clip, Polygon& res);
void intersectPolygonSHPC(const Polygon* sub, const Polygon* clip, Polygon* res);

// result <- the vertices of each polygon inside the other and every crossing of their edges, in
// angular order around their centre.
void intersectPolygon(const CvPoint* a, int na, const CvPoint* b, int nb, Polygon& res);
void intersectPolygon(const Polygon& a, const Polygon& b, Polygon& res);

// Unsigned area of the polygon with `n` vertices (shoelace formula).
float computeArea(const CvPoint* pts, int n);

// Ray-crossing test (even-odd rule).
bool pointInPolygon(CvPoint p, const CvPoint* pts, int n);
bool pointInPolygon(CvPoint2D32f p, const CvPoint2D32f* pts, int n);

// Do segments p0-p1 and p2-p3 meet? When they do, `out` is the meeting point (truncated toward
// zero in the integer form); otherwise `out` is not written.
bool segementIntersection(CvPoint p0, CvPoint p1, CvPoint p2, CvPoint p3, CvPoint* out);
bool segementIntersection(CvPoint2D32f p0, CvPoint2D32f p1, CvPoint2D32f p2, CvPoint2D32f p3, CvPoint2D32f* out);

float distPoint(CvPoint a, CvPoint b);
float distPoint(CvPoint2D32f a, CvPoint2D32f b);

// The angle in whole degrees between (x1, y1)->(x2, y2) and (x3, y3)->(x4, y4); 0 when a vector
// has no length or the cosine is not in [-1, 1].
int calculate_angle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4);

// Do segments A-B and C-D meet (end points included)?
bool isLinesCrossed(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy);

// Do segments A-D and B-C cross properly, that is, is the quadrilateral A, B, D, C convex?
bool isPolygonConvex(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy);

}  // namespace SNP
