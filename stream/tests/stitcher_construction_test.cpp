// Building the engine: the configuration keys with their conversions and ranges, the output directory,
// the callbacks, the components the type strings select, and the exact texts of every failure.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "image_features/xfeature_extractor.h"
#include "platform/log_capture.h"
#include "stitch/stitcher.h"
#include "stream_test_support.h"

namespace {

using nlohmann::json;
using stitchsdk::Stitcher;

// Do nothing, but have to be real functions: the constructor refuses a null callback, so every
// test that needs an engine passes these three.
void onReset() {}
void onResult(StitchOutput*) {}
void onError(ErrorCode) {}

// Goes through the constructor that takes a buffer and its length. The text dies when this
// returns, so the engine must have finished reading the buffer inside its constructor. A failing
// construction throws through here to the caller.
std::unique_ptr<Stitcher> build(const json& config, const std::string& outputDir) {
    const std::string text = config.dump();
    return std::make_unique<Stitcher>(text.data(), text.size(), outputDir.c_str(), onReset, onResult, onError);
}

// The exception text of a construction that must fail.
std::string failure(const std::function<void()>& construct) {
    // Catches std::runtime_error and what derives from it. An exception of another type passes
    // through and fails the test, so the kind of exception is checked along with its text.
    try {
        construct();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // Matches no expected message, so a construction that wrongly succeeds shows up in the
    // comparison as this text.
    return "(constructed)";
}

// GoogleTest makes a new fixture for each test, so no test sees directories or files another one
// left in its members' paths.
class StitcherConstructionTest : public ::testing::Test {
protected:
    // Must stay declared before out, whose initializer uses it: members are initialized in the
    // order of their declaration.
    streamtest::ScratchDir dir;
    const std::string out = dir / "out";
};

TEST_F(StitcherConstructionTest, LoadsTheTenKeys) {
    const auto engine = build(streamtest::validConfig(), out);
    const stitchsdk::StitcherConfig& config = engine->config();
    EXPECT_EQ(config.feature_width, 640u);
    EXPECT_EQ(config.feature_height, 480u);
    EXPECT_EQ(config.max_num_keyframes, 40u);
    EXPECT_EQ(config.max_pano_width, 4000u);
    EXPECT_EQ(config.max_pano_height, 2000u);
    EXPECT_EQ(config.key_frame_sep, 300u);
    // Exact comparison works because 0.5 has an exact binary form; the 0.75 further down does too.
    EXPECT_EQ(config.thresh_score, 0.5f);
    EXPECT_EQ(config.feature_detector_type, "SIFT");
    EXPECT_EQ(config.feature_matcher_type, "BF");
    EXPECT_TRUE(config.refine_homography);
    // The fixture forms only the path, so a directory found here was made by the constructor.
    struct stat info {};
    EXPECT_TRUE(stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

TEST_F(StitcherConstructionTest, ConvertsEachKeyByItsRule) {
    struct Case {
        const char* key;
        json value;
        std::function<bool(const stitchsdk::StitcherConfig&)> expected;
    };
    // Numeric text is read from its start: blanks before the number are skipped and what follows
    // is dropped, so " 12 keyframes" gives 12. Fractions are cut, not rounded: 320.9 gives 320.
    // dump() writes 320.0 with its decimal point, so the loader meets a floating-point value there
    // too. A key_frame_sep of -1 wraps to the largest 64-bit value instead of being refused, and a
    // nonzero refine_homography counts as true.
    const Case cases[] = {
        {"max_num_keyframes", "40", [](auto& c) { return c.max_num_keyframes == 40; }},
        {"max_num_keyframes", " 12 keyframes", [](auto& c) { return c.max_num_keyframes == 12; }},
        {"feature_width", 320.0, [](auto& c) { return c.feature_width == 320; }},
        {"feature_width", 320.9, [](auto& c) { return c.feature_width == 320; }},
        {"key_frame_sep", -1, [](auto& c) { return c.key_frame_sep == std::numeric_limits<uint64_t>::max(); }},
        {"thresh_score", "0.75", [](auto& c) { return c.thresh_score == 0.75f; }},
        {"thresh_score", 1, [](auto& c) { return c.thresh_score == 1.f; }},
        {"refine_homography", 0, [](auto& c) { return !c.refine_homography; }},
        {"refine_homography", 2, [](auto& c) { return c.refine_homography; }},
        {"feature_detector_type", "XFEATURE", [](auto& c) { return c.feature_detector_type == "XFEATURE"; }},
    };
    // Each case starts from a fresh valid configuration, so one key differs at a time. The engines
    // share one output directory, and each is destroyed before the next is built.
    for (const Case& c : cases) {
        json config = streamtest::validConfig();
        config[c.key] = c.value;
        const auto engine = build(config, out);
        EXPECT_TRUE(c.expected(engine->config())) << c.key << " = " << c.value.dump();
    }
}

TEST_F(StitcherConstructionTest, RefusesConfigurationsThatDoNotLoad) {
    struct Case {
        std::function<void(json&)> change;
        const char* logged;  // the reason loadConfig logs before "loadConfig failed"
    };
    // Two kinds of refusal. Values that do not convert carry the name of the standard conversion
    // function: a missing key, null, a JSON true and plain words all end this way, as does
    // 99999999999, which is above the int maximum of 2147483647 and so fails before its range is
    // looked at. Values that convert but lie outside their limits name the key. A
    // max_num_keyframes of -1 is reported as -1, so it is checked while still signed, unlike
    // key_frame_sep.
    const Case cases[] = {
        {[](json& c) { c["refine_homography"] = true; }, "Error: stoi"},
        {[](json& c) { c.erase("key_frame_sep"); }, "Error: stoi"},
        {[](json& c) { c["thresh_score"] = nullptr; }, "Error: stof"},
        {[](json& c) { c["feature_width"] = "wide"; }, "Error: stoi"},
        {[](json& c) { c["max_num_keyframes"] = 0; }, "max_num_keyframes out of range: 0 (allowed 1 to 1000)"},
        {[](json& c) { c["max_num_keyframes"] = 1001; }, "max_num_keyframes out of range"},
        {[](json& c) { c["max_num_keyframes"] = -1; }, "max_num_keyframes out of range: -1"},
        {[](json& c) { c["feature_width"] = 0; }, "feature_width out of range"},
        {[](json& c) { c["feature_height"] = 8193; }, "feature_height out of range"},
        {[](json& c) { c["max_pano_width"] = 16385; }, "max_pano_width out of range"},
        {[](json& c) { c["max_pano_height"] = 0; }, "max_pano_height out of range"},
        {[](json& c) { c["max_pano_height"] = "99999999999"; }, "Error: stoi"},
    };
    for (const Case& c : cases) {
        json config = streamtest::validConfig();
        c.change(config);
        // Created inside the loop and before the build, so a reason logged for an earlier case
        // cannot satisfy this one.
        platform::LogCapture log;
        // The exception has the same text for every cause; the particular reason is found in the
        // log alone.
        EXPECT_EQ(failure([&] { build(config, out); }), "Error: loadConfig failed") << config.dump();
        EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        EXPECT_TRUE(log.contains("Error: loadConfig failed"));
    }
}

// Loading stores each key as it goes and does not roll back. Here 800 and 600 are already stored
// when the missing max_num_keyframes fails, and that field still holds 40. After a return of 1 the
// configuration can therefore be a mixture of old and new values.
TEST_F(StitcherConstructionTest, AFailedKeyKeepsTheKeysLoadedBeforeIt) {
    const auto engine = build(streamtest::validConfig(), out);
    json config = streamtest::validConfig();
    config["feature_width"] = 800;
    config["feature_height"] = 600;
    config.erase("max_num_keyframes");
    const std::string text = config.dump();
    Stitcher& stitcher = *engine;
    // Called directly, a failed load is a return value of 1; it is the constructor that turns it
    // into an exception.
    EXPECT_EQ(stitcher.loadConfig(text.data(), text.size()), 1);
    EXPECT_EQ(stitcher.config().feature_width, 800u);
    EXPECT_EQ(stitcher.config().feature_height, 600u);
    EXPECT_EQ(stitcher.config().max_num_keyframes, 40u);
}

// An array is neither text nor a number. Under a key the engine does not need, it costs a log line
// and the rest still loads.
TEST_F(StitcherConstructionTest, AnExtraKeyOfAnotherKindIsSkipped) {
    json config = streamtest::validConfig();
    config["k"] = json::array({1, 2});
    platform::LogCapture log;
    EXPECT_NO_THROW(build(config, out));
    EXPECT_TRUE(log.contains("Unsupported type for key: k"));
    EXPECT_TRUE(log.contains("loadConfig called"));
}

TEST_F(StitcherConstructionTest, BuildsFromAConfigurationFile) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the engine opens it.
    std::ofstream(dir / "config.json") << streamtest::validConfig().dump();
    const std::string path = dir / "config.json";
    Stitcher engine(path.c_str(), out.c_str(), onReset, onResult, onError);
    EXPECT_EQ(engine.config().max_pano_width, 4000u);
    EXPECT_EQ(engine.outputDir(), out);

    platform::LogCapture log;
    const std::string missing = dir / "missing.json";
    EXPECT_EQ(failure([&] { Stitcher(missing.c_str(), out.c_str(), onReset, onResult, onError); }),
              "Error: loadConfig failed");
    EXPECT_TRUE(log.contains("Unable to open config file: " + missing));
    // A null path ends in the same exception as a file that cannot be opened.
    EXPECT_EQ(failure([&] { Stitcher(nullptr, out.c_str(), onReset, onResult, onError); }), "Error: loadConfig failed");
}

TEST_F(StitcherConstructionTest, RequiresAllThreeCallbacks) {
    const std::string text = streamtest::validConfig().dump();
    // Takes the callbacks one by one so that each call can leave out a single one, which shows
    // that each is checked by itself.
    const auto construct = [&](Stitcher::ResetCallback r, Stitcher::ResultCallback s, Stitcher::ErrorCallback e) {
        return failure([&] { Stitcher(text.data(), text.size(), out.c_str(), r, s, e); });
    };
    platform::LogCapture log;
    EXPECT_EQ(construct(nullptr, onResult, onError), "Error: callback functions are not registered");
    EXPECT_EQ(construct(onReset, nullptr, onError), "Error: callback functions are not registered");
    EXPECT_EQ(construct(onReset, onResult, nullptr), "Error: callback functions are not registered");
    EXPECT_TRUE(log.contains("Error: callback functions are not registered"));
}

TEST_F(StitcherConstructionTest, OutputDirectoryIsCreatedOrMustBeOne) {
    build(streamtest::validConfig(), out);
    EXPECT_NO_THROW(build(streamtest::validConfig(), out));  // already there

    // Three ways to fail: the path is a regular file, its parent is a regular file, or its parent
    // does not exist. The last shows that the engine creates one directory level, not a whole
    // chain.
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(failure([&] { build(streamtest::validConfig(), dir / "file"); }),
              "Error: mkdir failed for path: " + (dir / "file"));
    EXPECT_EQ(failure([&] { build(streamtest::validConfig(), dir / "file/out"); }),
              "Error: mkdir failed for path: " + (dir / "file/out"));
    EXPECT_EQ(failure([&] { build(streamtest::validConfig(), dir / "no/such/parent"); }),
              "Error: mkdir failed for path: " + (dir / "no/such/parent"));
}

TEST_F(StitcherConstructionTest, RefusesAnOutputDirectoryTooLongForItsFileNames) {
    // Every file name the engine writes must fit 255 characters: directory + 46 at most.
    const std::string base = dir.path() + "/";
    // Fills the path up to the exact limit. With 255 and 46 the directory may have 209 characters,
    // so a base of 40 leaves 169 for the last name. The base has to be shorter than the limit,
    // because the subtraction is unsigned and would wrap to a huge count.
    const std::string fits =
        base + std::string(Stitcher::kMaxPathLength - Stitcher::kLongestFileName - base.size(), 'd');
    EXPECT_NO_THROW(build(streamtest::validConfig(), fits));
    // One character over the limit. Together with the path that just fits, it pins the boundary on
    // both sides.
    const std::string longer = fits + "e";
    EXPECT_EQ(failure([&] { build(streamtest::validConfig(), longer); }),
              "Error: output directory path too long for its files: " + longer);
}

TEST_F(StitcherConstructionTest, SelectsTheComponentsByTheirTypeStrings) {
    json config = streamtest::validConfig();
    {
        // The block destroys this engine before the next one is configured. The accessor of the
        // matcher that was not selected returns null, so callers must test it before use.
        const auto engine = build(config, out);
        ASSERT_NE(engine->featureDetector(), nullptr);
        EXPECT_EQ(engine->featureDetector()->name, "SIFT");
        EXPECT_EQ(engine->featureDetector()->img_width, 640);
        EXPECT_EQ(engine->featureDetector()->img_height, 480);
        EXPECT_FALSE(engine->featureDetector()->to_gray);
        EXPECT_NE(engine->bruteForceMatcher(), nullptr);
        EXPECT_EQ(engine->lightglueMatcher(), nullptr);
    }
    config["feature_detector_type"] = "XFEATURE";
    config["feature_matcher_type"] = "LIGHTGLUE";
    config["thresh_score"] = 0.7;
    // Has to outlive the block below: the release lines are logged when the engine is destroyed at
    // its closing brace.
    platform::LogCapture log;
    {
        const auto engine = build(config, out);
        EXPECT_EQ(engine->featureDetector()->name, "XFeature");
        // Checks the class itself, since the name is only a field.
        EXPECT_NE(dynamic_cast<const stitchsdk::XFeatureExtractor*>(engine->featureDetector()), nullptr);
        EXPECT_EQ(engine->bruteForceMatcher(), nullptr);
        ASSERT_NE(engine->lightglueMatcher(), nullptr);
        // The threshold comes from thresh_score. 0.7 has no exact binary form, so the comparison
        // needs the float literal; the double 0.7 would differ.
        EXPECT_EQ(engine->lightglueMatcher()->match_threshold, 0.7f);
    }
    EXPECT_TRUE(log.contains("XFeatureExtractor released"));
    EXPECT_TRUE(log.contains("LightglueMatcher released"));
    EXPECT_TRUE(log.contains("Stitcher released"));
}

// The mismatch is only a warning: construction succeeds, although SIFT descriptors have 128 values
// each.
TEST_F(StitcherConstructionTest, SiftWithLightglueWarnsThatItsDescriptorsDoNotFit) {
    json config = streamtest::validConfig();
    config["feature_matcher_type"] = "LIGHTGLUE";
    platform::LogCapture log;
    EXPECT_NO_THROW(build(config, out));
    EXPECT_TRUE(log.contains("SIFT gives 128"));
}

TEST_F(StitcherConstructionTest, RefusesUnsupportedTypesWithTheirTexts) {
    // Names are compared exactly, case included: "SIFT" and "BF" are accepted elsewhere in these
    // tests, "sift" and "bf" are not. The refused value is repeated at the end of the message.
    const struct {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"feature_detector_type", "sift", "Error: feature detector type not supported: sift"},
        {"feature_detector_type", "ORB", "Error: feature detector type not supported: ORB"},
        {"feature_detector_type", "", "Error: feature detector type not supported: "},
        {"feature_matcher_type", "bf", "Error: feature matcher type not supported: bf"},
        {"feature_matcher_type", "FLANN", "Error: feature matcher type not supported: FLANN"},
    };
    for (const auto& c : cases) {
        json config = streamtest::validConfig();
        config[c.key] = c.value;
        platform::LogCapture log;
        EXPECT_EQ(failure([&] { build(config, out); }), c.message);
        EXPECT_TRUE(log.contains(c.message));
    }
    // A missing type key does not fail the load as a missing numeric key does. It gets as far as
    // the choice of component, and the message then has no name after its colon.
    json missing = streamtest::validConfig();
    missing.erase("feature_matcher_type");
    EXPECT_EQ(failure([&] { build(missing, out); }), "Error: feature matcher type not supported: ");
}

}  // namespace
