/*
 * Estimates how much of a sweep a panorama holds and words the reason when it is too little.
 * MotionTrack adds up the shifts between consecutive frames into positions, then stamps a
 * frame-sized rectangle at each one on a coarse mask to measure the swept area. outlinesFrames
 * does the same kind of count for the keyframes' outlines, in units of their mean area. Coverage
 * divides the second by the first, and shortfall turns that share and the keyframe counts into a
 * sentence. Both areas are counted on masks, so overlaps count once.
 */
#include "streamdrive/sweep_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "stitch_sdk.h"

namespace streamdrive {
namespace {

constexpr int kTrackColumns = 160;
// Cells per frame side when the union of the frames' rectangles is counted.
constexpr int kCellsPerFrame = 32;
// The longer side of the mask the outlines' union is counted on.
constexpr int kOutlineMaskSide = 2000;

// Returns floats in a buffer of their own, as phaseCorrelate needs a floating type and the caller
// may reuse the frame's pixels. Area averaging keeps fine texture from aliasing into false motion.
cv::Mat smallGrey(const cv::Mat& frame, cv::Size small) {
    cv::Mat grey, reduced, floating;
    if (frame.channels() == 3)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    else
        grey = frame;
    cv::resize(grey, reduced, small, 0, 0, cv::INTER_AREA);
    reduced.convertTo(floating, CV_32F);
    return floating;
}

// Every argument is a double, so patterns may use only floating-point conversions, with %.0f for
// counts. Arguments the pattern does not name are ignored, and text beyond 255 characters is cut
// off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

void MotionTrack::add(const cv::Mat& frame) {
    if (positions_.empty()) {
        frameSize_ = frame.size();
        // A 480 x 360 frame gives scale 3 and a 160 x 120 copy; a frame narrower than 160 columns
        // is not enlarged to reach them. The first frame fixes these sizes for the whole track.
        scale_ = std::max(1.0, double(frame.cols) / kTrackColumns);
        small_ = {std::max(8, int(std::lround(frame.cols / scale_))), std::max(8, int(std::lround(frame.rows / scale_)))};
        cv::createHanningWindow(window_, small_, CV_32F);
        previous_ = smallGrey(frame, small_);
        positions_.emplace_back(0, 0);
        return;
    }
    cv::Mat current = smallGrey(frame, small_);
    // The shift comes in small pixels, with fractions, and is scaled back to the frames' pixels.
    // Each one is added to the last position, so errors add up over a long video.
    const cv::Point2d shift = cv::phaseCorrelate(previous_, current, window_) * scale_;
    // The content moves against the view: a view turning right shows the scene moving left.
    positions_.push_back(positions_.back() - shift);
    steps_.push_back(std::hypot(shift.x, shift.y));
    previous_ = std::move(current);
}

double MotionTrack::medianStep() const {
    if (steps_.empty()) return 0;
    std::vector<double> sorted = steps_;
    // Sorts only as far as needed, on a copy, because steps_ keeps the order of the frames. With
    // an even count the upper middle is taken: 1, 2, 3, 4 gives 3.
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

double MotionTrack::farthest() const {
    double distance = 0;
    for (const cv::Point2d& p : positions_) distance = std::max(distance, std::hypot(p.x, p.y));
    return distance;
}

double MotionTrack::sweptFrames() const {
    if (positions_.empty()) return 0;
    // The bounds are in frame sizes and start at 0 because the first frame lies at the origin.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const cv::Point2d& p : positions_) {
        x0 = std::min(x0, p.x / frameSize_.width), x1 = std::max(x1, p.x / frameSize_.width);
        y0 = std::min(y0, p.y / frameSize_.height), y1 = std::max(y1, p.y / frameSize_.height);
    }
    // Coarser cells for a very long sweep, so that the mask stays small.
    const int cells = std::clamp(int(4000 / (std::max(x1 - x0, y1 - y0) + 1)), 1, kCellsPerFrame);
    cv::Mat covered = cv::Mat::zeros(int(std::ceil((y1 - y0 + 1) * cells)) + 1, int(std::ceil((x1 - x0 + 1) * cells)) + 1,
                                     CV_8U);
    for (const cv::Point2d& p : positions_) {
        const int left = int(std::lround((p.x / frameSize_.width - x0) * cells));
        const int top = int(std::lround((p.y / frameSize_.height - y0) * cells));
        // The intersection keeps a rounded rectangle inside the mask. At 32 cells a still view
        // fills 32 * 32 cells, which is 1 frame; a pan by half a width fills 48 * 32, which is
        // 1.5.
        covered(cv::Rect(left, top, cells, cells) & cv::Rect(0, 0, covered.cols, covered.rows)) = 255;
    }
    return cv::countNonZero(covered) / double(cells * cells);
}

double outlinesFrames(const std::vector<std::vector<cv::Point2d>>& outlines) {
    std::vector<cv::Point2d> all;
    for (const std::vector<cv::Point2d>& outline : outlines) all.insert(all.end(), outline.begin(), outline.end());
    if (all.empty()) return 0;
    double x0 = all[0].x, y0 = all[0].y, x1 = x0, y1 = y0;
    for (const cv::Point2d& p : all) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // The 1.0 avoids a division by zero when all the points coincide.
    const double scale = kOutlineMaskSide / std::max({x1 - x0, y1 - y0, 1.0});
    cv::Mat covered = cv::Mat::zeros(int(std::ceil((y1 - y0) * scale)) + 1, int(std::ceil((x1 - x0) * scale)) + 1, CV_8U);
    // Each outline's own area is counted the same way as the union's, so that the pixels along the edges,
    // which filling counts in, weigh the same on both sides of the ratio.
    double area = 0;
    for (const std::vector<cv::Point2d>& outline : outlines) {
        std::vector<cv::Point> corners;
        for (const cv::Point2d& p : outline)
            corners.emplace_back(int(std::lround((p.x - x0) * scale)), int(std::lround((p.y - y0) * scale)));
        const cv::Rect box = cv::boundingRect(corners);
        cv::Mat own = cv::Mat::zeros(box.size(), CV_8U);
        // The offset moves the outline to the corner of its own small mask, so its area can be
        // counted without a full-size one.
        cv::fillPoly(own, std::vector<std::vector<cv::Point>>{corners}, 255, cv::LINE_8, 0, -box.tl());
        area += cv::countNonZero(own);
        cv::fillPoly(covered, std::vector<std::vector<cv::Point>>{corners}, 255);
    }
    return area > 0 ? cv::countNonZero(covered) / (area / double(outlines.size())) : 0;
}

double Coverage::fraction() const {
    // Written as a negation so that a NaN also ends here.
    if (!(sweptFrames > 0)) return 0;
    return std::min(1.0, panoramaFrames / sweptFrames);
}

std::string shortfall(const StreamOutcome& o) {
    // Also true when nothing was joined. A still view needs this test, as its one frame covers the
    // whole sweep and its fraction is 1.
    const bool single = o.framesRead > 1 && o.keyframesJoined < 2;
    if (!single && o.coverage.fraction() >= kEnoughCoverage) return "";
    std::string what = single ? format("the panorama holds %.0f of the %.0f frames read", o.keyframesJoined, o.framesRead)
                              : format("the panorama holds about %.0f%% of the sweep", 100 * o.coverage.fraction());
    // The reasons go from the most specific to the most general, and the first that fits is given.
    // A still view comes first, since it explains why there is just one keyframe.
    if (o.farthest < kKeyframeMotion && o.keyframesKept < 2)
        return what + format(": the view never moved %.0f pixels from where it started (%.1f at most), and the "
                             "streaming stitcher takes a frame as a keyframe only once the view has moved that much "
                             "since the last keyframe",
                             kKeyframeMotion, o.farthest);
    // The stitcher's message is appended outside format, so its length is not bound by the buffer
    // there.
    if (o.keyframesJoined < o.keyframesKept)
        return what + format(": the stitcher joined %.0f of the %.0f keyframes it kept", o.keyframesJoined,
                             o.keyframesKept) +
               (o.errors.empty() ? "" : format(" (first error %.0f: ", o.errors.front()) +
                                            get_error_message(o.errors.front()) + ")");
    // Reached when the view moved or several keyframes were kept, and none was left out: only the
    // two areas are left to report.
    return what + format(": its keyframes' outlines span %.1f frames, the view swept %.1f (measured between "
                         "consecutive frames)",
                         o.coverage.panoramaFrames, o.coverage.sweptFrames);
}

}  // namespace streamdrive
