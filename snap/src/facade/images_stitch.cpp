/*
 * Runs one call of the snap stitcher from camera buffer to output record. The buffer is checked,
 * converted to a small BGR picture and passed to the tracker by the requested action; the outcome
 * is gathered in m_output_data, copied to the caller's record and logged. The tracker is made on
 * demand, kept between calls and dropped by a reset. Since the input picture, the tracked image
 * and the point list are members too, calls share state and each one overwrites what the last one
 * left.
 */
#include "facade/images_stitch.h"

#include <syslog.h>

#include <algorithm>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "core/cvUtil/cv_util.h"
#include "core/log_info.h"
#include "snap/result_sign.h"

namespace SNP {
namespace {

constexpr int kMinBufferSide = 11;
constexpr int kMaxBufferSide = 8192;
constexpr int kMaxAspect = 16;
constexpr double kWorkingWidth = 360.0;
// A panorama with a longer side was left unshrunk by a failed render and is never handed over.
constexpr int kMaxHandedSide = 2000;

// Rows and columns of the NV21 picture of a buffer; false for an orientation other than 0 and 90.
bool pictureSize(int32_t bufferWidth, int32_t bufferHeight, int32_t orientation, int& rows, int& cols) {
    if (orientation == 0) {
        rows = bufferHeight;
        cols = bufferWidth;
        return true;
    }
    // A buffer of 720 x 1280 at 90 degrees is a picture of 720 rows and 1280 columns.
    if (orientation == 90) {
        rows = bufferWidth;
        cols = bufferHeight;
        return true;
    }
    return false;
}

// Closes the call's log however the call ends.
struct LogCloser {
    ~LogCloser() { LogInfo::getInstance().closeConfig(); }
};

}  // namespace

int64_t nv21ViewBytes(int32_t bufferWidth, int32_t bufferHeight, int32_t orientation) {
    // These starting values stand when pictureSize() refuses the orientation, since it then leaves
    // both untouched. A 1280 x 720 buffer at orientation 0 gives (720 + 360) * 1280 = 1382400
    // bytes.
    int rows = bufferHeight, cols = bufferWidth;
    pictureSize(bufferWidth, bufferHeight, orientation, rows, cols);
    return (int64_t(rows) + rows / 2) * cols;
}

ImagesStitch& ImagesStitch::getInstance() {
    // Never destroyed: a call may still be running on an application thread while the process ends.
    static ImagesStitch* const instance = new ImagesStitch();
    return *instance;
}

int ImagesStitch::ImagesStitchInterface(const _INPUTDATA& in, _OUTPUTDATA& out) {
    // This refusal comes before the log is opened, so it leaves no log line, and the output record
    // is not touched.
    if (in.bufferWidth < kMinBufferSide || in.bufferHeight < kMinBufferSide) return RESULT_BAD_INPUT;
    LogInfo::getInstance().initConfig(in.logPath, in.curTime);
    // Declared outside the try block so that the log is still open when the handlers below write
    // to it.
    const LogCloser closer;
    try {
        logLine("ImagesStitchInterface action:", in.isUnitImage);
        m_input_image.release();
        int result = ConvertImgBufferToMatAndroid(in, m_input_image);
        if (result < 0 || m_input_image.empty()) {
            logLine("ImagesStitchInterface fails:", RESULT_BAD_INPUT);
            return RESULT_BAD_INPUT;
        }

        // An exception from the action is caught here rather than by the outer handler, so the
        // output record is still filled in and the result logged, with both images empty.
        try {
            result = RunCurrentFrame(in, m_output_data);
            m_output_data.outputImage = m_tracker ? m_tracked_image : cv::Mat();
            m_output_data.panoramaImage = handablePanorama();
        } catch (const std::exception&) {
            result = RESULT_EXCEPTION;
            m_output_data.outputImage = cv::Mat();
            m_output_data.panoramaImage = cv::Mat();
        }

        const bool withPanorama = !m_output_data.panoramaImage.empty();
        // A panorama that is not empty implies a tracker that has a Pano, because
        // handablePanorama() returns an empty image without them. That is why neither pointer is
        // tested here.
        m_output_data.currentBestPovFrameIndex = withPanorama ? m_tracker->getPano()->getBestFrameIndex() : -1;
        m_output_data.currentBestPovIndex = withPanorama ? m_tracker->getPano()->getBestIndex() : -1;
        // A tracking call hands over no panorama pixels, even when there is a panorama; the best
        // view indices above are still set.
        if (!withPanorama || in.isUnitImage == ACTION_TRACK) {
            outputEmptyPanorama();
        } else {
            outputValidPanorama(m_output_data.panoramaImage);
        }
        outputValidImage(m_output_data.outputImage);
        UpdateOutputData(out, m_output_data);
        logResult(in.isUnitImage, result, out);
        return result;
    } catch (...) {
        // Writing the log line may itself throw, and nothing may escape from this handler, so a
        // second failure is dropped.
        try {
            logLine("ImagesStitchInterface res:", RESULT_EXCEPTION);
        } catch (...) {
        }
        return RESULT_EXCEPTION;
    }
}

int ImagesStitch::ConvertImgBufferToMatAndroid(const _INPUTDATA& in, cv::Mat& dst) {
    if (in.bufferFormat == 2 || in.bufferFormat == 3) return ConvertYuvBufferToMat(in, dst);
    return RESULT_BAD_INPUT;
}

int ImagesStitch::ConvertYuvBufferToMat(const _INPUTDATA& in, cv::Mat& dst) {
    if (in.imgbuffer == nullptr) return RESULT_BAD_INPUT;
    // The scale follows the upright width. At 90 degrees a 720 x 1280 buffer gets 0.5, so its 720
    // rows and 1280 columns shrink to 360 and 640, and the rotation below makes them 360 columns
    // and 640 rows.
    const float scale = static_cast<float>(kWorkingWidth / in.bufferWidth);
    int rows = 0, cols = 0;
    if (!pictureSize(in.bufferWidth, in.bufferHeight, in.orientation, rows, cols)) return RESULT_BAD_INPUT;
    // NV21 stores one V/U pair for each 2 x 2 block of pixels, so both sides must be even.
    if (rows <= 0 || cols <= 0 || rows % 2 != 0 || cols % 2 != 0) return RESULT_BAD_INPUT;
    const int longer = std::max(rows, cols), shorter = std::min(rows, cols);
    // With a shorter side of 200, a longer side of 3200 is accepted and 3202 is refused.
    if (longer > kMaxBufferSide || longer > kMaxAspect * shorter) return RESULT_BAD_INPUT;

    // This header wraps the caller's buffer without copying it. The conversion writes to dst, so
    // no image refers to the buffer afterwards.
    const cv::Mat view(rows + rows / 2, cols, CV_8UC1, in.imgbuffer);
    dst.create(rows, cols, CV_8UC3);
    cv::cvtColor(view, dst, cv::COLOR_YUV2BGR_NV21);
    // Reduced by area means: linear interpolation reads two camera pixels for each pixel here, however
    // many it covers, so a texture finer than these pixels turns into a moire that moves with the
    // camera and misleads the registration of every snap by a fraction of a pixel. Enlarged linearly.
    cv::resize(dst, dst, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR_EXACT);
    cv::rotate(dst, dst, cv::ROTATE_90_CLOCKWISE);
    return RESULT_OK;
}

int ImagesStitch::RunCurrentFrame(const _INPUTDATA& in, _OUTPUTDATA& out) {
    out.isUnitImage = in.isUnitImage;
    out.currentImageFrameIndex = -1;
    out.currentHomography.release();
    // Clearing the list leaves the pointer given out by the previous call dangling, so the pointer
    // and length are reset along with it.
    m_points.clear();
    out.currentPixelCorrespondance = nullptr;
    out.currentPixelCorrespondanceLen = 0;
    out.currentLogInfo.clear();

    // Handled before the tracker is made, so a reset leaves none behind; the next call with
    // another action starts a new one.
    if (in.isUnitImage == ACTION_RESET) {
        m_tracker.reset();
        return RESULT_OK;
    }
    if (!m_tracker) m_tracker = std::make_unique<Tracker>();
    m_tracker->getHintBoxI().clear();
    // An optional hook. It runs inside the caller's inner try block, so an exception from it ends
    // the call with RESULT_EXCEPTION.
    if (m_before_action) m_before_action(in.isUnitImage);

    switch (in.isUnitImage) {
        case ACTION_SNAP: {
            const int result = m_tracker->snap(m_input_image, in.curIndexFrame, in.curIndexUUID, true);
            if (result == RESULT_OK) updateValidSnapInfo(out);
            return result;
        }
        case ACTION_DELETE_LAST:
            return m_tracker->delLast();
        case ACTION_STITCHING_INFO:
            updateStitchingInfo(out);
            return RESULT_OK;
        case ACTION_TRACK:
            // The image is kept in a member because later calls with other actions hand it out
            // again as their output image, for as long as a tracker exists.
            m_tracked_image = m_tracker->track(m_input_image, in.curIndexFrame, in.curIndexUUID);
            return m_tracked_image.empty() ? RESULT_TRACK_FAILED : RESULT_OK;
        default:
            return RESULT_UNKNOWN_ACTION;
    }
}

// The returned image shares its pixels with the panorama; only the matrix header is copied.
cv::Mat ImagesStitch::handablePanorama() const {
    const Pano* pano = m_tracker ? m_tracker->getPano() : nullptr;
    if (pano == nullptr) return {};
    const cv::Mat& panorama = pano->getPanorama();
    if (panorama.empty() || std::max(panorama.cols, panorama.rows) > kMaxHandedSide) return {};
    return panorama;
}

void ImagesStitch::updateValidSnapInfo(_OUTPUTDATA& out) {
    const PanoFrame* frame = m_tracker->getPanoLatestFrame();
    // Without a frame the record keeps the values set at the start of the call: index -1, no
    // homography and no points.
    if (frame == nullptr) return;
    out.currentImageFrameIndex = frame->getFrameIndex();
    // Cloned so that the record does not share matrix data with the frame.
    out.currentHomography = frame->getRelativeHomo().clone();
    const int length = frame->getPointsLen();
    // The points are copied into the member list, so the pointer in the record does not depend on
    // the frame living on.
    m_points.assign(frame->getPoints(), frame->getPoints() + length);
    out.currentPixelCorrespondanceLen = length;
    out.currentPixelCorrespondance = length > 0 ? m_points.data() : nullptr;
}

void ImagesStitch::updateStitchingInfo(_OUTPUTDATA& out) {
    const Pano* pano = m_tracker->getPano();
    // Before the first snap there are no frames and no best view: the document with an empty "pair".
    out.stitchingInfo =
        vis::CvUtil::generateStitchingInfo(m_tracker->getPanoFrames(), pano ? pano->getBestIndex() : -1);
    syslog(LOG_CRIT, "current_output_data.stitchingInfo:%s", out.stitchingInfo.c_str());
}

// The level of detail depends on the action: a snap logs its frame index, homography and match
// count, tracking logs the hint corners when they are valid, and other actions log the result code
// alone.
void ImagesStitch::logResult(int action, int result, const _OUTPUTDATA& out) {
    if (action == ACTION_SNAP) {
        std::ostringstream homography;
        // A call that added no picture has an empty homography, which must not be indexed; its
        // text then stays empty.
        if (out.currentHomography.rows == 3 && out.currentHomography.cols == 3) {
            for (int i = 0; i < 9; ++i)
                homography << (i > 0 ? "," : "") << out.currentHomography.at<float>(i / 3, i % 3);
        }
        logLine("ImagesStitchInterface SNAP res:", result, " OKImg:", !out.outputImage.empty(),
                " OKPano:", !out.panoramaImage.empty(), " f_id:", out.currentImageFrameIndex,
                " bestP:", out.currentBestPovFrameIndex, " pts_len:", out.currentPixelCorrespondanceLen,
                " homo:", homography.str());
    } else if (action != ACTION_TRACK) {
        logLine("ImagesStitchInterface res:", result);
    } else if (out.isValidHintLines != 1) {
        logLine("ImagesStitchInterface TRACK res:", result, " invalidHintLines");
    } else {
        logLine("ImagesStitchInterface TRACK res:", result, " validHintLines", " w/d:", out.currentHintLinesWidth, "/",
                out.currentHintLinesHeight, " points:", out.currentHintP1x, ",", out.currentHintP1y, " ",
                out.currentHintP2x, ",", out.currentHintP2y, " ", out.currentHintP3x, ",", out.currentHintP3y, " ",
                out.currentHintP4x, ",", out.currentHintP4y, " ol:", out.currentHintOverlap,
                " s:", out.currentHintStatus);
    }
}

}  // namespace SNP
