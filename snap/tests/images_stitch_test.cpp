// The stitch facade: buffer checks and conversion, action dispatch, the output record and the log.
#include "facade/images_stitch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shelf_views.h"
#include "sim/frame_format.h"
#include "snap/result_sign.h"
#include "test_files.h"

namespace SNP {
namespace {

using testing::view;

// An NV21 camera buffer with the sizes and orientation a call gives for it.
struct Buffer {
    // call() passes on only a pointer to these bytes, so the buffer has to outlive the call.
    std::vector<uint8_t> bytes;
    // These are the values the call declares. Some tests change them without touching the bytes,
    // to offer a buffer that contradicts its description.
    int width = 0, height = 0, orientation = 0;
};

// A buffer the facade turns back into `upright` (scaled to 360 columns): orientation 90, sizes upright.
Buffer uprightBuffer(const cv::Mat& upright) {
    sim::FrameBuffer b = sim::encodeFrame(upright, sim::FrameFormat::NV21, 90);
    return {std::move(b.data), upright.cols, upright.rows, 90};
}

// A buffer of `picture` as it is, orientation 0: the facade turns it a quarter clockwise.
Buffer plainBuffer(const cv::Mat& picture) {
    // With orientation 0 the declared sizes are those of the unturned picture, so width and height
    // swap on the way through: 720 x 340 comes out 170 columns wide and 360 high.
    sim::FrameBuffer b = sim::encodeFrame(picture, sim::FrameFormat::NV21, 0);
    return {std::move(b.data), picture.cols, picture.rows, 0};
}

// At 360 columns the picture passes through the facade without scaling, so a step of the origin is
// the same step in picture pixels and half of it in working pixels.
cv::Mat shelfView(cv::Point2d origin = {560, 300}) {
    return view({360, 640}, origin);
}

// An output record whose every field holds a sentinel.
_OUTPUTDATA sentinels() {
    _OUTPUTDATA o;
    // No action or frame index used in these tests is 77, so a 77 found afterwards shows that the
    // facade did not write the field.
    o.isUnitImage = o.lastUnitImageFeaturesNum = o.currentPanormaImageWidth = o.currentPanormaImageHeight = 77;
    o.currentPanoramaImageBufferMaxSize = o.currentPanoramaImageBufferCurrentSize = 77;
    o.isValidHintLines = o.currentHintLinesWidth = o.currentHintOverlap = o.currentImageFrameIndex = 77;
    o.currentBestPovIndex = o.currentBestPovFrameIndex = o.currentPixelCorrespondanceLen = 77;
    o.stitchingInfo = o.currentLogInfo = "sentinel";
    return o;
}

// Input refused by the buffer checks must leave the caller's record as it was, unlike an action
// that throws, which still fills in its answer.
void expectUntouched(const _OUTPUTDATA& o) {
    EXPECT_EQ(o.isUnitImage, 77);
    EXPECT_EQ(o.currentPanoramaImageBufferCurrentSize, 77);
    EXPECT_EQ(o.isValidHintLines, 77);
    EXPECT_EQ(o.currentImageFrameIndex, 77);
    EXPECT_EQ(o.currentBestPovIndex, 77);
    EXPECT_EQ(o.stitchingInfo, "sentinel");
    EXPECT_EQ(o.currentLogInfo, "sentinel");
}

// The facade is a single instance that keeps its tracker from one test to the next. SetUp
// therefore resets it, and TearDown removes any hook a test has put in.
class ImagesStitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = dir_ / "snap.log";
        const Buffer any = uprightBuffer(shelfView());
        _OUTPUTDATA out;
        // The empty log path matters: the log file must not exist yet when a test starts, as some
        // tests compare its whole text or expect no file at all.
        ASSERT_EQ(call(any, ACTION_RESET, out, 0, "", ""), RESULT_OK);
    }
    // Done here and not only in the test, because a failed ASSERT leaves the test early and the
    // throwing hook would then break the reset of the next one.
    void TearDown() override { facade().setBeforeActionHook(nullptr); }

    static ImagesStitch& facade() { return ImagesStitch::getInstance(); }

