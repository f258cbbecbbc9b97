// The snap stitcher's single entry point: one synchronous action per call.
//
// ImagesStitchInterface converts the call's camera buffer to a BGR picture, runs the action on the
// tracker (0 track, 1 snap, 2 delete last, 3 reset, 4 stitching info) and fills the caller's
// output record: the panorama as packed RGB bytes (snap and delete only), the hint box, the new
// snap's homography and correspondences, the stitching-info document. Panorama bytes and
// correspondences live in the facade's buffers and stay valid until the next call.
//
// Camera buffers are NV21. With orientation 90 the buffer holds the upright picture turned a
// quarter turn counter-clockwise: bufferWidth x bufferHeight is the upright size, the buffer has
// bufferWidth rows of bufferHeight pixels. With orientation 0 it has bufferHeight rows of
// bufferWidth pixels. Either way the picture is scaled so that bufferWidth becomes 360 and then
// turned a quarter turn clockwise.
//
// Not thread-safe: the JNI layer serialises every call with one process-wide mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "snap/records.h"
#include "tracker/tracker.h"

namespace SNP {

// Bytes of the NV21 picture a record with these sizes makes the facade read:
// (rows + rows / 2) x columns, rows and columns as the orientation gives them (as for 0 when the
// orientation is neither 0 nor 90). Computed in 64 bits.
int64_t nv21ViewBytes(int32_t bufferWidth, int32_t bufferHeight, int32_t orientation);

class ImagesStitch {
public:
    static ImagesStitch& getInstance();

    // Runs one action; returns a RESULTSIGN. A buffer below 11 pixels a side returns
    // RESULT_BAD_INPUT at once (no log, `out` untouched), as does a refused conversion after its log
    // lines. Every exception becomes RESULT_EXCEPTION.
    int ImagesStitchInterface(const _INPUTDATA& in, _OUTPUTDATA& out);

    // Formats 2 and 3 (NV21) go to ConvertYuvBufferToMat; others return RESULT_BAD_INPUT.
    int ConvertImgBufferToMatAndroid(const _INPUTDATA& in, cv::Mat& dst);
    // The buffer to a BGR picture, scaled and turned (see above). RESULT_BAD_INPUT for a null
    // buffer, an orientation other than 0 and 90, odd sizes (NV21 has no odd sizes), a side above
    // 8192 or sides in a ratio above 16.
    int ConvertYuvBufferToMat(const _INPUTDATA& in, cv::Mat& dst);

    // The tracker of the current stitch, for tools and tests that look inside it; null before the
    // first action and after a reset.
    const Tracker* getTracker() const { return m_tracker.get(); }

    // Test seam: called with the action code just before an action runs on the tracker.
    void setBeforeActionHook(std::function<void(int)> hook) { m_before_action = std::move(hook); }

private:
    ImagesStitch() = default;

    int RunCurrentFrame(const _INPUTDATA& in, _OUTPUTDATA& out);
    // The tracker's panorama when it may be handed over: a canvas left unshrunk by a failed render
    // (a side above 2000) is not.
    cv::Mat handablePanorama() const;
    void UpdateOutputData(_OUTPUTDATA& dst, const _OUTPUTDATA& src);
    void outputValidPanorama(const cv::Mat& panorama);
    void outputEmptyPanorama();
    void outputValidImage(const cv::Mat& image);
    void updateValidSnapInfo(_OUTPUTDATA& out);
    void updateStitchingInfo(_OUTPUTDATA& out);
    void logResult(int action, int result, const _OUTPUTDATA& out);

    std::unique_ptr<Tracker> m_tracker;
    cv::Mat m_input_image;
    cv::Mat m_tracked_image;
    _OUTPUTDATA m_output_data;
    std::unique_ptr<uint8_t[]> m_panorama_buffer;  // capacity: m_output_data.currentPanoramaImageBufferMaxSize
    std::vector<int32_t> m_points;                 // the correspondences m_output_data points into
    std::function<void(int)> m_before_action;
};

}  // namespace SNP
