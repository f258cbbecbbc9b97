// The streaming stitcher engine: configuration, the keyframe store the intake fills and the stitch
// thread reads, the selected feature extractor and matcher, the engine's own interface records and the
// application's callbacks.
//
// Construction stores the callbacks, creates the output directory, loads the configuration and builds
// the components; any failure logs "Error: <reason>" and throws std::runtime_error with that text, and
// whatever was built goes with the failed construction.
//
// Threads: the application calls every public function from one thread at a time. start launches one
// stitch thread that pairs each new keyframe with the one before it; stop and reset end it and return
// once it has. The error callback runs on the application's thread (602, 606, from processFrame) or on
// the stitch thread (603, 604, 607, 405); the result callback on the stitch thread while stop waits for
// it. A callback must not call back into the engine from the stitch thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/features2d.hpp>

#include "config/configurator.h"
#include "error_code.h"
#include "frame_data.h"
#include "image_features/feature_extractor.h"
#include "image_features/lightglue_matcher.h"
#include "models/model_clone.h"
#include "models/object.h"
#include "stitch/frame.h"
#include "stitch/frame_pair.h"
#include "stitch/stitch_result.h"
#include "stitch/stitcher_config.h"

namespace stitchsdk {

using ::ErrorCode;

class Stitcher {
public:
    using ResetCallback = void (*)();
    using ResultCallback = void (*)(StitchOutput*);
    using ErrorCallback = void (*)(ErrorCode);

    // Longest name of a file the engine writes into its output directory: "/keyframe_", a 64-bit
    // timestamp of up to 20 characters and "_compressed_.jpg". Every path must fit the interface
    // records' 256-byte fields, so a longer directory is refused at construction.
    static constexpr size_t kLongestFileName = 10 + 20 + 16;
    static constexpr size_t kMaxPathLength = 255;

    // An engine configured from the JSON file at `config_path`, or from `length` bytes of JSON text at
    // `config_buffer`, writing its files into `output_dir` (created if missing). All three callbacks are
    // required.
    Stitcher(const char* config_path, const char* output_dir, ResetCallback reset_callback,
             ResultCallback result_callback, ErrorCallback error_callback);
    Stitcher(const char* config_buffer, size_t length, const char* output_dir, ResetCallback reset_callback,
             ResultCallback result_callback, ErrorCallback error_callback);
    // Joins a running stitch thread first, then deletes the stored keyframes' files and releases
    // everything.
    ~Stitcher();
    Stitcher(const Stitcher&) = delete;
    Stitcher& operator=(const Stitcher&) = delete;

    // Starts stitching: resets first (logging "stitch thread already started, reset first") when the
    // engine is started or a reset is pending, joins a stitch thread that ended by itself, deletes the
    // files of the keyframes still stored and empties the store, the pairs and the result, re-initialises
    // the engine's records and launches the stitch thread. The argument is not used. 0; throws
    // std::runtime_error("Error: stitcher thread failed to start") when the thread cannot be created.
    int start(float unused);
    // Ends stitching: the stitch thread processes the keyframes stored so far, assembles the panorama and
    // calls the result callback (or the error callback) before this returns. The keyframes' files stay;
    // the store, pairs and result are emptied. Until the next start, intake converts, tracks and answers
    // frames but stores none.
    void stop();
    // Abandons stitching: the stitch thread ends after the pair in hand, every stored keyframe's files are
    // deleted and the store, pairs and result emptied, without a callback. Intake then ignores frames until
    // the next start.
    void reset();
    // Matches a pair of keyframes: computes the features of each frame that has none yet (pre-processing
    // writes its files and releases its full image), matches the newer frame's (src_frame) descriptors
    // against the older's (dst_frame) and estimates the transform from the newer frame's displayed
    // full-resolution pixels to the older's (estimatePairTransform). 0 with the pair valid and its float
    // homography, points, direction and counts set; 1 when no transform was found.
    int processFramePair(FramePair& pair);

    // Reads the ten configuration keys, in order, into the configuration, storing each as soon as it is
    // converted. 0 on success; 1 (logged) when a key is missing, does not parse, or holds a value the
    // engine cannot run with (keyframes 1 to 1000, feature sizes 1 to 8192, panorama sides 1 to 16384).
    int loadConfig(const std::string& path);
    int loadConfig(const char* buffer, size_t length);

    // Assembles the panorama from the processed keyframes: global matrices, point of view, width fit,
    // rectification, painting, reduction to the configured limits and "panorama.jpg" in the output
    // directory; then fills the engine's StitchOutput and hands it to the result callback. Corners come
    // from the displayed size of the first stored keyframe. Runs on the stitch thread after the last pair
    // (and in tests without one). 0 after the result callback was called; 1 after the error callback was
    // called instead: 607 without keyframes or matrices, 604 when no panorama could be painted or
    // converted, 405 when the panorama file could not be written.
    int updateStitchResult();
    // Takes one camera frame (see frame_intake.cpp): converts it, measures its motion since the previous
    // frame by optical flow, stores it as a keyframe when the engine is started (from start to stop) and
    // the view's displacement and the time since the last keyframe call for one, runs the unit detector
    // on every tenth frame and carries the boxes along with the motion, and answers in `output`. Runs on
    // the application's thread, one call at a time. Returns 0; 1 when an error was reported through the
    // error callback (602 for a frame that cannot be converted or answered, 606 while the keyframe store
    // is full). A call without an output record is refused (602) before anything changes.
    int processFrame(const FrameDataInput* input, FrameDataOutput* output);
    // Decides whether `frame` (index, shift and timestamp set) is a keyframe: the first frame after start
    // is; a frame whose view moved less than 10 pixels since the last stored keyframe is not (the length
    // of the sum of the shifts of the frames since that keyframe, this one's included: a pan of a few
    // pixels a frame adds up, a hand's tremor back and forth cancels out); nor is one whose timestamp is
    // at most key_frame_sep after the last stored keyframe's (unsigned difference; then 1 is returned,
    // else 0).
    int setKeyframe(Frame& frame) const;