    int call(const Buffer& b, int action, _OUTPUTDATA& out, int index = 0, const std::string& uuid = "",
             const std::string& logPath = "", int format = 2) {
        _INPUTDATA in;
        in.bufferWidth = b.width;
        in.bufferHeight = b.height;
        in.orientation = b.orientation;
        // An empty buffer is sent as a null pointer, which is how the case without pixels is made.
        // The cast is needed because the input record takes a pointer to non-const bytes.
        in.imgbuffer = b.bytes.empty() ? nullptr : const_cast<uint8_t*>(b.bytes.data());
        in.bufferFormat = format;
        in.isUnitImage = action;
        in.curIndexFrame = index;
        in.curIndexUUID = uuid;
        // A fixed time makes the start of each log line predictable, so that whole lines can be
        // compared.
        in.curTime = "T";
        in.logPath = logPath;
        return facade().ImagesStitchInterface(in, out);
    }

    std::string logText() const { return testing::readFile(log_); }

    std::string lastLogLine() const {
        std::string text = logText(), line;
        std::istringstream lines(text);
        // The copy happens only after a successful read, so the failing read at the end of the
        // file does not wipe the last line. An empty log gives an empty string.
        for (std::string l; std::getline(lines, l);) line = l;
        return line;
    }

    bool logExists() const {
        struct stat info {};
        return stat(log_.c_str(), &info) == 0;
    }

    testing::TempDir dir_{"snapfacade"};
    std::string log_;
};

TEST_F(ImagesStitchTest, TinyBuffersAreRefusedWithoutALog) {
    // cv::Mat takes rows first, so this buffer is 10 wide and 200 high.
    const Buffer tiny = plainBuffer(cv::Mat(200, 10, CV_8UC3, cv::Scalar::all(90)));
    _OUTPUTDATA out = sentinels();
    EXPECT_EQ(call(tiny, ACTION_TRACK, out, 0, "", log_), RESULT_BAD_INPUT);
    expectUntouched(out);
    // A log path was given and still no file appears: this refusal comes before the first log
    // line, whereas an unknown format is refused only after it.
    EXPECT_FALSE(logExists());
}

TEST_F(ImagesStitchTest, UnknownFormatsAreRefusedAfterTheirLogLines) {
    _OUTPUTDATA out = sentinels();
    EXPECT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out, 0, "", log_, 1), RESULT_BAD_INPUT);
    expectUntouched(out);
    // The whole file is compared, so a further line would fail too. The -100 is RESULT_BAD_INPUT.
    EXPECT_EQ(logText(), "T SDK_LOG ImagesStitchInterface action:1\nT SDK_LOG ImagesStitchInterface fails:-100\n");
}

TEST_F(ImagesStitchTest, BuffersTheConversionCannotTakeAreRefused) {
    const Buffer good = uprightBuffer(shelfView());
    Buffer orientation180 = good;
    orientation180.orientation = 180;
    // NV21 needs even sizes to be encoded, so a 14 x 12 picture is made first and only the
    // declared width is changed. The 252 bytes are more than 13 x 12 pixels would take, so a short
    // buffer is not the cause of the refusal.
    Buffer odd = plainBuffer(cv::Mat(12, 14, CV_8UC3, cv::Scalar::all(90)));
    odd.width = 13;  // 13 x 12: NV21 has no odd sizes
    // Scaling 12 columns up to 360 is a factor of 30, which would turn 60000 rows into 1800000.
    // NV21 takes one and a half bytes a pixel, hence the 3 / 2.
    const Buffer narrowAndLong = {std::vector<uint8_t>(12 * 60000 * 3 / 2, 100), 12, 60000, 0};
    const Buffer overLong = {std::vector<uint8_t>(8194 * 1000 * 3 / 2, 100), 8194, 1000, 0};
    Buffer noPixels = good;
    noPixels.bytes.clear();
    for (const Buffer* b :
         std::initializer_list<const Buffer*>{&orientation180, &odd, &narrowAndLong, &overLong, &noPixels}) {
        // A new record for each buffer, so that one case cannot hide what another has written.
        _OUTPUTDATA out = sentinels();
        EXPECT_EQ(call(*b, ACTION_TRACK, out), RESULT_BAD_INPUT) << b->width << "x" << b->height;
        expectUntouched(out);
    }
}

