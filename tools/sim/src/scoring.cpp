/*
 * Measures a stitching result against the known truth of a sweep. A panorama has its own
 * coordinate frame, so scorePlacements first fits one homography from the reported frame corners
 * to their true scene positions and reports the errors that remain, along with the share of the
 * swept area that was covered. scorePanorama takes such a panorama-to-scene homography, warps the
 * picture onto the scene and compares pixels.
 */
#include "sim/scoring.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace sim {
namespace {

bool finite(const std::array<cv::Point2d, 4>& corners) {
    return std::all_of(corners.begin(), corners.end(),
                       [](const cv::Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Fraction of the area swept by all frames that the given frames cover, on a coarse raster.
double sweptCoverage(const std::vector<int>& placed, const SweepTruth& truth) {
    // Caps the longer raster side at about 1000 cells: a 4000 x 1500 scene gets 4-pixel cells and
    // a 1000 x 375 raster, while a scene below 1000 pixels keeps one cell per pixel.
    const double cell = std::max(1.0, std::max(truth.sceneSize.width, truth.sceneSize.height) / 1000.0);
    const cv::Size raster(int(std::ceil(truth.sceneSize.width / cell)), int(std::ceil(truth.sceneSize.height / cell)));
    auto footprint = [&](const FrameTruth& f, cv::Mat& into) {
        std::vector<cv::Point> outline;
        for (const cv::Point2d& p : mapCorners(f.homography, truth.camera.size()))
            outline.emplace_back(cvRound(p.x / cell), cvRound(p.y / cell));
        // Overlapping frames count once, since painting 255 again changes nothing; parts outside
        // the raster are clipped.
        cv::fillConvexPoly(into, outline, 255);
    };
    cv::Mat swept = cv::Mat::zeros(raster, CV_8U), covered = cv::Mat::zeros(raster, CV_8U);
    for (const FrameTruth& f : truth.frames) footprint(f, swept);
    for (int index : placed) footprint(truth.frames[size_t(index)], covered);
    const double sweptArea = cv::countNonZero(swept);
    return sweptArea > 0 ? cv::countNonZero(covered & swept) / sweptArea : 0;
}

}  // namespace

FramePlacement placementFromHomography(int frame, const cv::Matx33d& frameToPanorama, cv::Size frameSize) {
    return {frame, mapCorners(frameToPanorama, frameSize)};
}

PlacementScore scorePlacements(const std::vector<FramePlacement>& placements, const SweepTruth& truth, int framesIn) {
    PlacementScore score;
    score.framesIn = framesIn;
    std::vector<cv::Point2d> reported, actual;
    std::vector<int> placed;
    for (const FramePlacement& p : placements) {
        if (p.frame < 0 || p.frame >= int(truth.frames.size()))
            throw std::invalid_argument("placement of frame " + std::to_string(p.frame) + " outside the sweep");
        // A frame with NaN or infinite corners would spoil the fit, so it counts as not placed; it
        // still lowers placedFraction through framesIn.
        if (!finite(p.corners)) continue;
        placed.push_back(p.frame);
        const auto real = mapCorners(truth.frames[size_t(p.frame)].homography, truth.camera.size());
        reported.insert(reported.end(), p.corners.begin(), p.corners.end());
        actual.insert(actual.end(), real.begin(), real.end());
    }
    score.framesPlaced = int(placed.size());
    score.placedFraction = framesIn > 0 ? double(score.framesPlaced) / framesIn : 0;
    score.coverage = sweptCoverage(placed, truth);
    if (placed.empty()) return score;

    // Method 0 is least squares over all corners without outlier rejection, so a badly placed
    // frame shows up in the errors instead of being dropped.
    const cv::Mat fit = cv::findHomography(reported, actual, 0);
    if (fit.empty()) return score;
    score.fitted = true;
    score.panoramaToScene = cv::Matx33d(fit);
    double sum = 0;
    for (size_t i = 0; i < reported.size(); ++i) {
        const double e = cv::norm(mapPoint(score.panoramaToScene, reported[i]) - actual[i]);
        sum += e;
        score.maxError = std::max(score.maxError, e);
    }
    score.meanError = sum / reported.size();
    // Relative to the frame width on the scene: a mean error of 6 pixels with frames 600 pixels
    // wide gives 0.01.
    score.meanErrorFraction = score.meanError / truth.frameWidthOnScene;
    score.maxErrorFraction = score.maxError / truth.frameWidthOnScene;
    return score;
}

ImageScore scorePanorama(const cv::Mat& panorama, const cv::Mat& mask, const cv::Matx33d& panoramaToScene,
                         const cv::Mat& scene) {
    CV_Assert(panorama.type() == CV_8UC3 && scene.type() == CV_8UC3);
    cv::Mat valid = mask;
    // Without a mask, pixels with a grey value of 0 count as unfilled, so black picture content is
    // left out too.
    if (valid.empty()) {
        cv::Mat grey;
        cv::cvtColor(panorama, grey, cv::COLOR_BGR2GRAY);
        valid = grey > 0;
    }
    cv::Mat warped, warpedMask;
    cv::warpPerspective(panorama, warped, panoramaToScene, scene.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // Nearest-neighbour sampling keeps mask values unblended.
    cv::warpPerspective(valid, warpedMask, panoramaToScene, scene.size(), cv::INTER_NEAREST, cv::BORDER_CONSTANT);
    // Leave out a thin seam along the panorama's edges, where bilinear sampling meets the border.
    cv::erode(warpedMask, warpedMask, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    ImageScore score;
    score.coveredPixels = cv::countNonZero(warpedMask);
    if (score.coveredPixels == 0) return score;
    cv::Mat diff;
    cv::absdiff(warped, scene, diff);
    // Differences outside the mask are zeroed before summing, so the divisor is three channels
    // times the covered pixels alone.
    const cv::Scalar sum = cv::sum(diff.setTo(0, warpedMask == 0));
    score.meanAbsDiff = (sum[0] + sum[1] + sum[2]) / (3 * score.coveredPixels);
    return score;
}

}  // namespace sim
