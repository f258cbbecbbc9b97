// Sweeps over shelf photos: which photos are swept, how, and why the others are left out.
#include <gtest/gtest.h>

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "eval/sweep_cases.h"
#include "pano/testing/temp_dir.h"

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

}  // namespace
}  // namespace sim::eval
