#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "pose/camera.h"
#include "pose/pose.h"

namespace Retail {

// Homographies between poses, plausibility and overlap of image outlines, and the small angle and
// file chores of the capture engine. Homographies are 3x3 double matrices; a pointer H addresses
// their nine values row by row. Angles are radians unless a name says degrees.
class Utils {
public:
    // R (nine doubles) = rotation of yaw a, pitch b, roll c as the pose model uses it.
    static void eulerAnglesToRotationMatrix(double a, double b, double c, double* R);
    // K * T * R * K^-1: tracking-image pixels of a frame at `pose` into the common plane.
    static cv::Mat findAbsoluteHomography(const Pose& pose, const Camera& camera, const Pose& planePose);
    // K * R2^T * T * R1 * K^-1: pixels of a frame at pose1 into the frame at pose2.
    static cv::Mat findRelativeHomography(const Pose& pose1, const Pose& pose2, const Camera& camera,
                                          const Pose& planePose);
    // Whether H still maps the camera's image onto a plausible, unmirrored convex outline.
    static bool isValidHomography(const cv::Mat& H, const Camera& camera);
    // Intersection over union of two convex outlines; 0 for empty, non-convex or flat outlines.
    static double calcIoU(const std::vector<cv::Point>& outline1, const std::vector<cv::Point>& outline2);
    // Maps p by H into out (which may be p itself); non-finite where H sends p to infinity.
    static void projectPoint(const cv::Point2d& p, cv::Point2d& out, const double* H);
    // Same, rounded to the nearest integer with halves away from zero.
    static void projectPoint(const cv::Point& p, cv::Point& out, const double* H);
    // a - b reduced modulo pi into [-pi/2, pi/2].
    static double deltaRadians(double a, double b);
    static double deg2rad(double degrees);
    static double rad2deg(double radians);
    static void setToIdentity(cv::Mat& M);
    // Writes the bytes to path (created or truncated) and syncs them to the storage; false when the
    // file cannot be opened, written or synced.
    static bool saveBinaryToFile(const std::string& path, const void* data, int size);
    // Syncs a directory's entries (names created, renamed or removed in it) to the storage.
    static bool syncDirectory(const std::string& path);
};

}  // namespace Retail
