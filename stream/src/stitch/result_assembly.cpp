/*
 * Turns the pairwise keyframe matrices into a painted panorama, a JPEG and the record given to the
 * result callback. The matrix list is rewritten in place, from links to global placements to a
 * fitted and straightened layout, and both the painter and the output record read that last state.
 * The result callback is reached only after the picture is written and the record filled;
 * otherwise an error code goes to the error callback.
 */
#include "stitch/result_assembly.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pano/invariant.h"
#include "stitch/stitch_utils/affine_links.h"
#include "stitch/stitch_utils/corner_mapping.h"
#include "stitch/stitch_utils/homography_chain.h"
#include "stitch/stitch_utils/panorama_layout.h"
#include "stitch/stitch_utils/panorama_painting.h"
#include "stitch/stitch_utils/rectification.h"
#include "stitch/frame_conversion.h"
#include "stitch/stitcher.h"
#include "stream_log.h"

namespace stitchsdk {
namespace {

constexpr int kPanoramaJpegQuality = 90;

// Global matrices chained from affine links, point of view and layout fitted to the configured width,
// straightened.
void layOut(StitchResult& result, const StitcherConfig& config, const std::vector<cv::Point2f>& corners) {
    std::vector<cv::Mat>& homographies = result.homographies;
    // Has to come before the remapping, which turns the links into global matrices.
    reduceToAffineLinks(homographies, corners);
    const int n = static_cast<int>(homographies.size());
    // Any return other than the matrix count is taken as a bad chain, and the grouped remapping is
    // used with half the count, for example 3 for 7 matrices.
    if (remapToFirstAnchor(homographies, corners) != n) {
        LOGD("Bad global homographies, using grouped homographies with size: %d", n / 2);
        remapByGroups(homographies, corners, n / 2);
    }
    updateByPOV(homographies, corners, result.score);
    updateROI(homographies, corners, config.max_pano_width);
    rectifyHorizontally(homographies, corners);
    rectifyVertically(homographies, corners);
    // Rectification changes the matrices after the first fit, so the layout is fitted to the width
    // once more before painting.
    updateROI(homographies, corners, config.max_pano_width);
}

// Shrinks the panorama by s = min(max width / columns, max height / rows) when s < 1, with the bit-exact
// bilinear resize. Neither side is allowed to round down to nothing.
void reduceToLimits(cv::Mat& pano, const StitcherConfig& config) {
    // One factor for both sides keeps the proportions: 6000 x 1000 under limits of 3000 and 2000
    // gives min(0.5, 2) = 0.5, hence 3000 x 500.
    const float s = std::min(static_cast<float>(config.max_pano_width) / static_cast<float>(pano.cols),
                             static_cast<float>(config.max_pano_height) / static_cast<float>(pano.rows));
    if (!(s < 1.f)) return;
    const cv::Size scaled(cvRound(pano.cols * static_cast<double>(s)), cvRound(pano.rows * static_cast<double>(s)));
    // A very flat picture can lose a side: 20000 x 3 at 0.1 rounds to 2000 x 0, which resize
    // rejects, so the other branch asks for 2000 x 1 explicitly.
    if (scaled.width >= 1 && scaled.height >= 1) {
        cv::resize(pano, pano, cv::Size(), s, s, cv::INTER_LINEAR_EXACT);
    } else {
        cv::resize(pano, pano, cv::Size(std::max(scaled.width, 1), std::max(scaled.height, 1)), 0, 0,
                   cv::INTER_LINEAR_EXACT);
    }
}

bool writeJpeg(const std::string& path, const cv::Mat& image) {
    try {
        // A failed write can show as a false return or as an exception; both reach the caller as
        // false.
        return cv::imwrite(path, image, {cv::IMWRITE_JPEG_QUALITY, kPanoramaJpegQuality});
    } catch (const cv::Exception& e) {
        LOGE("Error: %s", e.what());
        return false;
    }
}

// Steps 2 to 11 of the assembly: SUCCESS with the panorama written, or the error to report.
ErrorCode assemble(StitchResult& result, const StitcherConfig& config, cv::Size displayed,
                   const std::string& output_dir) {
    result.feature_width = static_cast<int64_t>(config.feature_width);
    result.feature_height = static_cast<int64_t>(config.feature_height);
    // One corner list, from the displayed size of the first keyframe, serves for every matrix in
    // the layout.
    const std::vector<cv::Point2f> corners =
        imageCorners(static_cast<float>(displayed.width), static_cast<float>(displayed.height));
    layOut(result, config, corners);
    // The fitted layout is at most max_pano_width a side; anything much larger is a degenerate layout
    // whose canvas must not be allocated.
    const size_t max_side = 2 * std::max(config.max_pano_width, config.max_pano_height);
    // An empty picture is refused too, because the reduction that follows divides by its columns
    // and rows.
    if (generatePanorama(result.homographies, result.image_paths, result.pano, max_side) != 0 || result.pano.empty()) {
        LOGE("Error: panorama could not be painted");
        return STITCH_FAILED;
    }
    reduceToLimits(result.pano, config);
    const std::string path = output_dir + "/panorama.jpg";
    if (!writeJpeg(path, result.pano)) {
        LOGE("Error: failed to write panorama %s", path.c_str());
        return IMAGE_SAVE_FAILED;
    }
    // Recorded only once the file is written, so the path is not set by a failed save.
    result.pano_path = path;
    return SUCCESS;
}

}  // namespace

// Runs on the stitch thread after the last keyframe has been processed. That caller ignores the
// return value, so the outcome is reported through the callbacks.
int Stitcher::updateStitchResult() {
    if (stitch_result.image_paths.empty()) {
        LOGE("Error: keyframes is empty");
        error_callback_(STITCH_RESULT_EMPTY);
        return 1;
    }
    if (stitch_result.homographies.empty()) {
        LOGE("Error: stitch_result homographies is empty");
        error_callback_(STITCH_RESULT_EMPTY);
        return 1;
    }
    ErrorCode error = SUCCESS;
    try {
        PANO_ASSERT(!keyframes_.empty());
        error = assemble(stitch_result, stitcher_config_, displayedSize(keyframes_.front()), output_dir_);
        // The conversion must follow the assembly, since it copies the final matrices and the size
        // of the reduced panorama.
        if (error == SUCCESS && convertStitchResultToOutput(stitch_result, stitch_output_.get()) != 0) {
            LOGE("Error: stitch output could not be allocated");
            error = STITCH_FAILED;
        }
    } catch (const std::exception& e) {
        // Standard exceptions, OpenCV's among them, become an error code here, so the error
        // callback is called from one place below.
        LOGE("Error: stitching failed, %s", e.what());
        error = STITCH_FAILED;
    }
    if (error != SUCCESS) {
        error_callback_(error);
        return 1;
    }
    // The engine keeps ownership of the record, and the next conversion frees its matrix buffer,
    // so a receiver that needs the matrices later must copy them.
    result_callback_(stitch_output_.get());
    return 0;
}

int convertStitchResultToOutput(const StitchResult& result, StitchOutput* output) {
    output->numImages = static_cast<int32_t>(result.image_paths.size());
    output->score = result.score;
    output->featureWidth = static_cast<int32_t>(result.feature_width);
    output->featureHeight = static_cast<int32_t>(result.feature_height);
    output->panoWidth = result.pano.empty() ? 0 : result.pano.cols;
    output->panoHeight = result.pano.empty() ? 0 : result.pano.rows;
    // One byte is held back for the terminator; a longer path is cut.
    const size_t length = std::min(result.pano_path.size(), sizeof(output->panoPath) - 1);
    std::memcpy(output->panoPath, result.pano_path.data(), length);
    output->panoPath[length] = '\0';

    // The pointer must be null or come from malloc when this is called. It is nulled at once so
    // that the early returns below leave no dangling buffer behind.
    std::free(output->homography);
    output->homography = nullptr;
    if (output->numImages <= 0) return 0;
    // Readers size the buffer by numImages, so there must be exactly one matrix for each path.
    PANO_ASSERT(result.homographies.size() == result.image_paths.size());
    for (const cv::Mat& m : result.homographies) PANO_ASSERT(m.rows == 3 && m.cols == 3 && m.channels() == 1);
    constexpr size_t kFloatsPerMatrix = 9;
    auto* buffer = static_cast<float*>(std::malloc(result.homographies.size() * kFloatsPerMatrix * sizeof(float)));
    if (buffer == nullptr) return -1;
    for (size_t i = 0; i < result.homographies.size(); ++i) {
        // The header wraps the output buffer, and as size and type already match, convertTo writes
        // straight into it; matrix 2 starts at float 18.
        cv::Mat matrix(3, 3, CV_32F, buffer + i * kFloatsPerMatrix);
        result.homographies[i].convertTo(matrix, CV_32F);
    }
    output->homography = buffer;
    return 0;
}

}  // namespace stitchsdk
