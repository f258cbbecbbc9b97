/*
 * Translates a sweep to the JSON document and back. sweepToJson and sweepFromJson handle the top
 * level and hand the scene, path and frames to pairs of helpers, one writing and one reading. Each
 * pair must agree on key names and on the order of values in the plain arrays, since those carry
 * no labels. Reading builds settings and recorded truth only; it opens no image. Keys that are
 * read with a default may be absent, the others are required.
 */
#include "sweep_json.h"

#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

using nlohmann::json;

// Lists the elements row by row, the order in which OpenCV keeps them in val; matrix() relies on
// it when reading.
template <typename Matrix>
json flat(const Matrix& m) {
    return json(std::vector<double>(m.val, m.val + Matrix::rows * Matrix::cols));
}

template <typename T, size_t N>
json flat(const std::array<T, N>& values) {
    return json(std::vector<T>(values.begin(), values.end()));
}

// Reads an array of exactly `n` numbers.
std::vector<double> numbers(const json& j, const char* key, size_t n) {
    // at() throws the library's own exception for a missing key, while a wrong count or element
    // type gives a std::runtime_error naming the key. The exact count lets callers index the
    // result without checks.
    const json& a = j.at(key);
    if (!a.is_array() || a.size() != n)
        throw std::runtime_error(std::string("\"") + key + "\" must hold " + std::to_string(n) + " numbers");
    std::vector<double> out;
    for (const json& v : a) {
        // Refuses null as well, which is what the library writes for a NaN or an infinity.
        if (!v.is_number()) throw std::runtime_error(std::string("\"") + key + "\" must hold numbers");
        out.push_back(v.get<double>());
    }
    return out;
}

cv::Matx33d matrix(const json& j, const char* key) {
    const std::vector<double> v = numbers(j, key, 9);
    // This constructor reads nine values from the pointer without knowing the length, so the count
    // must be checked first, as numbers() does.
    return cv::Matx33d(v.data());
}

// A frame file must stay inside the sweep's folder.
std::string plainFileName(const json& j, const char* key) {
    const std::string name = j.at(key).get<std::string>();
    // Both separators are refused on every platform, so "../a.png" and "sub\a.png" fail alike.
    // Dots within a name are fine: only the whole names "." and ".." are refused.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." ||
        name == "..")
        throw std::runtime_error("\"" + name + "\" is not a plain file name");
    return name;
}

const char* pathKindName(PathKind kind) {
    return kind == PathKind::Snake ? "snake" : "straight";
}

json pathToJson(const PathSettings& p) {
    // Starting from an explicit array makes a path without pauses come out as [] and not as null.
    json pauses = json::array();
    for (const Pause& pause : p.pauses) pauses.push_back({{"at", pause.at}, {"seconds", pause.seconds}});
    // The frame rate is not among these keys: it sits at the top level of the document, and
    // pathFromJson gets it as an argument. "yawRamp" and "tilt" are unlabelled, so their order
    // must match the indices used there.
    return {{"kind", pathKindName(p.kind)},
            {"rows", p.rows},
            {"rowOverlap", p.rowOverlap},
            {"margin", p.margin},
            {"speed", p.speed},
            {"speedChange", p.speedChange},
            {"shake", p.shake},
            {"pauses", pauses},
            {"stopsPerFrameWidth", p.stopsPerFrameWidth},
            {"stopSeconds", p.stopSeconds},
            {"yawRamp", {p.yawRamp.start, p.yawRamp.seconds, p.yawRamp.degrees}},
            {"tilt", {p.tiltYaw, p.tiltPitch, p.tiltRoll}},
            {"maxFrames", p.maxFrames}};
}

PathSettings pathFromJson(const json& j, double fps) {
    PathSettings p;
    const std::string kind = j.at("kind").get<std::string>();
    // Checked before the mapping below, which would otherwise turn any unknown word into Straight.
    if (kind != "straight" && kind != "snake") throw std::runtime_error("unknown path kind \"" + kind + "\"");
    p.kind = kind == "snake" ? PathKind::Snake : PathKind::Straight;
    p.rows = j.at("rows").get<int>();
    p.rowOverlap = j.at("rowOverlap").get<double>();
    p.margin = j.at("margin").get<double>();
    p.fps = fps;
    p.speed = j.at("speed").get<double>();
    p.speedChange = j.at("speedChange").get<double>();
    p.shake = j.at("shake").get<double>();
    for (const json& pause : j.at("pauses"))
        p.pauses.push_back({pause.at("at").get<double>(), pause.at("seconds").get<double>()});
    p.stopsPerFrameWidth = j.at("stopsPerFrameWidth").get<int>();
    p.stopSeconds = j.at("stopSeconds").get<double>();
    const std::vector<double> ramp = numbers(j, "yawRamp", 3);
    p.yawRamp = {ramp[0], ramp[1], ramp[2]};
    const std::vector<double> tilt = numbers(j, "tilt", 3);
    p.tiltYaw = tilt[0];
    p.tiltPitch = tilt[1];
    p.tiltRoll = tilt[2];
    p.maxFrames = j.at("maxFrames").get<int>();
    return p;
}

