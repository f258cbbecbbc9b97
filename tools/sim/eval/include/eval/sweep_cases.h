// The sweeps of the evaluation table: the quick built-in list, or sweeps over any shelf photos.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/scene.h"
#include "sim/sweep.h"

namespace sim::eval {

struct SweepCase {
    std::string name;
    std::string scene;    // "shelf" for the built-in scene, else a picture's path
    std::string variant;  // for a sweep over a photo: the entry of photoVariants() it was made with
    SweepSettings settings;
    ShelfSceneSettings shelf;  // how the built-in scene is drawn
    // Empty: the operator follows the path of `settings`. Else the engine whose guidance the operator follows
    // (the path is then only the operator's plan); only that engine runs the sweep.
    std::string guidance;
};

// Something the evaluation left out, and why.
struct Skipped {
    std::string what;
    std::string reason;
};

// The built-in shelf (a straight sweep and a two-row snake) and, when `dataDir` holds them, the
// real shelf strips shelves/m1.png and shelves/m4.png, seeded by `seed`, then a stop-and-go version
// of each ("<name>-stops": held still at every third of a frame width, as the guided capture
// stitcher is used). Missing pictures are listed in `skipped`.
std::vector<SweepCase> sweepCases(const std::string& dataDir, unsigned seed, std::vector<Skipped>* skipped);

// The sweeps made over every photo: "straight" (a frame covers the shelf's whole height) and
// "snake" (two rows, each a little over half of the height), and their stop-and-go versions
// "straight-stops" and "snake-stops" (held still at every third of a frame width; the snake's rows
// a quarter of a frame apart).
const std::vector<std::string>& photoVariants();

// The field suite's sweeps over a photo (fieldSweepCase): "field", "field-slow", "field-fast" and
// "field-stops".
const std::vector<std::string>& fieldPhotoVariants();

// The field suite: what real footage brings, over the built-in shelf, the real strips m1 and m4 (when
// `dataDir` holds them), a shelf of repeated facings and a long shelf. Phones held upright (NV21 buffers at
// orientation 90), 30 fps, a typical hand tremor, noise, a drifting exposure and, on the moving sweeps, motion
// blur (exposure half the frame interval); 1280 x 720 frames moved at half a frame width per second unless
// the name says otherwise:
// - "shelf", "shelf-slow" (3.5 displayed pixels per frame), "shelf-fast" (30 pixels per frame),
//   "shelf-640" and "shelf-1080" (640 x 480 and 1920 x 1080 buffers), "shelf-exposure" (+-1 EV);
// - "shelf-stops" and "shelf-snake-stops": the capture stitcher's stop-and-go sweeps as the quick list makes
//   them (1280 x 960, held still 0.8 s at every third of a frame width; the snake's rows a quarter of a frame
//   apart; no motion blur), and at 640 x 480 and 1440 x 1080 "shelf-640-stops" and "shelf-1440-stops" (the
//   capture stitcher refuses 16 : 9 previews); "shelf-snap-stops":
//   held still at every half frame width, where the snap stitcher's application snaps;
// - "repeated" and "repeated-stops": a shelf whose rows repeat one facing every kRepeatedFacingPeriod pixels;
// - "long" (150 or more streaming keyframes) and "long-stops" (60 or more capture shots), over a long shelf;
// - "m1", "m1-stops", "m4", "m4-stops";
// - the guided sweeps, whose operator follows an engine's guidance with the plan of the sweep named before
//   "-guided": "shelf-stops-guided" (shelfsweep-free), "shelf-snake-stops-guided" (shelfsweep-guided),
//   "shelf-snap-stops-guided" (snappano) and "long-stops-guided" (shelfsweep-guided: its targets are grid
//   points of its own tracked plane, so along a long row a fixed path's stops drift out of its shot window).
std::vector<SweepCase> fieldSweepCases(const std::string& dataDir, unsigned seed, std::vector<Skipped>* skipped);

constexpr int kRepeatedFacingPeriod = 320;  // scene pixels, about four facings per frame width

// Photos need at least this many pixels on each side: a 1280-pixel frame would otherwise magnify
// a smaller one more than five times.
constexpr int kMinPhotoSide = 240;

// One sweep over `photo`: 1280 x 960 NV21 buffers at orientation 90 and 30 fps, at the simulator's
// default speed, with a typical hand tremor, noise and a drifting exposure, seeded by `seed`; a field
// variant is made as the field suite's sweep of the same speed over the built-in shelf. Throws
// std::invalid_argument for an unknown variant.
SweepCase photoSweepCase(const std::string& photo, const std::string& variant, const std::string& name, unsigned seed);

// The picture files named by `sources`: a file as it is, a folder as the pictures in it (by their
// extension, sorted by name). A source that does not exist is listed in `skipped`.
std::vector<std::string> listPhotos(const std::vector<std::string>& sources, std::vector<Skipped>* skipped);

// Every variant of `variants` (photoVariants() or fieldPhotoVariants()) of every photo, named
// "<file stem>-<variant>" (a stem seen before gets a number): the first variant of every photo, then the
// second, ..., so that a run cut short by its time budget still covers every photo. A photo that cannot be
// read or is too small, and a sweep the photo cannot hold, are listed in `skipped` with the reason instead.
std::vector<SweepCase> photoSweepCases(const std::vector<std::string>& photos, unsigned seed,
                                       std::vector<Skipped>* skipped,
                                       const std::vector<std::string>& variants = photoVariants());

std::shared_ptr<const Scene> loadCaseScene(const SweepCase& sweepCase);

}  // namespace sim::eval