TEST_F(ImagesStitchTest, BuffersAreScaledTo360ColumnsThenTurnedClockwise) {
    // 1920 x 1080 as it is: 1920 columns to 360, 1080 rows to 202 (202.5 rounds to even), then a
    // quarter turn: 202 columns, 360 rows. The white left half ends at the top.
    cv::Mat landscape(1080, 1920, CV_8UC3, cv::Scalar::all(0));
    landscape(cv::Rect(0, 0, 960, 1080)).setTo(cv::Scalar::all(255));
    _OUTPUTDATA out;
    ASSERT_EQ(call(plainBuffer(landscape), ACTION_TRACK, out), RESULT_OK);
    ASSERT_EQ(out.outputImage.size(), cv::Size(202, 360));
    // The edge lies at row 180. Rows 170 to 189 are left out because scaling and the shared colour
    // samples of NV21 blur it.
    EXPECT_GT(cv::mean(out.outputImage(cv::Rect(0, 0, 202, 170)))[0], 250);
    EXPECT_LT(cv::mean(out.outputImage(cv::Rect(0, 190, 202, 170)))[0], 5);

    // 1080 x 1920 upright at 90: the upright picture at a third of its size.
    const cv::Mat upright = view({1080, 1920}, cv::Matx33d(1.0 / 3, 0, 500, 0, 1.0 / 3, 250, 0, 0, 1));
    ASSERT_EQ(call(uprightBuffer(upright), ACTION_TRACK, out), RESULT_OK);
    ASSERT_EQ(out.outputImage.size(), cv::Size(360, 640));
    cv::Mat expected;
    cv::resize(upright, expected, {360, 640}, 0, 0, cv::INTER_AREA);
    // NORM_L1 adds up the differences of all channels while total() counts pixels, so dividing by
    // both total() and 3 gives the mean difference per channel value, here under 4 grey levels.
    EXPECT_LT(cv::norm(out.outputImage, expected, cv::NORM_L1) / expected.total() / 3, 4.0);
}

// Stripes one camera pixel wide, reduced from 960 to 360 columns: each picture pixel is their mean,
// not a moire of black and white that moves with the camera.
TEST_F(ImagesStitchTest, TextureFinerThanThePictureBecomesItsMean) {
    // 960 to 360 columns makes each picture pixel cover 2 2/3 stripes. Averaged over that width,
    // white takes between 3/8 and 5/8, so values stay between about 96 and 159 and the deviation
    // below 32. Picking single camera pixels would give pure black and white, with a deviation
    // near 127.
    cv::Mat stripes(1280, 960, CV_8UC3, cv::Scalar::all(0));
    for (int x = 0; x < stripes.cols; x += 2) stripes.col(x).setTo(cv::Scalar::all(255));
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(stripes), ACTION_TRACK, out), RESULT_OK);
    ASSERT_EQ(out.outputImage.size(), cv::Size(360, 480));
    cv::Scalar mean, deviation;
    cv::meanStdDev(out.outputImage, mean, deviation);
    EXPECT_NEAR(mean[0], 127.5, 5);
    EXPECT_LT(deviation[0], 40);
}

TEST_F(ImagesStitchTest, TrackingBeforeTheFirstSnapGivesNoHint) {
    // Starting from sentinels proves that the call writes the empty answers itself and does not
    // merely leave the defaults.
    _OUTPUTDATA out = sentinels();
    // Having nothing to track yet counts as success: the result is RESULT_OK and only the hint is
    // marked invalid.
    EXPECT_EQ(call(uprightBuffer(shelfView()), ACTION_TRACK, out, 3, "", log_), RESULT_OK);
    EXPECT_EQ(out.isUnitImage, 0);
    EXPECT_EQ(out.isValidHintLines, 0);
    EXPECT_EQ(out.currentImageFrameIndex, -1);
    EXPECT_EQ(out.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out.currentPanoramaImage, nullptr);
    EXPECT_EQ(out.currentBestPovIndex, -1);
    EXPECT_EQ(out.currentBestPovFrameIndex, -1);
    EXPECT_EQ(out.currentLogInfo, "");
    EXPECT_EQ(
        logText(),
        "T SDK_LOG ImagesStitchInterface action:0\nT SDK_LOG ImagesStitchInterface TRACK res:0 invalidHintLines\n");
}

