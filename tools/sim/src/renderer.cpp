#include "sim/renderer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace sim {
namespace {

const cv::Scalar kOutside(62, 62, 66);  // what the camera sees beyond the scene
constexpr int kNoiseMargin = 256;       // the noise field is this much larger than a frame

// How many scene pixels one frame pixel covers around the frame's centre.
double shrinkAtCentre(const cv::Matx33d& H, const Camera& camera) {
    const cv::Point2d c(camera.cx, camera.cy);
    const cv::Point2d p = mapPoint(H, c);
    const double w = H(2, 0) * c.x + H(2, 1) * c.y + H(2, 2);
    const double j00 = (H(0, 0) - p.x * H(2, 0)) / w, j01 = (H(0, 1) - p.x * H(2, 1)) / w;
    const double j10 = (H(1, 0) - p.y * H(2, 0)) / w, j11 = (H(1, 1) - p.y * H(2, 1)) / w;
    return std::sqrt(std::abs(j00 * j11 - j01 * j10));
}

int pyramidLevel(double shrink) {
    return shrink >= 2 ? int(std::floor(std::log2(shrink))) : 0;
}

// The average of the frame along the segment from -streak / 2 to +streak / 2 (a streak shorter than
// kMaxKernelStreak pixels): one small kernel, each of its sample points spread over four pixels.
void smearShort(cv::Mat& frame, const cv::Point2d& streak) {
    const double length = std::hypot(streak.x, streak.y);
    const int radius = int(std::ceil(length / 2)) + 1;
    cv::Mat kernel = cv::Mat::zeros(2 * radius + 1, 2 * radius + 1, CV_32F);
    const int samples = 4 * int(std::ceil(length)) + 1;
    for (int k = 0; k < samples; ++k) {
        const cv::Point2d p = cv::Point2d(radius, radius) + (double(k) / (samples - 1) - 0.5) * streak;
        const int x0 = int(std::floor(p.x)), y0 = int(std::floor(p.y));
        const float fx = float(p.x - x0), fy = float(p.y - y0);
        kernel.at<float>(y0, x0) += (1 - fx) * (1 - fy);
        kernel.at<float>(y0, x0 + 1) += fx * (1 - fy);
        kernel.at<float>(y0 + 1, x0) += (1 - fx) * fy;
        kernel.at<float>(y0 + 1, x0 + 1) += fx * fy;
    }
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(frame, frame, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
}

constexpr double kMaxKernelStreak = 8;  // longer streaks would need kernels that filter2D handles slowly

// Motion blur: the scene moving across the sensor while the shutter is open, the exposure centred on the
// frame's moment. A long streak is a short one averaged with itself moved by half its length either way,
// as often as needed: a segment of length 2l is two segments of length l side by side.
void smear(cv::Mat& frame, const cv::Point2d& streak) {
    const double length = std::hypot(streak.x, streak.y);
    if (length < 0.5) return;
    int doublings = 0;
    while (length / (1 << doublings) > kMaxKernelStreak) ++doublings;
    smearShort(frame, streak / double(1 << doublings));
    for (int k = doublings; k > 0; --k) {
        const cv::Point2d half = streak / double(1 << k) / 2;  // half the length smeared so far
        cv::Mat ahead, behind;
        cv::warpAffine(frame, ahead, cv::Matx23d(1, 0, half.x, 0, 1, half.y), frame.size(), cv::INTER_LINEAR,
                       cv::BORDER_REFLECT);
        cv::warpAffine(frame, behind, cv::Matx23d(1, 0, -half.x, 0, 1, -half.y), frame.size(), cv::INTER_LINEAR,
                       cv::BORDER_REFLECT);
        cv::addWeighted(ahead, 0.5, behind, 0.5, 0, frame);
    }
}

}  // namespace

FrameRenderer::FrameRenderer(Sweep sweep) : sweep_(std::move(sweep)) {
    int levels = 0;
    for (const FrameTruth& f : sweep_.truth.frames)
        levels = std::max(levels, pyramidLevel(shrinkAtCentre(f.homography, sweep_.truth.camera)));
    pyramid_.push_back(sweep_.scene->image);
    for (int level = 0; level < levels && std::min(pyramid_.back().cols, pyramid_.back().rows) > 8; ++level) {
        cv::Mat next;
        cv::pyrDown(pyramid_.back(), next);
        pyramid_.push_back(next);
    }
    // Drawing fresh Gaussian noise for every pixel of every frame would cost more than rendering
    // it; frames take windows of one field at places drawn per frame instead.
    if (sweep_.settings.render.noise > 0) {
        const Camera& camera = sweep_.truth.camera;
        noise_.create(camera.height + kNoiseMargin, camera.width + kNoiseMargin, CV_16SC3);
        cv::RNG rng(sweep_.settings.seed * 2654435761u + 7);
        rng.fill(noise_, cv::RNG::NORMAL, 0.0, sweep_.settings.render.noise);
    }
}

cv::Mat FrameRenderer::renderUpright(int index) const {
    return renderUpright(sweep_.truth.frames.at(size_t(index)));
}

cv::Mat FrameRenderer::renderUpright(const FrameTruth& f) const {
    const Camera& camera = sweep_.truth.camera;
    const int level = std::min(int(pyramid_.size()) - 1, pyramidLevel(shrinkAtCentre(f.homography, camera)));
    const double down = 1.0 / (1 << level);  // pyrDown puts level pixel j at pixel 2j of the level below
    const cv::Matx33d toLevel = cv::Matx33d(down, 0, 0, 0, down, 0, 0, 0, 1) * f.homography;
    cv::Mat frame;
    cv::warpPerspective(pyramid_[size_t(level)], frame, toLevel, camera.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                        cv::BORDER_CONSTANT, kOutside);

    const RenderSettings& render = sweep_.settings.render;
    smear(frame, f.streak);
    if (render.blur > 0) cv::GaussianBlur(frame, frame, cv::Size(), render.blur);
    if (f.gain != 1) frame.convertTo(frame, -1, f.gain);
    if (!noise_.empty()) {
        // This frame's noise: a window of the noise field at a place drawn for this frame.
        cv::RNG rng(sweep_.settings.seed * 2246822519u + unsigned(f.index) * 3266489917u + 1);
        const cv::Rect window(rng.uniform(0, kNoiseMargin), rng.uniform(0, kNoiseMargin), frame.cols, frame.rows);
        cv::add(frame, noise_(window), frame, cv::noArray(), CV_8U);
    }
    return frame;
}

FrameBuffer FrameRenderer::render(int index) const {
    return render(sweep_.truth.frames.at(size_t(index)));
}

FrameBuffer FrameRenderer::render(const FrameTruth& frame) const {
    return encodeFrame(renderUpright(frame), sweep_.settings.format, sweep_.settings.orientation);
}

}  // namespace sim
