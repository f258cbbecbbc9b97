/*
 * Builds a stitcher from its configuration and takes it down again. Both constructors run the same
 * three steps: prepare stores the callbacks and creates the output directory and records,
 * loadConfig fills the settings, and buildComponents creates the detector and matcher they name.
 * The order matters, since the last step uses both the settings and the stored error callback.
 * Setup failures found here go through handleError, which throws. Destruction stops the stitch
 * thread before anything is released.
 */
#include "stitch/stitcher.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "image_features/sift_extractor.h"
#include "image_features/xfeature_extractor.h"
#include "stream_log.h"

namespace stitchsdk {

// The contents are freed first, while the record can still be read; the struct itself came from
// new in prepare and so needs delete.
void Stitcher::RecordDeleter::operator()(StitchOutput* record) const {
    StitchOutput_Free(record);
    delete record;
}

void Stitcher::RecordDeleter::operator()(FrameDataInput* record) const {
    FrameInput_Free(record);
    delete record;
}

void Stitcher::RecordDeleter::operator()(FrameDataOutput* record) const {
    FrameOutput_Free(record);
    delete record;
}

Stitcher::Stitcher(const char* config_path, const char* output_dir, ResetCallback reset_callback,
                   ResultCallback result_callback, ErrorCallback error_callback) {
    prepare(output_dir, reset_callback, result_callback, error_callback);
    // A throw during construction means the destructor does not run; only members that were
    // already constructed clean up after themselves.
    if (loadConfig(config_path != nullptr ? config_path : "") != 0) handleError("loadConfig failed");
    buildComponents();
}

Stitcher::Stitcher(const char* config_buffer, size_t length, const char* output_dir, ResetCallback reset_callback,
                   ResultCallback result_callback, ErrorCallback error_callback) {
    prepare(output_dir, reset_callback, result_callback, error_callback);
    if (loadConfig(config_buffer, length) != 0) handleError("loadConfig failed");
    buildComponents();
}

// Must not run on the stitch thread itself, since a thread cannot join itself.
Stitcher::~Stitcher() {
    if (stitch_thread_.joinable()) {
        // Both flags are set before the wake-up, so the thread finds them when it resumes. After
        // the join it can no longer touch the members released below.
        resetting_ = true;
        stopped_ = true;
        wakeStitchThread();
        stitch_thread_.join();
    }
    clearKeyframes(true);
    frame_pairs_.clear();
    stitch_result.clear();
    stitch_output_.reset();
    frame_input_.reset();
    frame_output_.reset();
    bf_matcher.reset();
    feature_detector.reset();
    lightglue_matcher.reset();
    LOGI("Stitcher released");
}

void Stitcher::prepare(const char* output_dir, ResetCallback reset_callback, ResultCallback result_callback,
                       ErrorCallback error_callback) {
    // handleError does not return, so a null callback is never stored.
    if (reset_callback == nullptr || result_callback == nullptr || error_callback == nullptr) {
        handleError("callback functions are not registered");
    }
    reset_callback_ = reset_callback;
    result_callback_ = result_callback;
    error_callback_ = error_callback;
    createOutputDir(output_dir);
    // Zeroed before the Init functions see them: StitchOutput_Init frees the pointers it finds.
    stitch_output_.reset(StitchOutput_Init(new StitchOutput{}));
    frame_input_.reset(FrameInput_Init(new FrameDataInput{}));
    frame_output_.reset(FrameOutput_Init(new FrameDataOutput{}));
    // A starting capacity; buildComponents asks again once the configured maximum is known.
    keyframes_.reserve(16);
}

void Stitcher::createOutputDir(const char* output_dir) {
    output_dir_ = output_dir != nullptr ? output_dir : "";
    // Checked before mkdir, so a path that is too long leaves no new directory behind.
    if (output_dir_.size() + kLongestFileName > kMaxPathLength) {
        handleError("output directory path too long for its files: " + output_dir_);
    }
    // Creates the last path component only; a missing parent directory ends in the error below.
    if (mkdir(output_dir_.c_str(), 0777) == 0) return;
    // Saved at once because the stat call below can overwrite errno.
    const int error = errno;
    struct stat info {};
    // An existing directory is fine; an existing file of that name is not.
    if (error != EEXIST || stat(output_dir_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        handleError("mkdir failed for path: " + output_dir_);
    }
}

void Stitcher::buildComponents() {
    keyframes_.reserve(stitcher_config_.max_num_keyframes);
    const std::string& detector = stitcher_config_.feature_detector_type;
    // Names are compared exactly, including case: "sift" is rejected as unsupported.
    if (detector == "SIFT") {
        feature_detector = std::make_shared<SIFTExtractor>();
        feature_detector->name = "SIFT";
    } else if (detector == "XFEATURE") {
        feature_detector = std::make_shared<XFeatureExtractor>();
        feature_detector->name = "XFeature";
    } else {
        handleError("feature detector type not supported: " + detector);
    }
    feature_detector->setImgSize(static_cast<int>(stitcher_config_.feature_width),
                                 static_cast<int>(stitcher_config_.feature_height), false);
    feature_detector->setErrorCallback(error_callback_);

    // Just one of the two matcher pointers is set here, so code that uses them has to go by the
    // configured type or test for null.
    const std::string& matcher = stitcher_config_.feature_matcher_type;
    if (matcher == "BF") {
        bf_matcher = cv::DescriptorMatcher::create("BruteForce");
    } else if (matcher == "LIGHTGLUE") {
        lightglue_matcher = std::make_shared<LightglueMatcher>();
        lightglue_matcher->setMatchThreshold(stitcher_config_.thresh_score);
    } else {
        handleError("feature matcher type not supported: " + matcher);
    }
    // Only a warning: construction still succeeds. The matcher pointer is valid here because this
    // type was created just above.
    if (detector == "SIFT" && matcher == "LIGHTGLUE") {
        LOGW("Warning: LIGHTGLUE matches descriptors of %d values, SIFT gives 128: every pair will be rejected",
             lightglue_matcher->descriptor_length);
    }
}

// Callers rely on this never returning: buildComponents, for one, uses feature_detector right
// after the branch that rejects an unknown type.
void Stitcher::handleError(const std::string& message) const {
    LOGE("Error: %s", message.c_str());
    throw std::runtime_error("Error: " + message);
}

}  // namespace stitchsdk
