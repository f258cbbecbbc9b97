#include "eval/sweep_cases.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace sim::eval {
namespace {

namespace fs = std::filesystem;

// A phone held upright, 1280 x 960 NV21 preview at 30 frames per second, moved along the
// shelf at half a frame width per second by a slightly shaky hand, with sensor noise and a
// drifting exposure.
SweepSettings phoneSweep(unsigned seed) {
    SweepSettings s;
    s.bufferSize = {1280, 960};
    s.format = FrameFormat::NV21;
    s.orientation = 90;
    s.seed = seed;
    s.path.fps = 30;
    s.path.speed = 0.5;
    s.path.shake = 1;
    s.render.noise = 2;
    s.render.exposureDrift = 0.05;
    return s;
}

// The operator of the guided capture stitcher: held still for 0.8 s at every third of a frame width
// (the stitcher's grid step) until it shoots, rows one grid step (a quarter of a frame) apart.
void stopAndGo(SweepSettings& s) {
    s.path.speed = 0.5;
    s.path.stopsPerFrameWidth = 3;
    s.path.stopSeconds = 0.8;
    if (s.path.kind == PathKind::Snake) s.path.rowOverlap = 0.75;
}

// The field suite's phone: a 1280 x 720 preview, and an exposure of half the frame interval, so that every
// frame is smeared along its own motion.
SweepSettings fieldSweep(unsigned seed) {
    SweepSettings s = phoneSweep(seed);
    s.bufferSize = {1280, 720};
    s.render.motionBlur = 0.5;
    return s;
}

// The speed, in frame widths per second, that moves the view by `pixels` displayed pixels per frame.
double speedForPixelsPerFrame(const SweepSettings& s, double pixels) {
    return pixels * s.path.fps / uprightSize(s.bufferSize, s.orientation).width;
}

constexpr double kSlowPixelsPerFrame = 3.5;
constexpr double kFastPixelsPerFrame = 30;

// A field variant of a sweep: "" (the field's phone as it is), "slow", "fast", "640", "1080", "exposure",
// "stops" (the capture stitcher's stop and go, 1280 x 960), "snake-stops", "640-stops", "1440-stops" or
// "snap-stops".
void applyFieldVariant(SweepSettings& s, const std::string& variant) {
    if (variant == "slow") {
        s.path.speed = speedForPixelsPerFrame(s, kSlowPixelsPerFrame);
    } else if (variant == "fast") {
        s.path.speed = speedForPixelsPerFrame(s, kFastPixelsPerFrame);
    } else if (variant == "640") {
        s.bufferSize = {640, 480};
    } else if (variant == "1080") {
        s.bufferSize = {1920, 1080};
    } else if (variant == "exposure") {
        s.render.exposureEv = 1;
    } else if (variant == "snap-stops") {
        // The snap stitcher's operator: held still at every half frame width, where the application snaps.
        s.path.stopsPerFrameWidth = 2;
        s.path.stopSeconds = 0.8;
        s.render.motionBlur = 0;
    } else if (variant == "stops" || variant == "snake-stops" || variant == "640-stops" || variant == "1440-stops") {
        // As the quick list's: 3 : 4 previews (the capture stitcher takes no others; 1440 x 1080 has the rows of
        // a 1920 x 1080 one), shots taken held still.
        s.bufferSize = variant == "640-stops"    ? cv::Size(640, 480)
                       : variant == "1440-stops" ? cv::Size(1440, 1080)
                                                 : cv::Size(1280, 960);
        s.render.motionBlur = 0;
        if (variant == "snake-stops") {
            s.path.kind = PathKind::Snake;
            s.path.rows = 2;
        }
        stopAndGo(s);
    } else if (!variant.empty()) {
        throw std::invalid_argument("unknown field sweep \"" + variant + "\"");
    }
}

bool isPictureFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* known : {".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp"})
        if (extension == known) return true;
    return false;
}

// A sweep name that is safe in a file name: letters, digits, '.', '_' and '-'.
std::string plainName(const std::string& text) {
    std::string name = text;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') c = '_';
    return name.empty() ? "photo" : name;
}

}  // namespace