json sceneToJson(const Scene& scene, const WriteOptions& options) {
    // The size comes from the image itself and serves twice on reading: as the scene size that
    // loadScene checks and, for a shelf, as the size to render. An empty "file" tells loadScene to
    // recreate the scene from the other keys.
    json j = {{"kind", scene.kind},
              {"width", scene.image.cols},
              {"height", scene.image.rows},
              {"file", options.writeScene ? kSceneFile : ""}};
    if (scene.kind == "shelf") {
        j["seed"] = scene.shelf.seed;
        j["rows"] = scene.shelf.rows;
        // Left out when not positive; sceneFromJson then falls back to 0.
        if (scene.shelf.facingPeriod > 0) j["facingPeriod"] = scene.shelf.facingPeriod;
    } else {
        j["path"] = scene.path;
    }
    return j;
}

// Restores only the description of the scene. Its image stays unset until a caller asks
// SweepFile::loadScene for the pixels.
Scene sceneFromJson(const json& j) {
    Scene scene;
    scene.kind = j.at("kind").get<std::string>();
    if (scene.kind == "shelf") {
        scene.shelf.seed = j.at("seed").get<unsigned>();
        scene.shelf.rows = j.at("rows").get<int>();
        scene.shelf.width = j.at("width").get<int>();
        scene.shelf.height = j.at("height").get<int>();
        scene.shelf.facingPeriod = j.value("facingPeriod", 0);
    } else if (scene.kind == "image") {
        scene.path = j.at("path").get<std::string>();
    } else {
        throw std::runtime_error("unknown scene kind \"" + scene.kind + "\"");
    }
    return scene;
}

// The pose is stored as yaw, pitch, roll, x, y, z, and frameFromJson fills Pose in that same
// order.
json frameToJson(const FrameTruth& f, const std::string& file) {
    return {{"index", f.index},
            {"file", file},
            {"timestamp", f.timestampMs},
            {"pose", {f.pose.yaw, f.pose.pitch, f.pose.roll, f.pose.x, f.pose.y, f.pose.z}},
            {"row", f.row},
            {"hold", f.hold},
            {"homography", flat(f.homography)},
            {"rotationMatrix", flat(f.sensor.rotation)},
            {"gravity", flat(f.sensor.gravity)},
            {"gain", f.gain},
            {"streak", {f.streak.x, f.streak.y}}};
}

FrameTruth frameFromJson(const json& j) {
    FrameTruth f;
    f.index = j.at("index").get<int>();
    f.timestampMs = j.at("timestamp").get<int64_t>();
    const std::vector<double> p = numbers(j, "pose", 6);
    f.pose = {p[0], p[1], p[2], p[3], p[4], p[5]};
    f.row = j.at("row").get<int>();
    f.hold = j.at("hold").get<int>();
    f.homography = matrix(j, "homography");
    const std::vector<double> r = numbers(j, "rotationMatrix", 9), g = numbers(j, "gravity", 3);
    // JSON numbers are read as doubles and narrowed here. A float widened to double on writing
    // comes back unchanged.
    for (int i = 0; i < 9; ++i) f.sensor.rotation[size_t(i)] = float(r[size_t(i)]);
    for (int i = 0; i < 3; ++i) f.sensor.gravity[size_t(i)] = float(g[size_t(i)]);
    f.gain = j.at("gain").get<double>();
    // Optional: a frame without the key keeps the value FrameTruth starts with.
    if (j.contains("streak")) {
        const std::vector<double> streak = numbers(j, "streak", 2);
        f.streak = {streak[0], streak[1]};
    }
    return f;
}

}  // namespace

// Gives the file name for one frame, such as frame_00007.png for index 7 stored as PNG; raw frames
// take the format's name as extension. writeSweep and sweepToJson both call this, so the files on
// disk and the names in the document agree. The five digits are a minimum: index 100000 simply
// gets six.
std::string frameFileName(int index, const SweepSettings& settings, Storage storage) {
    char name[32];
    const char* extension = storage == Storage::Raw   ? formatName(settings.format)
                            : storage == Storage::Png ? "png"
                                                      : "jpg";
    std::snprintf(name, sizeof name, "frame_%05d.%s", index, extension);
    return name;
}

