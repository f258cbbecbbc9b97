/*
 * Parses the command line of the simulator's tools and turns it into a scene and the settings of a
 * sweep. The Options constructor checks names and collects the values as text; the typed getters
 * convert them only when asked, so a malformed number is reported on first use and not while
 * parsing. sceneFromOptions() and sweepSettingsFromOptions() read through those getters, passing
 * the settings' defaults as fallbacks for most options. Bad input is reported by throwing
 * std::invalid_argument with a message that names the option.
 */
#include "options.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace sim::cli {
namespace {

double toNumber(const std::string& name, const std::string& value) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so the end must be the end of the text:
    // "12x" is refused, and so is an empty value. The option's name is passed in only for the
    // message.
    if (value.empty() || *end != '\0')
        throw std::invalid_argument("--" + name + " needs a number, not \"" + value + "\"");
    return v;
}

}  // namespace

// Names without the dashes, each taking a value. An option read by the functions below must be
// listed here too, or a tool that passes this set as `known` rejects it as unknown.
const std::set<std::string> kSweepOptions = {
    "scene",          "scene-seed",  "scene-size",   "scene-rows",  "path",        "rows",         "row-overlap",
    "size",           "format",      "orientation",  "fps",         "speed",       "speed-change", "shake",
    "pause",          "stop-and-go", "stop-seconds", "tilt",        "yaw-ramp",    "noise",        "blur",
    "exposure-drift", "max-frames",  "seed",         "motion-blur", "exposure-ev", "facing-period"};

// The defaults quoted here are written by hand, while many real ones come from SweepSettings and
// ShelfSceneSettings, so a change there needs a change in this text.
const char* const kSweepUsage = R"(sweep options:
  --scene shelf|FILE        the built-in shelf scene (default) or a picture of a flat scene
  --scene-seed N            seed of the built-in scene (default 1)
  --scene-size WxH          size of the built-in scene (default 6000x2400)
  --scene-rows N            shelf rows of the built-in scene (default 4)
  --facing-period N         the built-in scene holds one product per row, the same facing every N
                            pixels (default 0: varied products in bays)
  --path straight|snake     left to right, or a snake over --rows rows (default straight)
  --rows N                  rows of a snake (default 2)
  --row-overlap F           overlap of neighbouring snake rows, fraction of the frame height
                            (default 0.3; 0.75 puts the rows one capture grid step apart)
  --size WxH                camera buffer size (default 1280x960)
  --format F                nv21, nv12, i420, bgr or rgba (default nv21)
  --orientation 90|0        90: landscape buffer of a phone held upright (default); 0: upright buffer
  --fps F                   frame rate (default 30)
  --speed S                 frame widths per second (default 0.5)
  --speed-change A          the speed varies by up to this fraction (default 0)
  --shake A                 hand tremor, 1 = a typical hand (default 0)
  --pause AT:SECONDS        hold still at this fraction of the path (repeatable)
  --stop-and-go N           hold still every 1/N frame width along each row, its start and end
                            included (3: the capture engine's grid step); rows are shortened to a
                            whole number of stops
  --stop-seconds S          how long each stop lasts (default 0.8)
  --tilt YAW,PITCH,ROLL     constant tilt in degrees
  --yaw-ramp START:SECONDS:DEGREES
                            turn the camera gradually: the yaw grows by DEGREES over SECONDS from
                            START seconds into the sweep (positive turns left)
  --noise S                 pixel noise, grey levels (default 0)
  --blur S                  Gaussian blur, pixels (default 0)
  --exposure-drift A        exposure gain swings by up to this fraction (default 0)
  --exposure-ev EV          the exposure also swings by up to EV stops either way, period 8 s (default 0)
  --motion-blur F           exposure time as a fraction of the frame interval: each frame is smeared
                            along its own motion (default 0)
  --max-frames N            stop after N frames
  --seed N                  seed of tremor, speed changes, noise and exposure (default 1)
)";

Options::Options(int argc, char** argv, const std::set<std::string>& known, const std::set<std::string>& flags) {
    // Starts at 1 because argv[0] is the program itself.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0) throw std::invalid_argument("unexpected \"" + word + "\"");
        const std::string name = word.substr(2);
        // Flags are looked up first, so a name in both sets would take no value. The empty entry
        // is what makes has() true for a flag.
        if (flags.count(name)) {
            values_[name].push_back("");
        } else if (known.count(name)) {
            if (i + 1 >= argc) throw std::invalid_argument(word + " needs a value");
            // Takes the next word whatever it looks like, so negative numbers such as "--tilt
            // -5,0,0" work. Values of a repeated option gather in the order given.
            values_[name].push_back(argv[++i]);
        } else {
            throw std::invalid_argument("unknown option " + word);
        }
    }
}

std::string Options::text(const std::string& name, const std::string& fallback) const {
    // The last value wins when an option is repeated. back() is valid because a name enters
    // values_ only together with a value.
    return has(name) ? values_.at(name).back() : fallback;
}

int Options::integer(const std::string& name, int fallback) const {
    if (!has(name)) return fallback;
    const double v = toNumber(name, text(name, ""));
    // 2.5 is refused because int(2.5) is 2, while "3.0" passes as 3.
    if (v != int(v)) throw std::invalid_argument("--" + name + " needs a whole number");
    return int(v);
}

double Options::number(const std::string& name, double fallback) const {
    return has(name) ? toNumber(name, text(name, "")) : fallback;
}