std::vector<SweepCase> sweepCases(const std::string& dataDir, unsigned seed, std::vector<Skipped>* skipped) {
    std::vector<SweepCase> cases;
    SweepCase straight{"shelf", "shelf", "", phoneSweep(seed), {}, ""};
    straight.settings.path.speedChange = 0.3;
    straight.settings.path.pauses = {{0.4, 1.0}};
    cases.push_back(straight);

    SweepCase snake{"shelf-snake", "shelf", "", phoneSweep(seed), {}, ""};
    snake.settings.path.kind = PathKind::Snake;
    snake.settings.path.rows = 2;
    snake.settings.path.speed = 1.0;
    cases.push_back(snake);

    for (const char* name : {"m1", "m4"}) {
        const fs::path picture = fs::path(dataDir) / "shelves" / (std::string(name) + ".png");
        if (dataDir.empty() || !fs::exists(picture)) {
            if (skipped) skipped->push_back({name, picture.string() + " not found"});
            continue;
        }
        // The strips are low resolution (about 500 pixels high): with a 480 x 360 preview a frame
        // pixel covers about one pixel of the picture, as it would on a real shelf.
        SweepCase real{name, picture.string(), "", phoneSweep(seed), {}, ""};
        real.settings.bufferSize = {480, 360};
        cases.push_back(real);
    }

    // Stop-and-go versions of the sweeps, as the guided capture stitcher is used.
    const size_t continuous = cases.size();
    for (size_t i = 0; i < continuous; ++i) {
        SweepCase stops = cases[i];
        stops.name += "-stops";
        stops.settings.path.speedChange = 0;
        stops.settings.path.pauses.clear();
        stopAndGo(stops.settings);
        cases.push_back(stops);
    }
    return cases;
}

std::vector<SweepCase> fieldSweepCases(const std::string& dataDir, unsigned seed, std::vector<Skipped>* skipped) {
    std::vector<SweepCase> cases;
    auto add = [&](const std::string& name, const std::string& scene, const std::string& variant,
                   const ShelfSceneSettings& shelf = {}) {
        SweepCase c{name, scene, "", fieldSweep(seed), shelf, ""};
        applyFieldVariant(c.settings, variant);
        cases.push_back(c);
        return c;
    };
    auto guided = [&](const SweepCase& plan, const std::string& engine) {
        SweepCase c = plan;
        c.name += "-guided";
        c.guidance = engine;
        cases.push_back(c);
    };
    add("shelf", "shelf", "");
    add("shelf-slow", "shelf", "slow");
    add("shelf-640", "shelf", "640");
    guided(add("shelf-stops", "shelf", "stops"), "shelfsweep-free");
    guided(add("shelf-snake-stops", "shelf", "snake-stops"), "shelfsweep-guided");
    guided(add("shelf-snap-stops", "shelf", "snap-stops"), "snappano");
    add("shelf-640-stops", "shelf", "640-stops");
    add("shelf-1440-stops", "shelf", "1440-stops");

    // A long shelf of three rows, swept whole: about 28 frame widths at 1280 x 720 (57 s, 170 keyframes of
    // the streaming stitcher at one per 300 ms) and 21 at 1280 x 960 (63 shots at a third of a frame each).
    const ShelfSceneSettings longShelf{seed, 25000, 1600, 3, 0};
    add("long", "shelf", "", longShelf);
    // The guided capture stitcher's targets are grid points of its own tracked plane: along a row this long
    // the fixed path's stops drift out of its shot window, and only an operator who follows them stays on them.
    guided(add("long-stops", "shelf", "stops", longShelf), "shelfsweep-guided");
    const ShelfSceneSettings repeated{seed, 6000, 2400, 4, kRepeatedFacingPeriod};
    add("repeated", "shelf", "", repeated);
    add("repeated-stops", "shelf", "stops", repeated);

    for (const char* name : {"m1", "m4"}) {
        const fs::path picture = fs::path(dataDir) / "shelves" / (std::string(name) + ".png");
        if (dataDir.empty() || !fs::exists(picture)) {
            if (skipped) skipped->push_back({name, picture.string() + " not found"});
            continue;
        }
        add(name, picture.string(), "");
        add(std::string(name) + "-stops", picture.string(), "stops");
    }
    add("shelf-fast", "shelf", "fast");
    add("shelf-1080", "shelf", "1080");
    add("shelf-exposure", "shelf", "exposure");
    return cases;
}

const std::vector<std::string>& photoVariants() {
    static const std::vector<std::string> variants = {"straight", "snake", "straight-stops", "snake-stops"};
    return variants;
}

const std::vector<std::string>& fieldPhotoVariants() {
    static const std::vector<std::string> variants = {"field", "field-slow", "field-fast", "field-stops"};
    return variants;
}