json sweepToJson(const Sweep& sweep, const WriteOptions& options) {
    const SweepSettings& s = sweep.settings;
    const SweepTruth& t = sweep.truth;
    json frames = json::array();
    for (const FrameTruth& f : t.frames) frames.push_back(frameToJson(f, frameFileName(f.index, s, options.storage)));
    // "upright" and "bufferToUpright" follow from the buffer's size and orientation. They are
    // there for other readers of the document: sweepFromJson ignores them and computes the upright
    // size again.
    return {{"version", kSweepVersion},
            {"scene", sceneToJson(*sweep.scene, options)},
            {"buffer",
             {{"width", s.bufferSize.width},
              {"height", s.bufferSize.height},
              {"format", formatName(s.format)},
              {"orientation", s.orientation},
              {"storage", storageName(options.storage)}}},
            {"upright", {{"width", t.camera.width}, {"height", t.camera.height}}},
            {"bufferToUpright", flat(bufferToUpright(s.bufferSize, s.orientation))},
            {"camera", {{"focal", t.camera.focal}, {"cx", t.camera.cx}, {"cy", t.camera.cy}}},
            {"planeToScene", flat(t.planeToScene)},
            {"frameWidthOnScene", t.frameWidthOnScene},
            {"fps", s.path.fps},
            {"seed", s.seed},
            {"path", pathToJson(s.path)},
            {"render",
             {{"noise", s.render.noise},
              {"blur", s.render.blur},
              {"exposureDrift", s.render.exposureDrift},
              {"motionBlur", s.render.motionBlur},
              {"exposureEv", s.render.exposureEv}}},
            {"frames", frames}};
}

SweepFile sweepFromJson(const json& j, const std::string& folder) {
    // Tested first, so a document with another layout is reported by its version and not by some
    // missing key.
    if (j.at("version").get<int>() != kSweepVersion)
        throw std::runtime_error("unsupported version " + j.at("version").dump());
    SweepFile sweep;
    sweep.folder = folder;
    sweep.scene = sceneFromJson(j.at("scene"));
    const json& sceneFile = j.at("scene").at("file");
    // An empty name is legal here and means that no scene image was stored, but plainFileName
    // refuses empty names, so it must be handled before the call.
    sweep.sceneFile = sceneFile.get<std::string>().empty() ? "" : plainFileName(j.at("scene"), "file");

    SweepSettings& s = sweep.settings;
    const json& buffer = j.at("buffer");
    s.bufferSize = {buffer.at("width").get<int>(), buffer.at("height").get<int>()};
    const auto format = parseFormat(buffer.at("format").get<std::string>());
    const auto storage = parseStorage(buffer.at("storage").get<std::string>());
    if (!format || !storage) throw std::runtime_error("unknown buffer format or storage");
    s.format = *format;
    sweep.storage = *storage;
    s.orientation = buffer.at("orientation").get<int>();
    if (!isValidOrientation(s.orientation)) throw std::runtime_error("orientation must be 0 or 90");
    // YUV formats need even sides, so 161 x 120 is refused for them; the minimum of 2 holds for
    // every format.
    if (s.bufferSize.width < 2 || s.bufferSize.height < 2 ||
        (isYuv(s.format) && (s.bufferSize.width % 2 || s.bufferSize.height % 2)))
        throw std::runtime_error("bad buffer size");
    s.seed = j.at("seed").get<unsigned>();
    s.path = pathFromJson(j.at("path"), j.at("fps").get<double>());
    const json& render = j.at("render");
    // The last two keys may be absent and then count as 0.
    s.render = {render.at("noise").get<double>(), render.at("blur").get<double>(),
                render.at("exposureDrift").get<double>(), render.value("motionBlur", 0.0),
                render.value("exposureEv", 0.0)};

    SweepTruth& t = sweep.truth;
    t.sceneSize = {j.at("scene").at("width").get<int>(), j.at("scene").at("height").get<int>()};
    const cv::Size upright = uprightSize(s.bufferSize, s.orientation);
    // Sets the camera up for the upright size, then replaces focal length and centre with the
    // recorded values. The order matters, as forImage assigns the whole camera.
    t.camera = Camera::forImage(upright.width, upright.height);
    const json& camera = j.at("camera");
    t.camera.focal = camera.at("focal").get<double>();
    t.camera.cx = camera.at("cx").get<double>();
    t.camera.cy = camera.at("cy").get<double>();
    t.planeToScene = matrix(j, "planeToScene");
    t.frameWidthOnScene = j.at("frameWidthOnScene").get<double>();
    for (const json& frame : j.at("frames")) {
        t.frames.push_back(frameFromJson(frame));
        // The size already includes the frame just added, so the third frame must carry index 2.
        // This keeps index, position in frames and position in files the same, which loadFrame
        // needs to pick the right file.
        if (t.frames.back().index != int(t.frames.size()) - 1)
            throw std::runtime_error("frames must be listed in order");
        sweep.files.push_back(plainFileName(frame, "file"));
    }
    return sweep;
}

}  // namespace sim
