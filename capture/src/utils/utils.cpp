#include "utils/utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace Retail {

namespace {

constexpr double kPi = 3.141592653589793;

cv::Matx33d eulerMatrix(double a, double b, double c) {
    cv::Matx33d R;
    Utils::eulerAnglesToRotationMatrix(a, b, c, R.val);
    return R;
}

// Integer outlines stay within +-2^28: a view nearly parallel to the shelf maps points billions of
// pixels away, and such coordinates must neither wrap around the int range nor overflow when
// outlines are shifted by one another's centres. NaN (a degenerate homography) maps to the far
// negative end, an outline no check accepts.
constexpr double kCoordinateLimit = 1 << 28;

int roundHalfAwayFromZero(double v) {
    if (std::isnan(v)) return -static_cast<int>(kCoordinateLimit);
    return static_cast<int>(std::lround(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)));
}

// Whether the closed outline turns the same way at every vertex, without three consecutive points
// on a line: cv::isContourConvex's rule, with the cross products in 64 bits. OpenCV forms them in
// int, which overflows for outlines beyond about 46 000 px and then calls convex outlines concave.
bool isConvex(const std::vector<cv::Point>& outline) {
    const size_t n = outline.size();
    if (n == 0) return false;
    cv::Point previous = outline[(2 * n - 2) % n];
    cv::Point current = outline[n - 1];
    int64_t dx0 = int64_t{current.x} - previous.x;
    int64_t dy0 = int64_t{current.y} - previous.y;
    int turns = 0;  // bit 0: a left turn seen, bit 1: a right turn
    for (const cv::Point& next : outline) {
        previous = current;
        current = next;
        const int64_t dx = int64_t{current.x} - previous.x;
        const int64_t dy = int64_t{current.y} - previous.y;
        const int64_t cross = dy * dx0 - dx * dy0;
        turns |= cross > 0 ? 1 : cross < 0 ? 2 : 3;
        if (turns == 3) return false;
        dx0 = dx;
        dy0 = dy;
    }
    return true;
}

}  // namespace

void Utils::eulerAnglesToRotationMatrix(double a, double b, double c, double* R) {
    const double sa = std::sin(-a), ca = std::cos(-a);
    const double sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(-c), cc = std::cos(-c);
    R[0] = ca * cc + sb * sa * sc;
    R[1] = sb * sa * cc - ca * sc;
    R[2] = cb * sa;
    R[3] = cb * sc;
    R[4] = cb * cc;
    R[5] = -sb;
    R[6] = sb * ca * sc - sa * cc;
    R[7] = sa * sc + sb * ca * cc;
    R[8] = cb * ca;
}

cv::Mat Utils::findAbsoluteHomography(const Pose& pose, const Camera& camera, const Pose& planePose) {
    const cv::Matx33d R = eulerMatrix(pose.r[0] - planePose.r[0], pose.r[1], pose.r[2]);
    const double* t = pose.t;
    const cv::Matx33d T(1 - t[2], 0, t[0], 0, 1 - t[2], t[1], 0, 0, 1);
    return cv::Mat(cv::Matx33d(camera.getK()) * T * R * cv::Matx33d(camera.getInvK()));
}

cv::Mat Utils::findRelativeHomography(const Pose& pose1, const Pose& pose2, const Camera& camera,
                                      const Pose& planePose) {
    const cv::Matx33d R1 = eulerMatrix(pose1.r[0] - planePose.r[0], pose1.r[1], pose1.r[2]);
    const cv::Matx33d R2 = eulerMatrix(pose2.r[0] - planePose.r[0], pose2.r[1], pose2.r[2]);
    const double* t1 = pose1.t;
    const double* t2 = pose2.t;
    const cv::Matx33d T(1 - t1[2], 0, t1[0] - t2[0], 0, 1 - t1[2], t1[1] - t2[1], 0, 0, 1 - t2[2]);
    return cv::Mat(cv::Matx33d(camera.getK()) * R2.t() * T * R1 * cv::Matx33d(camera.getInvK()));
}

bool Utils::isValidHomography(const cv::Mat& H, const Camera& camera) {
    if (H.rows != 3 || H.cols != 3 || H.type() != CV_64F) return false;
    const cv::Mat h = H.isContinuous() ? H : H.clone();
    const std::vector<cv::Point> c = camera.getCorners(h.ptr<double>());
    if (!isConvex(c)) return false;
    const double area = cv::contourArea(c);
    if (!(area > 0)) return false;
    const cv::Rect box = cv::boundingRect(c);
    if (box.width < 1 || box.height < 1) return false;
    if (area / (static_cast<double>(box.width) * box.height) < 0.1) return false;
    // Corners are top-left, top-right, bottom-right, bottom-left: a mirrored or upside-down view
    // swaps a pair.
    return c[0].x < c[1].x && c[3].x < c[2].x && c[0].y < c[3].y && c[1].y < c[2].y;
}

double Utils::calcIoU(const std::vector<cv::Point>& outline1, const std::vector<cv::Point>& outline2) {
    if (outline1.empty() || outline2.empty()) return 0;
    if (!isConvex(outline1) || !isConvex(outline2)) return 0;
    std::vector<cv::Point2f> intersection;
    const double inter = cv::intersectConvexConvex(outline1, outline2, intersection, true);
    const double a = cv::contourArea(outline1);
    const double b = cv::contourArea(outline2);
    if (a <= 0 || b <= 0) return 0;
    return inter / (a + b - inter);
}

void Utils::projectPoint(const cv::Point2d& p, cv::Point2d& out, const double* H) {
    const double x = p.x, y = p.y;
    const double w = H[6] * x + H[7] * y + H[8];
    out.x = (H[0] * x + H[1] * y + H[2]) / w;
    out.y = (H[3] * x + H[4] * y + H[5]) / w;
}

void Utils::projectPoint(const cv::Point& p, cv::Point& out, const double* H) {
    cv::Point2d q(p.x, p.y);
    projectPoint(q, q, H);
    out.x = roundHalfAwayFromZero(q.x);
    out.y = roundHalfAwayFromZero(q.y);
}

double Utils::deltaRadians(double a, double b) {
    const double d = (a - b) / kPi;
    return (d - std::round(d)) * kPi;
}

double Utils::deg2rad(double degrees) {
    return degrees * kPi / 180;
}

double Utils::rad2deg(double radians) {
    return radians * 180 / kPi;
}

void Utils::setToIdentity(cv::Mat& M) {
    M.create(3, 3, CV_64F);
    M.setTo(0);
    for (int i = 0; i < 3; ++i) M.at<double>(i, i) = 1;
}

bool Utils::saveBinaryToFile(const std::string& path, const void* data, int size) {
    if (size < 0 || (size > 0 && data == nullptr)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t left = static_cast<size_t>(size);
    bool written = true;
    while (written && left > 0) {
        const ssize_t n = ::write(fd, bytes, left);
        if (n > 0) {
            bytes += n;
            left -= static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            written = false;
        }
    }
    // On the storage before the caller goes on: a file that is renamed into place, or that info.json
    // names, must not come back empty after a power loss. Closing reports errors the writes did not.
    written = written && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

bool Utils::syncDirectory(const std::string& path) {
    const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file system that cannot sync a directory answers EINVAL; there is nothing more to do then.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    return ::close(fd) == 0 && synced;
}

}  // namespace Retail
