/*
 * Checks which configurations the engine accepts and which text each error code gives, without
 * starting an engine. A table of small edits to phoneConfig() goes through verify(), which either
 * returns the code of the first broken rule or fills in the derived fields. A second test follows
 * those derived numbers for two tracking image sizes, and the last one asks the static
 * Stitcher::errorMessage for known and unknown codes in English and Chinese.
 */
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "stitcher/stitch_config.h"
#include "stitcher/stitcher.h"
#include "test_support.h"

using Retail::StitchConfig;
using Retail::StitchError;

namespace {

// The edit is applied in place to a fresh phoneConfig(), so a case spells out only the fields that
// matter to it. The name is printed with a failed check, since the loop goes on after a failure.
struct VerifyCase {
    const char* name;
    std::function<void(StitchConfig&)> change;
    StitchError expected;
};

}  // namespace

// Some cases break two rules at once to pin the order: no sensor together with a 10 x 10 panorama
// must give NoSensor, and a 10 x 10 panorama together with a 6 x 8 preview must give
// InvalidPanoramaSize. Reordering the checks in verify() would change the code that a caller gets.
TEST(StitchConfigTest, VerifyAppliesItsRulesInOrder) {
    // The limits are approached from both sides. A panorama with positive sides is too small only
    // when both fall short: 239 x 319 is refused, 100 x 320 passes. The upper limit itself is
    // allowed: 16000 x 4000 = 64,000,000 pixels passes, 16000 x 4001 does not. For the preview,
    // 6924 x 9232 = 63,922,368 passes and 6930 x 9240 = 64,033,200 does not.
    const VerifyCase cases[] = {
        {"phone as given", [](StitchConfig&) {}, StitchError::Ok},
        {"gravity only", [](StitchConfig& c) { c.hasGyroscope = false; }, StitchError::Ok},
        {"gyroscope only", [](StitchConfig& c) { c.hasGravity = false; }, StitchError::Ok},
        {"no sensor", [](StitchConfig& c) { c.hasGyroscope = c.hasGravity = false; }, StitchError::NoSensor},
        {"no sensor before small panorama",
         [](StitchConfig& c) { c.hasGyroscope = c.hasGravity = false, c.panoWidth = 10, c.panoHeight = 10; },
         StitchError::NoSensor},
        {"panorama smaller in both directions", [](StitchConfig& c) { c.panoWidth = 239, c.panoHeight = 319; },
         StitchError::InvalidPanoramaSize},
        {"panorama narrow but tall", [](StitchConfig& c) { c.panoWidth = 100, c.panoHeight = 320; }, StitchError::Ok},
        {"panorama wide but short", [](StitchConfig& c) { c.panoWidth = 240, c.panoHeight = 100; }, StitchError::Ok},
        {"panorama without columns", [](StitchConfig& c) { c.panoWidth = 0; }, StitchError::InvalidPanoramaSize},
        {"panorama of negative height", [](StitchConfig& c) { c.panoHeight = -1440; },
         StitchError::InvalidPanoramaSize},
        {"small panorama before small preview",
         [](StitchConfig& c) { c.panoWidth = c.panoHeight = 10, c.previewWidth = 6, c.previewHeight = 8; },
         StitchError::InvalidPanoramaSize},
        {"preview smaller in both directions", [](StitchConfig& c) { c.previewWidth = 120, c.previewHeight = 160; },
         StitchError::InvalidPreviewSize},
        {"preview of negative size", [](StitchConfig& c) { c.previewWidth = -960, c.previewHeight = -1280; },
         StitchError::InvalidPreviewSize},
        {"preview without columns: the aspect rule", [](StitchConfig& c) { c.previewWidth = 0; },
         StitchError::InvalidPreviewAspectRatio},
        {"preview of negative height: the aspect rule", [](StitchConfig& c) { c.previewHeight = -1280; },
         StitchError::InvalidPreviewAspectRatio},
        {"tracking image without pixels", [](StitchConfig& c) { c.width = c.height = 0; },
         StitchError::InvalidPreviewSize},
        {"tracking image too small for its half", [](StitchConfig& c) { c.width = 2, c.height = 2; },
         StitchError::InvalidPreviewSize},
        {"preview 1080 x 1920", [](StitchConfig& c) { c.previewWidth = 1080, c.previewHeight = 1920; },
         StitchError::InvalidPreviewAspectRatio},
        {"preview products beyond 32 bits", [](StitchConfig& c) { c.previewWidth = c.previewHeight = INT_MAX; },
         StitchError::InvalidPreviewAspectRatio},
        {"preview 480 x 640", [](StitchConfig& c) { c.previewWidth = 480, c.previewHeight = 640; }, StitchError::Ok},
        {"preview of odd sides in the right aspect", [](StitchConfig& c) { c.previewWidth = 963, c.previewHeight = 1284; },
         StitchError::InvalidPreviewSize},
        {"preview just under 64 MP", [](StitchConfig& c) { c.previewWidth = 6924, c.previewHeight = 9232; },
         StitchError::Ok},
        {"preview beyond 64 MP", [](StitchConfig& c) { c.previewWidth = 6930, c.previewHeight = 9240; },
         StitchError::InvalidPreviewSize},
        {"panorama of 64 MP", [](StitchConfig& c) { c.panoWidth = 16000, c.panoHeight = 4000; }, StitchError::Ok},
        {"panorama beyond 64 MP", [](StitchConfig& c) { c.panoWidth = 16000, c.panoHeight = 4001; },
         StitchError::InvalidPanoramaSize},
    };
    for (const auto& test : cases) {
        // Built anew for each case, because verify() writes into the config and the edits would
        // otherwise pile up.
        StitchConfig config = phoneConfig();
        test.change(config);
        const StitchError result = config.verify();
        EXPECT_EQ(result, test.expected) << test.name;
        if (result == StitchError::Ok) {
            EXPECT_EQ(config.halfWidth, config.width / 2) << test.name;
        } else {
            EXPECT_EQ(config.halfWidth, 0) << test.name << ": derived fields are set on success only";
            EXPECT_EQ(config.gridStep, 0) << test.name;
        }
    }
}

