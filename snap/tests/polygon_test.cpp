// The polygon toolkit: clipping, intersection, area and the predicates, on the cases where
// integer overflow, vertex limits or winding would show a fault.
#include "polyInterUtils/polygon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"

namespace SNP {
namespace {

// Polygon::add ignores vertices past the fifth, so a longer list would be cut without notice.
Polygon polygonOf(const std::vector<CvPoint>& points) {
    Polygon p;
    for (const CvPoint& v : points) p.add(v);
    return p;
}

// Copies only the first size() entries of pt, as cv::Point, which has the == that EXPECT_EQ needs
// to compare whole vertex lists in order.
std::vector<cv::Point> verticesOf(const Polygon& p) {
    return std::vector<cv::Point>(p.pt, p.pt + p.size());
}

const std::vector<CvPoint> kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};

TEST(PolygonTest, KeepsAtMostFiveVerticesAndChecksIndices) {
    Polygon p;
    // Seven points are offered; p[4].x being 4 shows that the first five stay and the later ones
    // are dropped, not the other way round.
    for (int i = 0; i < 7; ++i) p.add(cvPoint(i, i));
    EXPECT_EQ(p.size(), MAX_POINT_POLYGON);
    EXPECT_EQ(p[4].x, 4);
    EXPECT_THROW(p[5], pano::InvariantError);
    EXPECT_THROW(p[-1], pano::InvariantError);
    EXPECT_THROW(Polygon(5), pano::InvariantError);
    p.clear();
    EXPECT_EQ(p.size(), 0);
    // With no vertices there is nothing to average, yet the centre must still come back as 0 in x.
    EXPECT_EQ(p.getCenter().x, 0);
    EXPECT_EQ(p.area(), 0.f);
}

TEST(PolygonTest, AreaOfSquaresAndOfLargeCoordinates) {
    EXPECT_FLOAT_EQ(computeArea(kSquare.data(), 4), 100.f * 100.f);
    // The outline crosses itself, and its cross products are 100, 0, 0 and -100: the two halves
    // wind in opposite directions and cancel to zero.
    const std::vector<CvPoint> crossed = {{10, 0}, {10, 10}, {0, 0}, {0, 10}};
    EXPECT_FLOAT_EQ(computeArea(crossed.data(), 4), 0.f);
    // Products of these coordinates overflow 32 bits.
    const struct {
        // The first box already needs 100000 * 100000 = 1e10. The last is only 100 wide at x =
        // 2e9, where neighbouring floats are 128 apart, so coordinates turned into floats too
        // early would lose its width.
        int x0, y0, x1, y1;
    } boxes[] = {{0, 0, 100000, 100000}, {-1000000, -1000000, 1000000, 1000000}, {2000000000, -5, 2000000100, 95}};
    for (const auto& b : boxes) {
        const std::vector<CvPoint> box = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
        const double expected = (double(b.x1) - b.x0) * (double(b.y1) - b.y0);
        // The result is a float, so the tolerance is relative to the area: 0.01 for the last box,
        // 4e6 for the middle one.
        EXPECT_NEAR(computeArea(box.data(), 4), expected, expected * 1e-6) << b.x0;
    }
}

TEST(PolygonTest, ClippingASquareByItsRotatedCopyKeepsFiveVertices) {
    // The true intersection is an octagon; every pass keeps only its first five vertices.
    const Polygon square = polygonOf(kSquare);
    // Each side of the diamond cuts a triangle with legs of 30 off a corner of the square, for
    // instance between (70, 0) and (100, 30). The octagon's area is therefore 10000 - 4 * 450 =
    // 8200, and the five vertices kept must enclose less than 8100.
    const Polygon diamond = polygonOf({{50, -20}, {120, 50}, {50, 120}, {-20, 50}});
    Polygon clipped;
    intersectPolygonSHPC(square, diamond, clipped);
    ASSERT_EQ(clipped.size(), 5);
    std::vector<cv::Point> octagon;
    cv::intersectConvexConvex(std::vector<cv::Point>{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                              std::vector<cv::Point>{{50, -20}, {120, 50}, {50, 120}, {-20, 50}}, octagon);
    ASSERT_EQ(octagon.size(), 8u);
    EXPECT_LT(clipped.area(), cv::contourArea(octagon) - 100);
    for (const cv::Point& v : verticesOf(clipped)) {
        // The signed distance is positive inside the octagon; -1 leaves room for crossings rounded
        // to whole coordinates.
        EXPECT_GE(cv::pointPolygonTest(octagon, cv::Point2f(v.x, v.y), true), -1.0) << v.x << "," << v.y;
    }
}

TEST(PolygonTest, ClippingKeepsAContainedSubjectInItsOrder) {
    // The subject lies strictly inside the square, so no pass may drop, move or reorder a vertex.
    // The clip square is given in both windings, because the inner side of an edge must not depend
    // on the direction in which the clip polygon is listed.
    const Polygon inner = polygonOf({{20, 30}, {70, 25}, {80, 60}, {25, 75}});
    for (const std::vector<CvPoint>& clipVertices :
         {kSquare, std::vector<CvPoint>{{0, 0}, {0, 100}, {100, 100}, {100, 0}}}) {
        Polygon clipped;
        intersectPolygonSHPC(inner, polygonOf(clipVertices), clipped);
        EXPECT_EQ(verticesOf(clipped), verticesOf(inner));
    }
}

TEST(PolygonTest, ClippingKeepsVerticesOnClipEdges) {
    // Three sides of this half lie on the square's own edges. A vertex on a clip edge must count
    // as inside and appear just once, or the list would differ from the subject's.
    const Polygon half = polygonOf({{0, 0}, {50, 0}, {50, 100}, {0, 100}});
    Polygon clipped;
    intersectPolygonSHPC(half, polygonOf(kSquare), clipped);
    EXPECT_EQ(verticesOf(clipped), verticesOf(half));
}

TEST(PolygonTest, ClippingEmptyAndDisjointSubjectsGivesNothing) {
    // The output starts with a vertex in it, so a size of 0 shows that old contents are cleared
    // even when the subject is empty.
    Polygon clipped = polygonOf({{1, 1}});
    intersectPolygonSHPC(Polygon(), polygonOf(kSquare), clipped);
    EXPECT_EQ(clipped.size(), 0);
    intersectPolygonSHPC(polygonOf({{200, 200}, {300, 200}, {300, 300}, {200, 300}}), polygonOf(kSquare), clipped);
    EXPECT_EQ(clipped.size(), 0);
}

TEST(PolygonTest, ClippingAShiftedSquareGivesTheOverlap) {
    // The overlap runs from 30 to 100 in x and from 0 to 80 in y, hence 70 by 80.
    const Polygon shifted = polygonOf({{30, -20}, {130, -20}, {130, 80}, {30, 80}});
    Polygon clipped;
    intersectPolygonSHPC(shifted, polygonOf(kSquare), clipped);
    EXPECT_EQ(clipped.size(), 4);
    EXPECT_FLOAT_EQ(clipped.area(), 70.f * 80.f);
}

TEST(PolygonTest, IntersectionByVertexCollectionIsOrderedAroundItsCentre) {
    Polygon result;
    // The result consists of one corner of each square, (100, 100) and (50, 50), and the two edge
    // crossings (100, 50) and (50, 100). Around the centre (75, 75) their angles are 45, -135, -45
    // and 135 degrees, so the order has to come from sorting.
    intersectPolygon(polygonOf(kSquare), polygonOf({{50, 50}, {150, 50}, {150, 150}, {50, 150}}), result);
    ASSERT_EQ(result.size(), 4);
    EXPECT_FLOAT_EQ(result.area(), 2500.f);
    const CvPoint c = result.getCenter();
    for (int i = 1; i < result.size(); ++i) {
        // The comparison is strict, so a vertex collected twice would fail here as well as one out
        // of order.
        EXPECT_LT(std::atan2(float(result[i - 1].y - c.y), float(result[i - 1].x - c.x)),
                  std::atan2(float(result[i].y - c.y), float(result[i].x - c.x)));
    }
}

TEST(PolygonTest, PointsWithEqualAnglesKeepTheirOrder) {
    // The x values add up to 6, and 6 / 5 = 1.2 is truncated to 1 for the centre.
    Polygon ray = polygonOf({{4, 0}, {8, 0}, {-6, 0}, {0, 6}, {0, -6}});
    ray.pointsOrdered();  // centre (1, 0): (4, 0) and (8, 0) share the angle 0
    const std::vector<cv::Point> v = verticesOf(ray);
    // A difference of 1 means (8, 0) comes directly after (4, 0), as it was added.
    EXPECT_EQ(std::find(v.begin(), v.end(), cv::Point(8, 0)) - std::find(v.begin(), v.end(), cv::Point(4, 0)), 1);
}

TEST(PolygonTest, PointInPolygonBothForms) {
    const std::vector<CvPoint2D32f> squareF = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const struct {
        float x, y;
        bool inside;
    } cases[] = {{50, 50, true}, {150, 50, false}, {-1, 50, false}, {50, 101, false}, {99, 1, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(pointInPolygon(cvPoint2D32f(c.x, c.y), squareF.data(), 4), c.inside) << c.x << "," << c.y;
        // The sample coordinates are whole numbers, so the casts lose nothing and both overloads
        // must agree.
        EXPECT_EQ(pointInPolygon(cvPoint(int(c.x), int(c.y)), kSquare.data(), 4), c.inside) << c.x << "," << c.y;
    }
    // The sides are 4e9 long, beyond the int range, so the integer form must widen before it
    // subtracts.
    const std::vector<CvPoint> far = {
        {-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000}, {-2000000000, 2000000000}};
    EXPECT_TRUE(pointInPolygon(cvPoint(1999999999, 0), far.data(), 4));
}

TEST(PolygonTest, SegmentIntersection) {
    CvPoint2D32f meet = cvPoint2D32f(-1, -1);
    EXPECT_TRUE(segementIntersection(cvPoint2D32f(0, 0), cvPoint2D32f(10, 10), cvPoint2D32f(0, 10), cvPoint2D32f(10, 0),
                                     &meet));
    EXPECT_FLOAT_EQ(meet.x, 5.f);
    EXPECT_FLOAT_EQ(meet.y, 5.f);
    // Resetting the point to a marker lets the check below show that neither failed call wrote to
    // it: parallel segments first, then two whose lines meet at (5, 5), past the first segment's
    // end at (1, 1).
    meet = cvPoint2D32f(-1, -1);
    EXPECT_FALSE(
        segementIntersection(cvPoint2D32f(0, 0), cvPoint2D32f(10, 0), cvPoint2D32f(0, 1), cvPoint2D32f(10, 1), &meet));
    EXPECT_FALSE(
        segementIntersection(cvPoint2D32f(0, 0), cvPoint2D32f(1, 1), cvPoint2D32f(5, 0), cvPoint2D32f(5, 10), &meet));
    EXPECT_FLOAT_EQ(meet.x, -1.f);  // not written

    CvPoint m;
    EXPECT_TRUE(segementIntersection(cvPoint(0, 0), cvPoint(3, 3), cvPoint(0, 3), cvPoint(3, 0), &m));
    EXPECT_EQ(m.x, 1);  // 1.5 truncated
    EXPECT_EQ(m.y, 1);
}

TEST(PolygonTest, Predicates) {
    EXPECT_TRUE(isLinesCrossed(0, 0, 10, 0, 10, 0, 10, 10));  // shared end point
    EXPECT_FALSE(isLinesCrossed(0, 0, 10, 0, 0, 1, 10, 1));   // parallel
    EXPECT_TRUE(isLinesCrossed(0, 0, 10, 10, 0, 10, 10, 0));  // an X
    EXPECT_FALSE(isLinesCrossed(0, 0, 1, 1, 5, 0, 5, 10));    // apart

    // The last two corners are not in walking order: the outline runs from the second corner to
    // the fourth and then to the third. Corners passed in order around the shape therefore form
    // the bow tie of the next case.
    EXPECT_TRUE(isPolygonConvex(10, 0, 10, 10, 0, 0, 0, 10));   // top-right, bottom-right, top-left, bottom-left
    EXPECT_FALSE(isPolygonConvex(10, 0, 10, 10, 0, 10, 0, 0));  // the same corners as a bow tie
    // The point (6, 5) lies on the top-right side of the diagonal from (10, 10) to (0, 0), which
    // bends the outline inwards.
    EXPECT_FALSE(isPolygonConvex(10, 0, 10, 10, 0, 0, 6, 5));   // a dent

    EXPECT_EQ(calculate_angle(0, 0, 1, 0, 0, 0, 0, 1), 90);
    EXPECT_EQ(calculate_angle(0, 0, 1, 0, 0, 0, 1, 1), 45);
    EXPECT_EQ(calculate_angle(0, 0, 1, 0, 0, 0, -1, 0), 180);
    // A vector without length or with a NaN has no direction and yields 0, so callers cannot tell
    // it from two parallel vectors by the result.
    EXPECT_EQ(calculate_angle(0, 0, 0, 0, 0, 0, 0, 1), 0);  // zero length
    EXPECT_EQ(calculate_angle(0, 0, NAN, 0, 0, 0, 0, 1), 0);

    EXPECT_FLOAT_EQ(distPoint(cvPoint(0, 0), cvPoint(3, 4)), 5.f);
    // The difference in x is 4e9, which an int cannot hold, so it must be taken in a wider type.
    EXPECT_FLOAT_EQ(distPoint(cvPoint(-2000000000, 0), cvPoint(2000000000, 0)), 4e9f);
    EXPECT_FLOAT_EQ(distPoint(cvPoint2D32f(1, 1), cvPoint2D32f(4, 5)), 5.f);
}

}  // namespace
}  // namespace SNP
