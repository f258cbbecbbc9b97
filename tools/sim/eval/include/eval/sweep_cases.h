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

// Photos need at least this many pixels on each side: a 1280-pixel frame would otherwise magnify
// a smaller one more than five times.
constexpr int kMinPhotoSide = 240;

// One sweep over `photo`: 1280 x 960 NV21 buffers at orientation 90 and 30 fps, at the simulator's
// default speed, with a typical hand tremor, noise and a drifting exposure, seeded by `seed`.
// Throws std::invalid_argument for an unknown variant.
SweepCase photoSweepCase(const std::string& photo, const std::string& variant, const std::string& name, unsigned seed);

// The picture files named by `sources`: a file as it is, a folder as the pictures in it (by their
// extension, sorted by name). A source that does not exist is listed in `skipped`.
std::vector<std::string> listPhotos(const std::vector<std::string>& sources, std::vector<Skipped>* skipped);

// Every variant of every photo, named "<file stem>-<variant>" (a stem seen before gets a number):
// the first variant of every photo, then the second, ..., so that a run cut short by its time budget
// still covers every photo. A photo that cannot be read or is too small, and a sweep the photo
// cannot hold, are listed in `skipped` with the reason instead.
std::vector<SweepCase> photoSweepCases(const std::vector<std::string>& photos, unsigned seed,
                                       std::vector<Skipped>* skipped);

std::shared_ptr<const Scene> loadCaseScene(const SweepCase& sweepCase);

}  // namespace sim::eval