TEST_F(ImagesStitchTest, FirstSnapReturnsTheIdentityAndThePictureInRgb) {
    // OpenCV orders channels blue, green, red, so this is pure red. The panorama bytes checked
    // below must come out with red first.
    const cv::Mat red(640, 360, CV_8UC3, cv::Scalar(0, 0, 255));
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(red), ACTION_SNAP, out, 5, "first", log_), RESULT_OK);
    EXPECT_EQ(out.isUnitImage, 1);
    EXPECT_EQ(out.currentImageFrameIndex, 5);
    EXPECT_EQ(out.currentBestPovFrameIndex, 5);
    EXPECT_EQ(out.currentBestPovIndex, 0);
    EXPECT_EQ(cv::norm(out.currentHomography, cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 0);
    EXPECT_EQ(out.currentPixelCorrespondanceLen, 0);
    EXPECT_EQ(out.currentPixelCorrespondance, nullptr);
    ASSERT_EQ(out.currentPanormaImageWidth, 360);
    ASSERT_EQ(out.currentPanormaImageHeight, 640);
    ASSERT_EQ(out.currentPanoramaImageBufferCurrentSize, 360 * 640 * 3);
    // Only a lower bound, since the buffer is kept between calls and an earlier, larger panorama
    // may have grown it.
    EXPECT_GE(out.currentPanoramaImageBufferMaxSize, out.currentPanoramaImageBufferCurrentSize);
    // Row 320, column 180, three bytes a pixel: byte 346140. The small tolerances below allow for
    // the trip through NV21.
    const uint8_t* centre = out.currentPanoramaImage + (320 * 360 + 180) * 3;
    EXPECT_GE(centre[0], 252);                                    // R
    EXPECT_LE(centre[1], 3);                                      // G
    EXPECT_LE(centre[2], 3);                                      // B
    // Column 100 of row 0. The red picture has almost no green of its own, so a high value here
    // can only come from the outline.
    const uint8_t* outline = out.currentPanoramaImage + 100 * 3;  // top row: the green outline
    EXPECT_GT(outline[1], 150);
    // OKImg tells whether an earlier track left an image: none in a fresh process.
    EXPECT_EQ(lastLogLine(), std::string("T SDK_LOG ImagesStitchInterface SNAP res:0 OKImg:") +
                                 (out.outputImage.empty() ? "0" : "1") +
                                 " OKPano:1 f_id:5 bestP:5 pts_len:0 homo:1,0,0,0,1,0,0,0,1");
}

TEST_F(ImagesStitchTest, TrackingAfterTheSnapGivesTheHintAndNeverPanoramaBytes) {
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out, 1), RESULT_OK);
    // The live view 20 working pixels (40 picture pixels) right of the snap.
    ASSERT_EQ(call(uprightBuffer(shelfView({600, 300})), ACTION_TRACK, out, 2, "", log_), RESULT_OK);
    ASSERT_EQ(out.isValidHintLines, 1);
    // Hint coordinates refer to the working picture, which is half of 360 x 640 here.
    EXPECT_EQ(out.currentHintLinesWidth, 180);
    EXPECT_EQ(out.currentHintLinesHeight, 320);
    // The view moved right, so the snapped picture appears shifted left: its left edge goes from 0
    // to -20 and its right edge from 179 to 159, while the rows stay put.
    EXPECT_NEAR(out.currentHintP1x, -20, 1);
    EXPECT_NEAR(out.currentHintP3x, 159, 1);
    EXPECT_NEAR(out.currentHintP3y, 319, 1);
    EXPECT_EQ(out.currentHintStatus, 0);
    // The panorama exists, as the best view index below shows, but a preview must not hand out its
    // bytes.
    EXPECT_EQ(out.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out.currentPanoramaImage, nullptr);
    EXPECT_EQ(out.currentImageFrameIndex, -1);
    EXPECT_EQ(out.currentBestPovIndex, 0);
    // The expected line is built from the returned fields, because the tracked corners may differ
    // by a pixel from the ideal ones.
    std::ostringstream expected;
    expected << "T SDK_LOG ImagesStitchInterface TRACK res:0 validHintLines w/d:180/320 points:" << out.currentHintP1x
             << "," << out.currentHintP1y << " " << out.currentHintP2x << "," << out.currentHintP2y << " "
             << out.currentHintP3x << "," << out.currentHintP3y << " " << out.currentHintP4x << ","
             << out.currentHintP4y << " ol:" << out.currentHintOverlap << " s:0";
    EXPECT_EQ(lastLogLine(), expected.str());
}

