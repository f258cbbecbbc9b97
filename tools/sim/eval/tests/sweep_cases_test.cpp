// Sweeps over shelf photos: which photos are swept, how, and why the others are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include <opencv2/imgcodecs.hpp>

#include "eval/sweep_cases.h"
#include "pano/testing/temp_dir.h"
#include "sim/sweep_io.h"

namespace sim::eval {
namespace {

std::vector<std::string> names(const std::vector<SweepCase>& cases) {
    std::vector<std::string> out;
    for (const SweepCase& c : cases) out.push_back(c.name);
    return out;
}

std::string reasonFor(const std::vector<Skipped>& skipped, const std::string& what) {
    for (const Skipped& s : skipped)
        if (s.what == what) return s.reason;
    return "(not skipped)";
}

TEST(PhotoSweepsTest, PhotosThatCannotBeSweptAreSkippedWithTheirReason) {
    const pano::testing::TempDir folder("pano-eval");
    const cv::Mat shelf = renderShelfScene({3, 800, 400, 2}).image;
    cv::imwrite(folder / "good.png", shelf);
    cv::imwrite(folder / "tiny.png", cv::Mat(50, 50, CV_8UC3, cv::Scalar(90, 120, 150)));
    cv::imwrite(folder / "upright.png", cv::Mat(1000, 300, CV_8UC3, cv::Scalar(90, 120, 150)));
    std::ofstream(folder / "broken.jpg") << "not a picture";
    std::ofstream(folder / "notes.txt") << "a folder lists its pictures only";

    std::vector<Skipped> skipped;
    const std::vector<std::string> photos = listPhotos({folder.path(), folder / "missing.png"}, &skipped);
    EXPECT_EQ(photos, (std::vector<std::string>{folder / "broken.jpg", folder / "good.png", folder / "tiny.png",
                                                folder / "upright.png"}));
    EXPECT_EQ(reasonFor(skipped, folder / "missing.png"), "not found");

    const std::vector<SweepCase> cases = photoSweepCases(photos, 1, &skipped);
    EXPECT_EQ(names(cases),
              (std::vector<std::string>{"good-straight", "good-snake", "good-straight-stops", "good-snake-stops"}));
    EXPECT_EQ(reasonFor(skipped, folder / "broken.jpg"), "cannot be read as a picture");
    EXPECT_EQ(reasonFor(skipped, folder / "tiny.png"),
              "too small to sweep: 50 x 50 pixels, needs at least 240 on each side");
    // Portrait: a frame covering the whole height is wider than the photo.
    EXPECT_EQ(reasonFor(skipped, "upright-straight"),
              "cannot sweep the 300 x 1000 photo: the scene is too narrow for a sweep with these frames");
    EXPECT_EQ(reasonFor(skipped, "upright-snake").rfind("cannot sweep the 300 x 1000 photo", 0), 0u);
    EXPECT_EQ(skipped.size(), 7u);
}

TEST(PhotoSweepsTest, EveryPhotoGetsEachVariantInTurnUnderItsOwnName) {
    const pano::testing::TempDir folder("pano-eval");
    std::filesystem::create_directories(folder / "other");
    const cv::Mat shelf = renderShelfScene({3, 800, 400, 2}).image;
    for (const char* name : {"a b.png", "other/a b.png", "c.jpg"}) cv::imwrite(folder / name, shelf);

    std::vector<Skipped> skipped;
    const std::vector<SweepCase> cases =
        photoSweepCases({folder / "a b.png", folder / "other/a b.png", folder / "c.jpg"}, 7, &skipped);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(names(cases),
              (std::vector<std::string>{"a_b-straight", "a_b-2-straight", "c-straight", "a_b-snake", "a_b-2-snake",
                                        "c-snake", "a_b-straight-stops", "a_b-2-straight-stops", "c-straight-stops",
                                        "a_b-snake-stops", "a_b-2-snake-stops", "c-snake-stops"}));
    EXPECT_EQ(cases[1].scene, folder / "other/a b.png");
    EXPECT_EQ(cases[4].variant, "snake");
    for (const SweepCase& c : cases) EXPECT_EQ(c.settings.seed, 7u) << c.name;
}

// A phone held upright over the photo: the straight sweep's frames cover the shelf's height, each
// snake row a little over half of it; both at the simulator's default speed.
TEST(PhotoSweepsTest, FramesCoverTheShelfHeightOnceOrInTwoRows) {
    const auto scene = std::make_shared<Scene>(renderShelfScene({3, 800, 400, 2}));
    for (const std::string& variant : photoVariants()) {
        const SweepCase c = photoSweepCase("photo.png", variant, "photo-" + variant, 1);
        EXPECT_EQ(c.settings.bufferSize, cv::Size(1280, 960));
        EXPECT_EQ(c.settings.format, FrameFormat::NV21);
        EXPECT_EQ(c.settings.orientation, 90);
        EXPECT_EQ(c.settings.path.speed, PathSettings().speed);
        EXPECT_GT(c.settings.path.shake, 0);
        EXPECT_GT(c.settings.render.noise, 0);
        EXPECT_GT(c.settings.render.exposureDrift, 0);

        const Sweep sweep = makeSweep(c.settings, scene);
        const FrameTruth& first = sweep.truth.frames.front();
        const auto corners = mapCorners(first.homography, sweep.truth.camera.size());
        const double covered = (corners[3].y + corners[2].y - corners[0].y - corners[1].y) / 2 / scene->image.rows;
        if (variant == "straight" || variant == "straight-stops") {
            EXPECT_NEAR(covered, 0.94, 0.02);  // all of it inside the 3 % margins
        } else if (variant == "snake") {
            EXPECT_EQ(c.settings.path.rows, 2);
            EXPECT_GT(covered, 0.5);
            EXPECT_LT(covered, 0.65);
        } else {
            EXPECT_EQ(c.settings.path.rows, 2);
            EXPECT_NEAR(covered, 0.94 / 1.25, 0.02);  // rows a quarter of a frame apart
        }
        // The stop-and-go versions hold still at every third of a frame width.
        const bool stops = variant.size() > 6 && variant.compare(variant.size() - 6, 6, "-stops") == 0;
        EXPECT_EQ(c.settings.path.stopsPerFrameWidth, stops ? 3 : 0);
    }
    EXPECT_THROW(photoSweepCase("photo.png", "zigzag", "photo-zigzag", 1), std::invalid_argument);
}

// A sweep of the case over a plain scene of the size the case's scene has: its layout and truth, nothing drawn.
Sweep layoutOf(const SweepCase& c) {
    auto scene = std::make_shared<Scene>();
    scene->image = cv::Mat(c.scene == "shelf" ? cv::Size(c.shelf.width, c.shelf.height) : cv::Size(1700, 530), CV_8UC3,
                           cv::Scalar::all(128));
    return makeSweep(c.settings, scene);
}

// Moving frames at the sweep's speed: the view's displacement per frame, in displayed pixels.
double pixelsPerFrame(const SweepCase& c) {
    return c.settings.path.speed * uprightSize(c.settings.bufferSize, c.settings.orientation).width /
           c.settings.path.fps;
}

TEST(FieldSweepsTest, EverySweepIsWhatItsNameSays) {
    std::vector<Skipped> skipped;
    const std::vector<SweepCase> cases = fieldSweepCases("", 3, &skipped);
    EXPECT_EQ(names(cases),
              (std::vector<std::string>{"shelf", "shelf-slow", "shelf-640", "shelf-stops", "shelf-stops-guided",
                                        "shelf-snake-stops", "shelf-snake-stops-guided", "shelf-snap-stops",
                                        "shelf-snap-stops-guided", "shelf-640-stops", "shelf-1440-stops", "long",
                                        "long-stops", "long-stops-guided", "repeated", "repeated-stops", "shelf-fast",
                                        "shelf-1080", "shelf-exposure"}));
    EXPECT_NE(reasonFor(skipped, "m1").find("not found"), std::string::npos);
    EXPECT_NE(reasonFor(skipped, "m4").find("not found"), std::string::npos);

    std::map<std::string, SweepCase> byName;
    for (const SweepCase& c : cases) {
        byName[c.name] = c;
        EXPECT_EQ(c.settings.seed, 3u) << c.name;
        EXPECT_EQ(c.settings.format, FrameFormat::NV21) << c.name;
        EXPECT_EQ(c.settings.orientation, 90) << c.name;
        EXPECT_EQ(c.settings.path.fps, 30) << c.name;
        EXPECT_GT(c.settings.path.shake, 0) << c.name;
        const bool stops = c.name.find("-stops") != std::string::npos;
        // Moving frames are smeared; the stop-and-go sweeps are the quick list's, shot held still.
        EXPECT_EQ(c.settings.render.motionBlur, stops ? 0 : 0.5) << c.name;
        const bool snapStops = c.name.rfind("shelf-snap-stops", 0) == 0;
        EXPECT_EQ(c.settings.path.stopsPerFrameWidth, !stops ? 0 : snapStops ? 2 : 3) << c.name;
        // The capture stitcher's sweeps have 3 : 4 previews, the others a phone's video size unless named.
        const cv::Size size = c.name == "shelf-640" || c.name == "shelf-640-stops" ? cv::Size(640, 480)
                              : c.name == "shelf-1440-stops"                       ? cv::Size(1440, 1080)
                              : c.name == "shelf-1080"                             ? cv::Size(1920, 1080)
                              : stops && !snapStops                                ? cv::Size(1280, 960)
                                                                                   : cv::Size(1280, 720);
        EXPECT_EQ(c.settings.bufferSize, size) << c.name;
        EXPECT_EQ(c.settings.render.exposureEv, c.name == "shelf-exposure" ? 1 : 0) << c.name;
        EXPECT_EQ(c.shelf.facingPeriod, c.name.rfind("repeated", 0) == 0 ? kRepeatedFacingPeriod : 0) << c.name;
    }
    EXPECT_NEAR(pixelsPerFrame(byName["shelf-slow"]), 3.5, 1e-9);
    EXPECT_NEAR(pixelsPerFrame(byName["shelf-fast"]), 30, 1e-9);
    EXPECT_EQ(byName["shelf"].settings.path.speed, 0.5);
    EXPECT_EQ(byName["shelf-snake-stops"].settings.path.kind, PathKind::Snake);
    EXPECT_EQ(byName["shelf-snake-stops"].settings.path.rowOverlap, 0.75);

    // The guided sweeps: only their engine runs them, with the plan of the sweep they are named after.
    const std::pair<const char*, const char*> guided[] = {{"shelf-stops", "shelfsweep-free"},
                                                          {"shelf-snake-stops", "shelfsweep-guided"},
                                                          {"shelf-snap-stops", "snappano"},
                                                          {"long-stops", "shelfsweep-guided"}};
    for (const auto& [plan, engine] : guided) {
        const SweepCase& c = byName[std::string(plan) + "-guided"];
        EXPECT_EQ(c.guidance, engine);
        EXPECT_TRUE(byName[plan].guidance.empty());
        EXPECT_EQ(c.settings.bufferSize, byName[plan].settings.bufferSize);
        EXPECT_EQ(c.settings.path.stopsPerFrameWidth, byName[plan].settings.path.stopsPerFrameWidth);
    }

    // The fast sweep smears each moving frame over half its motion.
    const Sweep fast = layoutOf(byName["shelf-fast"]);
    EXPECT_NEAR(std::abs(fast.truth.frames[10].streak.x), 15, 1.5);
    // The long sweep moves for at least 50 s: 150 keyframes or more at one per 300 ms; the long stop-and-go
    // sweep holds still at 61 stops or more.
    const Sweep longSweep = layoutOf(byName["long"]);
    EXPECT_GE(longSweep.truth.frames.size() / longSweep.settings.path.fps, 50);
    const Sweep longStops = layoutOf(byName["long-stops"]);
    EXPECT_GE(longStops.truth.frames.back().hold + 1, 61);
}

// Field sweeps over a photo: the field suite's own sweeps, named after the photo.
TEST(FieldSweepsTest, PhotosGetTheFieldVariants) {
    const pano::testing::TempDir folder("pano-eval");
    cv::imwrite(folder / "shelf.png", renderShelfScene({3, 1200, 400, 2}).image);
    std::vector<Skipped> skipped;
    const std::vector<SweepCase> cases = photoSweepCases({folder / "shelf.png"}, 2, &skipped, fieldPhotoVariants());
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(names(cases),
              (std::vector<std::string>{"shelf-field", "shelf-field-slow", "shelf-field-fast", "shelf-field-stops"}));
    const std::vector<SweepCase> field = fieldSweepCases("", 2, nullptr);
    auto fieldCase = [&](const std::string& name) {
        return *std::find_if(field.begin(), field.end(), [&](const SweepCase& c) { return c.name == name; });
    };
    EXPECT_EQ(cases[1].settings.path.speed, fieldCase("shelf-slow").settings.path.speed);
    EXPECT_EQ(cases[3].settings.bufferSize, fieldCase("shelf-stops").settings.bufferSize);
    EXPECT_EQ(cases[3].settings.path.stopsPerFrameWidth, 3);
    EXPECT_EQ(cases[2].settings.render.motionBlur, 0.5);
    // The field's stop-and-go sweep is the quick list's: the same settings, poses and gains frame for frame.
    const std::vector<SweepCase> quick = sweepCases("", 2, nullptr);
    const SweepCase& quickStops =
        *std::find_if(quick.begin(), quick.end(), [](const SweepCase& c) { return c.name == "shelf-stops"; });
    EXPECT_EQ(sweepToJson(layoutOf(quickStops), {}), sweepToJson(layoutOf(fieldCase("shelf-stops")), {}));
}

}  // namespace
}  // namespace sim::eval