// The grid step is a third of the tracking image's shorter side: 240 / 3 = 80 for the phone's
// upright image.
TEST(StitchConfigTest, VerifyDerivesHalfSizesAndGridStep) {
    StitchConfig config = phoneConfig();
    ASSERT_EQ(config.verify(), StitchError::Ok);
    EXPECT_EQ(config.halfWidth, 120);
    EXPECT_EQ(config.halfHeight, 160);
    EXPECT_EQ(config.gridStep, 80);

    // The config that was just verified is used again, now in landscape, so the old derived values
    // must be overwritten. The preview keeps the 4:3 aspect of 100 x 75. Half of 75 is cut to 37,
    // and the grid step comes from the height, 75 / 3 = 25, not from 100 / 3 = 33.
    config.width = 100;
    config.height = 75;
    config.previewWidth = 1280;
    config.previewHeight = 960;
    ASSERT_EQ(config.verify(), StitchError::Ok);
    EXPECT_EQ(config.halfWidth, 50);
    EXPECT_EQ(config.halfHeight, 37);
    EXPECT_EQ(config.gridStep, 25);
}

TEST(StitchErrorTest, MessagesInBothLanguages) {
    // The code is a plain int so that the table can hold numbers without a message of their own:
    // 303, 999 and -1 must give the fallback text with the number in it, sign included.
    struct Row {
        int code;
        const char* english;
        const char* chinese;
    };
    const Row rows[] = {
        {0, "OK", "正常"},
        {101, "Failed to track (too few features)", "跟踪失败（特征点不足）"},
        {201, "Low stitching quality",
         "最新一张图片的拼接质量较差（可能是拍摄角度过大或排面空缺），请检查是否拼接有误"},
        {202, "Return to the last shooting location for tracking", "请返回最后一个拍摄位置重新跟踪"},
        {304, "Invalid preview aspect ratio", "无效的预览宽高比"},
        {310, "Start task before initializing SDK", "SDK未初始化"},
        {313, "No sensor found", "没有传感器"},
        {303, "Unknown Error (303)", "未知错误（303）"},
        {999, "Unknown Error (999)", "未知错误（999）"},
        {-1, "Unknown Error (-1)", "未知错误（-1）"},
    };
    for (const auto& row : rows) {
        const auto code = static_cast<StitchError>(row.code);
        // The second argument picks the language: false for English, true for Chinese.
        EXPECT_EQ(Retail::Stitcher::errorMessage(code, false), row.english) << row.code;
        EXPECT_EQ(Retail::Stitcher::errorMessage(code, true), row.chinese) << row.code;
    }
}