    const StitcherConfig& config() const { return stitcher_config_; }
    const std::string& outputDir() const { return output_dir_; }
    const FeatureExtractor* featureDetector() const { return feature_detector.get(); }
    const cv::DescriptorMatcher* bruteForceMatcher() const { return bf_matcher.get(); }
    const LightglueMatcher* lightglueMatcher() const { return lightglue_matcher.get(); }
    ErrorCallback errorCallback() const { return error_callback_; }
    // True on this engine's stitch thread, that is inside a callback the engine makes from there: stop,
    // reset, start and the destructor called there could never return, since they wait for that very thread.
    bool onStitchThread() const { return stitching_engine_ == this; }

private:
    // The engine whose stitch thread the calling thread is (set by the thread's body), else null.
    static inline thread_local const Stitcher* stitching_engine_ = nullptr;

    // Tests reach the keyframe store and the result through it.
    friend class StitcherTestPeer;

    // Frees a record's buffers with its Free function, then the record itself.
    struct RecordDeleter {
        void operator()(StitchOutput* record) const;
        void operator()(FrameDataInput* record) const;
        void operator()(FrameDataOutput* record) const;
    };
    template <typename Record>
    using RecordPtr = std::unique_ptr<Record, RecordDeleter>;

    // Construction steps shared by both constructors: callbacks, output directory, records.
    void prepare(const char* output_dir, ResetCallback reset_callback, ResultCallback result_callback,
                 ErrorCallback error_callback);
    void createOutputDir(const char* output_dir);
    int applyConfiguration(const std::function<Configurator()>& read);
    void buildComponents();
    // Logs "Error: <message>" and throws std::runtime_error("Error: <message>").
    [[noreturn]] void handleError(const std::string& message) const;

    // The stitch thread (stitch_thread.cpp): its body, the keyframe wait and what start, stop and reset
    // share.
    int stitch();
    int runStitchLoop();
    bool processPendingKeyframes();
    void announceReady();
    void wakeStitchThread();
    void clearKeyframes(bool delete_files);
    void clearStitchState();
    void freeRecords();
    void initRecords();
    // Pair processing (pair_processing.cpp).
    void computeFeatures(Frame& frame);

    // Frame intake steps (frame_intake.cpp).
    void detectUnits(const Frame& frame);
    cv::Point2f measureShift(const Frame& frame) const;
    void storeKeyframe(Frame& frame);

    StitcherConfig stitcher_config_;
    StitchResult stitch_result;
    RecordPtr<StitchOutput> stitch_output_;  // what the result callback receives
    RecordPtr<FrameDataInput> frame_input_;
    RecordPtr<FrameDataOutput> frame_output_;
    std::shared_ptr<FeatureExtractor> feature_detector;
    cv::Ptr<cv::DescriptorMatcher> bf_matcher;            // set only for "BF"
    std::shared_ptr<LightglueMatcher> lightglue_matcher;  // set only for "LIGHTGLUE"
    std::vector<Object> detections_;                      // boxes of the last detector run
    cvml::ModelClone detector_clone_;                     // intake's own copy of the unit detector
    Frame prev_frame_;                                    // light clone of the last intake frame
    // Intake's own state (application thread only): keyframes are taken between start and stop, and
    // the sum of the shifts of the frames since the last stored keyframe is the view's displacement from it.
    bool taking_keyframes_ = false;
    cv::Point2f shift_since_keyframe_;

    // The stitch thread and what ties it to frame intake: stop and reset hold the engine mutex for their
    // whole run; ready_ is only touched under it (the thread sets it once running, stop and reset set it
    // themselves, start clears it). The thread sleeps on wake_cv_ (under wake_mutex_, which the thread
    // never holds while working) until a keyframe is published, or stop or reset is asked; intake returns
    // at once while resetting.
    std::thread stitch_thread_;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    std::mutex wake_mutex_;
    std::condition_variable wake_cv_;
    std::atomic<bool> stopped_{true};
    std::atomic<bool> resetting_{false};

    std::string output_dir_;
    // Capacity reserved for max_num_keyframes when the components are built: appending never moves a
    // stored frame, so the stitch thread can read frames below num_keyframes_ while intake appends.
    // Who touches a stored frame: intake fills it completely before publishing it through num_keyframes_
    // and afterwards reads only its timestamp and paths, which nobody changes. Once published, its
    // images, keypoints, descriptors and features_ready belong to the stitch thread, which computes the
    // features and releases them (releaseImagesAndFeatures) once the frame's files are written and both
    // of its pairs are decided: the older frame of every pair as soon as the pair is accepted or rejected,
    // the newer one too after a rejection, the last one before assembly. start, stop, reset and the
    // destructor touch the store only while no stitch thread runs.
    std::vector<Frame> keyframes_;
    std::vector<FramePair> frame_pairs_;  // accepted pairs, in order (stitch thread only while it runs)
    int processed_count_ = 0;             // keyframes taken into the result (stitch thread only while it runs)
    int frame_counter_ = 0;
    std::atomic<size_t> num_keyframes_{0};

    ResetCallback reset_callback_ = nullptr;
    ResultCallback result_callback_ = nullptr;
    ErrorCallback error_callback_ = nullptr;
};

}  // namespace stitchsdk