TEST_F(ImagesStitchTest, HintFrameOfNarrowPictures) {
    // 720 x 340 as it is: 360 x 170 after scaling, 170 columns after the turn.
    const cv::Mat picture = view({720, 340}, cv::Point2d(800, 400));
    _OUTPUTDATA out;
    ASSERT_EQ(call(plainBuffer(picture), ACTION_SNAP, out), RESULT_OK);
    // Ten rows further down in the buffer become five after halving, and a sideways move once the
    // picture is turned.
    ASSERT_EQ(call(plainBuffer(view({720, 340}, cv::Point2d(800, 410))), ACTION_TRACK, out), RESULT_OK);
    ASSERT_EQ(out.isValidHintLines, 1);
    // The hint frame has the full size of the turned picture here, unlike the 360 x 640 case,
    // where it is halved to 180 x 320.
    EXPECT_EQ(out.currentHintLinesWidth, 170);
    EXPECT_EQ(out.currentHintLinesHeight, 360);
}

TEST_F(ImagesStitchTest, UnknownActionsKeepThePanoramaFields) {
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out, 1, "", log_), RESULT_OK);
    // Replacing the snap's answer with sentinels means the panorama fields checked below must have
    // been filled in by the unknown action's own call.
    out = sentinels();
    EXPECT_EQ(call(uprightBuffer(shelfView()), 7, out, 2, "", log_), RESULT_UNKNOWN_ACTION);
    EXPECT_EQ(out.isUnitImage, 7);
    EXPECT_EQ(out.currentPanoramaImageBufferCurrentSize, 360 * 640 * 3);
    EXPECT_NE(out.currentPanoramaImage, nullptr);
    EXPECT_EQ(out.currentBestPovIndex, 0);
    EXPECT_EQ(lastLogLine(), "T SDK_LOG ImagesStitchInterface res:-1003");
}

TEST_F(ImagesStitchTest, ResetStartsAFreshTracker) {
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out, 1), RESULT_OK);
    ASSERT_EQ(call(uprightBuffer(shelfView({600, 300})), ACTION_TRACK, out), RESULT_OK);
    // This makes sure the view does give a hint while the snap is there. Otherwise the missing
    // hint after the reset would prove nothing.
    ASSERT_EQ(out.isValidHintLines, 1);
    EXPECT_EQ(call(uprightBuffer(shelfView()), ACTION_RESET, out), RESULT_OK);
    EXPECT_EQ(out.currentBestPovIndex, -1);
    EXPECT_EQ(call(uprightBuffer(shelfView({600, 300})), ACTION_TRACK, out), RESULT_OK);
    EXPECT_EQ(out.isValidHintLines, 0);
    EXPECT_EQ(out.currentBestPovIndex, -1);
}