SweepCase photoSweepCase(const std::string& photo, const std::string& variant, const std::string& name, unsigned seed) {
    // The field variants are the field suite's sweeps of the same name over the built-in shelf.
    static const std::map<std::string, std::string> kFieldVariants = {
        {"field", ""}, {"field-slow", "slow"}, {"field-fast", "fast"}, {"field-stops", "stops"}};
    if (const auto field = kFieldVariants.find(variant); field != kFieldVariants.end()) {
        SweepCase sweepCase{name, photo, variant, fieldSweep(seed), {}, ""};
        applyFieldVariant(sweepCase.settings, field->second);
        return sweepCase;
    }
    SweepCase sweepCase{name, photo, variant, phoneSweep(seed), {}, ""};
    // The simulator's default speed; the layout scales the photo so that the rows, with their
    // overlap, fill its height.
    PathSettings& path = sweepCase.settings.path;
    path.speed = PathSettings().speed;
    const bool stops = variant == "straight-stops" || variant == "snake-stops";
    if (variant == "snake" || variant == "snake-stops") {
        path.kind = PathKind::Snake;
        path.rows = 2;
    } else if (variant != "straight" && variant != "straight-stops") {
        throw std::invalid_argument("unknown photo sweep \"" + variant + "\"");
    }
    if (stops) stopAndGo(sweepCase.settings);
    return sweepCase;
}

std::vector<std::string> listPhotos(const std::vector<std::string>& sources, std::vector<Skipped>* skipped) {
    std::vector<std::string> photos;
    for (const std::string& source : sources) {
        std::error_code error;
        if (fs::is_directory(source, error)) {
            std::vector<std::string> inFolder;
            for (const fs::directory_entry& entry : fs::directory_iterator(source, error))
                if (entry.is_regular_file(error) && isPictureFile(entry.path()))
                    inFolder.push_back(entry.path().string());
            std::sort(inFolder.begin(), inFolder.end());
            if (inFolder.empty() && skipped) skipped->push_back({source, "no pictures in this folder"});
            photos.insert(photos.end(), inFolder.begin(), inFolder.end());
        } else if (fs::exists(source, error)) {
            photos.push_back(source);
        } else if (skipped) {
            skipped->push_back({source, "not found"});
        }
    }
    return photos;
}

std::vector<SweepCase> photoSweepCases(const std::vector<std::string>& photos, unsigned seed,
                                       std::vector<Skipped>* skipped, const std::vector<std::string>& variants) {
    std::vector<std::vector<SweepCase>> byVariant(variants.size());
    std::map<std::string, int> stems;
    for (const std::string& photo : photos) {
        std::string stem = plainName(fs::path(photo).stem().string());
        if (const int seen = stems[stem]++; seen > 0) stem += "-" + std::to_string(seen + 1);

        std::shared_ptr<const Scene> scene;
        try {
            scene = std::make_shared<Scene>(loadSceneImage(photo));
        } catch (const std::exception&) {
            if (skipped) skipped->push_back({photo, "cannot be read as a picture"});
            continue;
        }
        const cv::Size size = scene->image.size();
        if (std::min(size.width, size.height) < kMinPhotoSide) {
            if (skipped)
                skipped->push_back({photo, "too small to sweep: " + std::to_string(size.width) + " x " +
                                               std::to_string(size.height) + " pixels, needs at least " +
                                               std::to_string(kMinPhotoSide) + " on each side"});
            continue;
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::string& variant = variants[v];
            SweepCase sweepCase = photoSweepCase(photo, variant, stem + "-" + variant, seed);
            try {
                makeSweep(sweepCase.settings, scene);
            } catch (const std::invalid_argument& e) {
                if (skipped)
                    skipped->push_back({sweepCase.name, "cannot sweep the " + std::to_string(size.width) + " x " +
                                                            std::to_string(size.height) + " photo: " + e.what()});
                continue;
            }
            byVariant[v].push_back(std::move(sweepCase));
        }
    }
    std::vector<SweepCase> cases;
    for (std::vector<SweepCase>& variantCases : byVariant)
        cases.insert(cases.end(), std::make_move_iterator(variantCases.begin()),
                     std::make_move_iterator(variantCases.end()));
    return cases;
}

std::shared_ptr<const Scene> loadCaseScene(const SweepCase& sweepCase) {
    if (sweepCase.scene == "shelf") return std::make_shared<Scene>(renderShelfScene(sweepCase.shelf));
    return std::make_shared<Scene>(loadSceneImage(sweepCase.scene));
}

}  // namespace sim::eval
