// Drives the snap stitcher's facade from C++ as the application drives it from Java: NV21 buffers of
// a phone held upright (orientation 90, sizes given upright), one synchronous action per call. Used
// by the folder stitcher, the evaluation and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "snap/records.h"

namespace snapdrive {

// The application's rule for when to snap: the last call tracked the frame, its hint is valid and
// acceptable (status 0), and the last snapped picture covers at most `maxOverlap` percent of the view.
bool snapWanted(int trackResult, const SNP::_OUTPUTDATA& out, int maxOverlap);

// Where one panorama picture lies: its frame index and the homography from its upright frame's
// pixels to the panorama's.
struct Placement {
    int frameIndex = -1;
    cv::Matx33d uprightToPanorama;
};

class SnapDriver {
public:
    // `upright`: the size of every frame as the operator sees it (even sides). `logPath` is passed
    // with every call ("" for no log).
    explicit SnapDriver(cv::Size upright, std::string logPath = "");

    // Runs `action` on `nv21` (the landscape sensor buffer, upright width x height bytes of luma
    // plus half as many of chroma) and returns its result code; the output stays readable until the
    // next call. Reset and stitching info need no frame: an empty `nv21` stands for a grey one.
    int run(int action, const std::vector<uint8_t>& nv21, int frameIndex, const std::string& uuid = "");

    const SNP::_OUTPUTDATA& output() const { return m_out; }
    // Wall-clock milliseconds of the last call.
    double lastMs() const { return m_last_ms; }
    // The panorama bytes of the last call as an 8-bit BGR picture; empty when it returned none.
    cv::Mat panorama() const;
    // The pictures of the current panorama as of its last successful render.
    std::vector<Placement> placements() const;

    cv::Size upright() const { return m_upright; }

private:
    cv::Size m_upright;
    std::string m_log_path;
    std::vector<uint8_t> m_grey;
    SNP::_OUTPUTDATA m_out;
    double m_last_ms = 0;
};

// The NV21 buffer SnapDriver::run takes for an upright 8-bit BGR picture with even sides.
std::vector<uint8_t> uprightToNv21(const cv::Mat& uprightBgr);

}  // namespace snapdrive
