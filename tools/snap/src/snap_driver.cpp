/*
 * Wraps the stitcher facade's shared instance in a synchronous driver: run fills an input record,
 * hands it to that instance and keeps the reply and its duration in the driver. panorama and
 * snapWanted work from such a reply, while placements asks the instance's tracker directly, so it
 * gives what the tracker holds at that moment rather than what the last reply said. uprightToNv21
 * makes the buffers that run takes.
 */
#include "snapdrive/snap_driver.h"

#include <chrono>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "facade/images_stitch.h"
#include "sim/frame_format.h"
#include "snap/result_sign.h"
#include "tracker/tracker.h"

namespace snapdrive {

bool snapWanted(int trackResult, const SNP::_OUTPUTDATA& out, int maxOverlap) {
    return trackResult == SNP::RESULT_OK && out.isValidHintLines == 1 && out.currentHintStatus == 0 &&
           out.currentHintOverlap <= maxOverlap;
}

SnapDriver::SnapDriver(cv::Size upright, std::string logPath)
    : m_upright(upright),
      m_log_path(std::move(logPath)),
      m_grey(size_t(upright.area()) * 3 / 2, uint8_t(128)) {
    if (upright.width < 2 || upright.height < 2 || upright.width % 2 || upright.height % 2)
        throw std::invalid_argument("snap frames need even sides");
}

int SnapDriver::run(int action, const std::vector<uint8_t>& nv21, int frameIndex, const std::string& uuid) {
    const std::vector<uint8_t>& bytes = nv21.empty() ? m_grey : nv21;
    // For 360 x 640 the grey frame, and so the least accepted size, is 345600 bytes; a longer
    // buffer passes.
    if (bytes.size() < m_grey.size()) throw std::invalid_argument("an NV21 buffer too short for the frame size");
    SNP::_INPUTDATA in;
    in.bufferWidth = m_upright.width;
    in.bufferHeight = m_upright.height;
    in.orientation = 90;
    in.imgbuffer = const_cast<uint8_t*>(bytes.data());
    in.bufferFormat = 2;
    in.isUnitImage = action;
    in.curIndexFrame = frameIndex;
    in.curIndexUUID = uuid;
    in.curTime = std::to_string(frameIndex);
    in.logPath = m_log_path;
    // Starts from a fresh record, so no field of the previous reply can be taken for this call's.
    m_out = SNP::_OUTPUTDATA();
    const auto start = std::chrono::steady_clock::now();
    const int result = SNP::ImagesStitch::getInstance().ImagesStitchInterface(in, m_out);
    m_last_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

cv::Mat SnapDriver::panorama() const {
    if (m_out.currentPanoramaImageBufferCurrentSize <= 0) return {};
    // Only a header over the reply's buffer; the conversion below writes to a new matrix, so the
    // returned picture outlives the next run.
    const cv::Mat rgb(m_out.currentPanormaImageHeight, m_out.currentPanormaImageWidth, CV_8UC3,
                      m_out.currentPanoramaImage);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

std::vector<Placement> SnapDriver::placements() const {
    const SNP::Tracker* tracker = SNP::ImagesStitch::getInstance().getTracker();
    const SNP::Pano* pano = tracker ? tracker->getPano() : nullptr;
    if (pano == nullptr) return {};
    const std::vector<SNP::PanoFrame*> frames = pano->getFrames();
    const std::vector<cv::Matx33d>& homographies = pano->getPanoramaHomographies();
    // The loop pairs frames and homographies by index, so lists of unequal length give no
    // placements.
    if (homographies.size() != frames.size()) return {};
    // The facade scales the upright frame by 360 / width in both directions (pixel centres kept).
    const double s = double(float(360.0 / m_upright.width)), half = 0.5 * s - 0.5;
    // At width 720, s is 0.5 and half is -0.25, so x = 0 maps to -0.25 and x = 1 to 0.25.
    const cv::Matx33d uprightToFull(s, 0, half, 0, s, half, 0, 0, 1);
    std::vector<Placement> placed;
    for (size_t i = 0; i < frames.size(); ++i)
        placed.push_back({frames[i]->getFrameIndex(), homographies[i] * uprightToFull});
    return placed;
}

std::vector<uint8_t> uprightToNv21(const cv::Mat& uprightBgr) {
    return sim::encodeFrame(uprightBgr, sim::FrameFormat::NV21, 90).data;
}

}  // namespace snapdrive
