// The stitching-info document (byte for byte), the colour ramp and the point conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/cvUtil/cv_util.h"
#include "core/cvUtil/lerp.h"
#include "pano/pano_frame.h"

namespace SNP {
namespace {

using vis::CvUtil;

// Frames whose relative homographies are translations by (10 i, 0.1), with the given identifiers.
struct Frames {
    explicit Frames(const std::vector<std::string>& uuids) {
        for (size_t i = 0; i < uuids.size(); ++i) {
            // The 0.1f is a float, and widening it to double gives the 0.10000000149011612 that
            // the document test expects.
            const cv::Mat relative = (cv::Mat_<float>(3, 3) << 1, 0, 10.f * i, 0, 1, 0.1f, 0, 0, 1);
            // Frame indices start at 7, away from the list positions, so a document that wrote
            // them instead of the positions 0, 1, 2 would not match.
            owned.push_back(std::make_unique<PanoFrame>(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)),
                                                        cv::Mat::eye(3, 3, CV_32F), relative, cv::Mat(), int(i) + 7,
                                                        std::vector<int>{}, uuids[i]));
            // The raw pointers stay valid while the owning vector grows, because only the
            // unique_ptrs move, not the frames they point to.
            frames.push_back(owned.back().get());
        }
    }
    std::vector<std::unique_ptr<PanoFrame>> owned;
    std::vector<PanoFrame*> frames;
};

TEST(StitchingInfoTest, ThreeFramesGiveTheStyledDocument) {
    const Frames f({"a", "b", "c"});
    // Each pair joins neighbours in the list and carries the later frame's relative homography,
    // row by row: x moves of 10 and 20 for frames 1 and 2. The first frame's own homography does
    // not appear.
    const std::string expected =
        "{\n"
        "   \"bestPov\" : 1,\n"
        "   \"pair\" : [\n"
        "      {\n"
        "         \"homography\" : [ 1.0, 0.0, 10.0, 0.0, 1.0, 0.10000000149011612, 0.0, 0.0, 1.0 ],\n"
        "         \"image1Index\" : 0,\n"
        "         \"image1UUID\" : \"a\",\n"
        "         \"image2Index\" : 1,\n"
        "         \"image2UUID\" : \"b\",\n"
        "         \"pixelCorrespondence\" : []\n"
        "      },\n"
        "      {\n"
        "         \"homography\" : [ 1.0, 0.0, 20.0, 0.0, 1.0, 0.10000000149011612, 0.0, 0.0, 1.0 ],\n"
        "         \"image1Index\" : 1,\n"
        "         \"image1UUID\" : \"b\",\n"
        "         \"image2Index\" : 2,\n"
        "         \"image2UUID\" : \"c\",\n"
        "         \"pixelCorrespondence\" : []\n"
        "      }\n"
        "   ],\n"
        "   \"resize\" : 0.25\n"
        "}\n";
    EXPECT_EQ(CvUtil::generateStitchingInfo(f.frames, 1), expected);
}

TEST(StitchingInfoTest, EmptyListGivesTheDocumentWithoutPairsAndOneFrameGivesNothing) {
    EXPECT_EQ(CvUtil::generateStitchingInfo({}, -1),
              "{\n"
              "   \"bestPov\" : -1,\n"
              "   \"pair\" : [],\n"
              "   \"resize\" : 0.25\n"
              "}\n");
    // One frame has no neighbour to pair with. The result is an empty string, unlike the complete
    // document for the empty list.
    const Frames one({"only"});
    EXPECT_EQ(CvUtil::generateStitchingInfo(one.frames, 0), "");
}

TEST(StitchingInfoTest, IdentifiersAreEscapedAndParseBack) {
    // Mixes quotes, a backslash, non-ASCII letters and a control character, each of which the
    // writer has to escape.
    const std::string awkward = "say \"hi\" \\ 货架 \x01";
    const Frames f({"first", awkward});
    const std::string text = CvUtil::generateStitchingInfo(f.frames, 0);
    // The loop variable is unsigned because a signed char would hold bytes from 0x80 on as
    // negative numbers, which would pass the comparison.
    for (unsigned char c : text) EXPECT_LT(c, 0x80) << "non-ASCII byte in the document";
    Json::Value parsed;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) << errors;
    EXPECT_EQ(parsed["pair"][0]["image2UUID"].asString(), awkward);
    EXPECT_EQ(parsed["pair"][0]["image1UUID"].asString(), "first");
    // Element 2 is the x translation of the second frame, 10 * 1.
    EXPECT_EQ(parsed["pair"][0]["homography"][2].asDouble(), 10.0);
}

TEST(LerpTest, RampOverRatiosAndValidity) {
    // Channels are in blue, green, red order. The value 0.375 lies halfway between 0.3, which is
    // red, and 0.45, which is green, so both channels get 255 / 2 = 127.5.
    const cv::Scalar green(0, 255, 0, 0), red(0, 0, 255, 0), mid(0, 127.5, 127.5, 0);
    const struct {
        float x;
        cv::Scalar valid;
    } cases[] = {{0.9f, green}, {0.8f, green}, {0.6f, green}, {0.45f, green},
                 {0.375f, mid}, {0.3f, red},   {0.29f, red},  {std::numeric_limits<float>::quiet_NaN(), red}};
    Lerp& lerp = Lerp::getInstance();
    for (const auto& c : cases) {
        const cv::Scalar got = lerp.getScalarValue(c.x, true);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.valid[k], 1e-3) << "x " << c.x << " channel " << k;
        // With the validity flag off, the colour is red whatever the ratio, even for 0.9, which is
        // green when valid.
        EXPECT_EQ(lerp.getScalarValue(c.x, false), red) << "x " << c.x;
    }
    // The second argument selects the table of stops. A result of -1 means that no stop holds for
    // the value.
    EXPECT_EQ(lerp.getStopIndex(0.5f, 0), 1);
    EXPECT_EQ(lerp.getStopIndex(0.1f, 0), -1);
    EXPECT_EQ(lerp.getStopIndex(0.9f, 1), 0);  // the ascending table: the first stop already holds
    EXPECT_EQ(lerp.getStopIndex(-0.1f, 1), -1);
}

TEST(ConvertPointTest, TruncatesTowardZeroAndClamps) {
    // Starts with a stale point, so that the comparison also shows that the output is replaced and
    // not appended to.
    std::vector<cv::Point> out = {{9, 9}};
    // Rounding down would turn -0.7, -1.5 and -2.5 into -1, -2 and -3, where truncation gives 0,
    // -1 and -2. The values of 3e10 exceed the int range, for which a plain cast is undefined, so
    // they end at its limits. NaN becomes 0.
    CvUtil::convertPoint2fToPoint2i({{-0.7f, 2.9f}, {-1.5f, -2.5f}, {3e10f, -3e10f}, {NAN, 1.f}}, out);
    const std::vector<cv::Point> expected = {
        {0, 2}, {-1, -2}, {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}, {0, 1}};
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace SNP
