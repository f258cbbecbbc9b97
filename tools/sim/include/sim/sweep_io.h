// Sweep folders: frames as raw buffers or images plus "sweep.json" with the ground truth, so
// that Java tests and other tools can replay a sweep.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/renderer.h"
#include "sim/sweep.h"

namespace sim {

enum class Storage {
    Raw,  // the buffer's bytes in the sweep's format ("frame_00000.nv21", ...)
    Png,  // the picture in the buffer's orientation, BGR ("frame_00000.png")
    Jpg,  // the same as JPEG ("frame_00000.jpg")
};

const char* storageName(Storage storage);
std::optional<Storage> parseStorage(const std::string& name);

struct WriteOptions {
    Storage storage = Storage::Raw;
    bool writeScene = true;  // also write the scene as "scene.png"
    int jpegQuality = 95;
    std::function<void(int done, int total)> progress;
};

// Renders every frame into `folder` (created when missing) and writes "sweep.json".
// Throws std::runtime_error when a file cannot be written.
void writeSweep(const FrameRenderer& renderer, const std::string& folder, const WriteOptions& options);

// A sweep read back from its folder.
struct SweepFile {
    std::string folder;
    SweepSettings settings;
    Scene scene;  // the description only: `image` is empty (see loadScene)
    Storage storage = Storage::Raw;
    std::string sceneFile;  // "scene.png" or empty
    SweepTruth truth;
    std::vector<std::string> files;  // per frame, inside `folder`

    // The frame's buffer in the sweep's format (images are converted). Throws std::runtime_error
    // when the file is missing or does not match the sweep's size.
    FrameBuffer loadFrame(int index) const;
    // The scene picture: the stored file, else rendered again or read from its path.
    cv::Mat loadScene() const;
};

// Reads and checks "sweep.json" of `folder`. Throws std::runtime_error naming the problem.
SweepFile readSweep(const std::string& folder);

// The JSON document of a sweep, as written into "sweep.json".
nlohmann::json sweepToJson(const Sweep& sweep, const WriteOptions& options);

}  // namespace sim