cv::Size Options::size(const std::string& name, cv::Size fallback) const {
    if (!has(name)) return fallback;
    const std::string v = text(name, "");
    const size_t x = v.find('x');
    if (x == std::string::npos) throw std::invalid_argument("--" + name + " needs WIDTHxHEIGHT");
    // Split at the first x: "1280x960" gives 1280 and 960. A missing half is an empty text, which
    // toNumber() rejects.
    return {int(toNumber(name, v.substr(0, x))), int(toNumber(name, v.substr(x + 1)))};
}

std::vector<std::string> Options::all(const std::string& name) const {
    // For repeatable options such as --pause: every value in command-line order, or an empty list
    // when the option is absent.
    return has(name) ? values_.at(name) : std::vector<std::string>{};
}

std::shared_ptr<const Scene> sceneFromOptions(const Options& options) {
    const std::string scene = options.text("scene", "shelf");
    // Any value but "shelf" is taken as a picture's path, and the options of the built-in scene
    // are then not read.
    if (scene != "shelf") return std::make_shared<Scene>(loadSceneImage(scene));
    ShelfSceneSettings shelf;
    // integer() works in int, so the unsigned default goes through int and back.
    shelf.seed = unsigned(options.integer("scene-seed", int(shelf.seed)));
    const cv::Size size = options.size("scene-size", {shelf.width, shelf.height});
    shelf.width = size.width;
    shelf.height = size.height;
    shelf.rows = options.integer("scene-rows", shelf.rows);
    shelf.facingPeriod = options.integer("facing-period", shelf.facingPeriod);
    return std::make_shared<Scene>(renderShelfScene(shelf));
}

SweepSettings sweepSettingsFromOptions(const Options& options) {
    SweepSettings s;
    // Most fallbacks are the value the setting already has, so an absent option leaves the default
    // of SweepSettings in place.
    s.bufferSize = options.size("size", s.bufferSize);
    // The default format goes through its name and the parser as well, so both cases share one
    // path and one check.
    const auto format = parseFormat(options.text("format", formatName(s.format)));
    if (!format) throw std::invalid_argument("--format must be nv21, nv12, i420, bgr or rgba");
    s.format = *format;
    s.orientation = options.integer("orientation", s.orientation);
    s.seed = unsigned(options.integer("seed", int(s.seed)));

    PathSettings& p = s.path;
    const std::string kind = options.text("path", "straight");
    if (kind != "straight" && kind != "snake") throw std::invalid_argument("--path must be straight or snake");
    p.kind = kind == "snake" ? PathKind::Snake : PathKind::Straight;
    // A straight path has one row whatever --rows says; the option is read only for a snake.
    p.rows = p.kind == PathKind::Snake ? options.integer("rows", 2) : 1;
    p.fps = options.number("fps", p.fps);
    p.speed = options.number("speed", p.speed);
    p.speedChange = options.number("speed-change", p.speedChange);
    p.shake = options.number("shake", p.shake);
    p.maxFrames = options.integer("max-frames", p.maxFrames);
    p.rowOverlap = options.number("row-overlap", p.rowOverlap);
    p.stopsPerFrameWidth = options.integer("stop-and-go", p.stopsPerFrameWidth);
    p.stopSeconds = options.number("stop-seconds", p.stopSeconds);
    if (options.has("yaw-ramp")) {
        const std::string ramp = options.text("yaw-ramp", "");
        // Without a first colon, first + 1 wraps round to 0 and the second search fails too, so
        // testing both positions below covers every case.
        const size_t first = ramp.find(':'), second = ramp.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            throw std::invalid_argument("--yaw-ramp needs START:SECONDS:DEGREES");
        // "2:1.5:10" has its colons at 1 and 5, which gives 2, then the 3 characters "1.5", then
        // 10. A further colon stays in the last part, where toNumber() refuses it.
        p.yawRamp = {toNumber("yaw-ramp", ramp.substr(0, first)),
                     toNumber("yaw-ramp", ramp.substr(first + 1, second - first - 1)),
                     toNumber("yaw-ramp", ramp.substr(second + 1))};
    }
    for (const std::string& pause : options.all("pause")) {
        const size_t colon = pause.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("--pause needs AT:SECONDS");
        // "0.5:2" becomes a hold of 2 seconds halfway along the path. Pauses are appended in the
        // order given, not sorted by position.
        p.pauses.push_back({toNumber("pause", pause.substr(0, colon)), toNumber("pause", pause.substr(colon + 1))});
    }
    if (options.has("tilt")) {
        std::istringstream in(options.text("tilt", ""));
        char comma1 = 0, comma2 = 0;
        // The commas are read as characters and then compared, so "1;2;3" is refused. Extraction
        // skips blanks, so "1, 2, 3" is accepted.
        if (!(in >> p.tiltYaw >> comma1 >> p.tiltPitch >> comma2 >> p.tiltRoll) || comma1 != ',' || comma2 != ',')
            throw std::invalid_argument("--tilt needs YAW,PITCH,ROLL in degrees");
    }
    // These five fall back to a plain 0, not to the defaults in the render settings, so changing a
    // default there has no effect on a sweep made here.
    s.render.noise = options.number("noise", 0);
    s.render.blur = options.number("blur", 0);
    s.render.exposureDrift = options.number("exposure-drift", 0);
    s.render.exposureEv = options.number("exposure-ev", 0);
    s.render.motionBlur = options.number("motion-blur", 0);
    return s;
}

}  // namespace sim::cli