TEST_F(ImagesStitchTest, ThePanoramaBufferGrowsAndNeverShrinks) {
    // First snaps of three heights, each after a reset, all larger than any panorama before.
    const int heights[] = {700, 900, 800};
    std::vector<int> capacities, currents;
    for (const int h : heights) {
        const Buffer b = uprightBuffer(view({360, h}, cv::Point2d(400, 300)));
        _OUTPUTDATA out;
        ASSERT_EQ(call(b, ACTION_RESET, out), RESULT_OK);
        ASSERT_EQ(call(b, ACTION_SNAP, out), RESULT_OK);
        capacities.push_back(out.currentPanoramaImageBufferMaxSize);
        currents.push_back(out.currentPanoramaImageBufferCurrentSize);
    }
    EXPECT_EQ(currents, (std::vector<int>{360 * 700 * 3, 360 * 900 * 3, 360 * 800 * 3}));
    // In bytes the sizes are 756000, 972000 and 864000, and the capacities 756000, 972000 and
    // 972000: the third panorama fits into what the second one needed.
    EXPECT_EQ(capacities, (std::vector<int>{currents[0], currents[1], currents[1]}));
}

TEST_F(ImagesStitchTest, AnExceptionInAnActionIsAnsweredAndTheNextCallWorks) {
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out, 1), RESULT_OK);
    // The hook runs before the action, so the exception is raised without the tracker having been
    // touched by this preview.
    facade().setBeforeActionHook([](int) { throw std::runtime_error("forced"); });
    out = sentinels();
    EXPECT_EQ(call(uprightBuffer(shelfView({600, 300})), ACTION_TRACK, out, 2, "", log_), RESULT_EXCEPTION);
    // Unlike a refused buffer, an exception does overwrite the record: no hint, no panorama and no
    // best view, even though the tracker still holds the snap.
    EXPECT_EQ(out.isValidHintLines, 0);
    EXPECT_EQ(out.currentPanoramaImageBufferCurrentSize, 0);
    EXPECT_EQ(out.currentBestPovIndex, -1);
    EXPECT_EQ(lastLogLine(), "T SDK_LOG ImagesStitchInterface TRACK res:-1000 invalidHintLines");
    // The hook stays in place until removed and would throw again on the next call.
    facade().setBeforeActionHook(nullptr);
    EXPECT_EQ(call(uprightBuffer(shelfView({600, 300})), ACTION_TRACK, out, 3), RESULT_OK);
    // A valid hint needs the reference picture, so the snap made before the exception has survived
    // it.
    EXPECT_EQ(out.isValidHintLines, 1);
}

TEST_F(ImagesStitchTest, StitchingInfoBeforeTheFirstSnapIsTheEmptyDocument) {
    _OUTPUTDATA out;
    EXPECT_EQ(call(uprightBuffer(shelfView()), ACTION_STITCHING_INFO, out), RESULT_OK);
    // The whole text is compared, including key order and indentation, so a change of JSON writer
    // settings shows up here.
    EXPECT_EQ(out.stitchingInfo, "{\n   \"bestPov\" : -1,\n   \"pair\" : [],\n   \"resize\" : 0.25\n}\n");
    // One snapped picture: no pairs to describe.
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out), RESULT_OK);
    EXPECT_EQ(call(uprightBuffer(shelfView()), ACTION_STITCHING_INFO, out), RESULT_OK);
    // A single picture gives an empty string, not the empty document returned when there is no
    // panorama. Callers have to accept both along with RESULT_OK.
    EXPECT_EQ(out.stitchingInfo, "");
}

TEST_F(ImagesStitchTest, APreviewOfAnotherSizeIsATrackingFailure) {
    _OUTPUTDATA out;
    ASSERT_EQ(call(uprightBuffer(shelfView()), ACTION_SNAP, out), RESULT_OK);
    // Same width but 480 rows against the 640 of the snap, so the working pictures differ in size
    // and cannot be tracked against each other.
    const Buffer other = uprightBuffer(view({360, 480}, cv::Point2d(560, 300)));
    EXPECT_EQ(call(other, ACTION_TRACK, out), RESULT_TRACK_FAILED);
    // Sent twice to show that the failed preview did not become the new reference, against which
    // the same buffer would match.
    EXPECT_EQ(call(other, ACTION_TRACK, out), RESULT_TRACK_FAILED);
    EXPECT_EQ(out.isValidHintLines, 0);
}

}  // namespace
}  // namespace SNP
