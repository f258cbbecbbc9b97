// pano-eval: runs every engine on every evaluation sweep and prints the scored table, the summary
// per engine and its ratios to OpenCV's stitcher; --out also writes the report.
// Each run is a child process of its own, so that its time and peak memory are its own and a
// crash costs one row. The console shows the table under a progress line; the engines' log lines
// (what each run wrote to standard error) go to engine.log.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "eval/child_process.h"
#include "eval/engines.h"
#include "eval/report.h"
#include "eval/report_folder.h"
#include "eval/run_case.h"
#include "eval/summary.h"
#include "eval/sweep_cases.h"
#include "options.h"
#include "pano_tools/progress.h"

namespace {

using namespace sim;
using namespace sim::eval;

// Leaves out the options that a parent passes to its children (--child, --sweep, --engine,
// --photo, --variant, --replay), although main() accepts them.
const char* const kUsage = R"(usage: pano-eval [options]

Runs every engine (OpenCV's stitcher in SCANS and PANORAMA mode, and the project's stitchers as
they land) on simulated sweeps and prints per run: frames in, frames placed, corner error after
the best panorama-to-scene homography (scene pixels and % of a frame's width), coverage of the
swept area, mean absolute difference of the panorama, the engine's seconds, the seconds from the
last frame to the result (the stitcher's stop; OpenCV's whole stitch) and its peak memory; then
per engine a summary over the sweeps, its ratios to opencv-scans-keyframes (OpenCV's SCANS stitcher
fed the keyframes the streaming stitcher keeps) and, as the last lines, its ratios to opencv-scans.

Without --scenes or --suite: the quick list (the built-in shelf straight and as a snake, the real
strips m1 and m4, each also stop and go: "-stops"). With --scenes or --suite real: a straight sweep
and a two-row snake over every photo, and their stop-and-go versions, 1280 x 960 NV21 frames at
orientation 90. The guided capture stitcher's rows (shelfsweep-free, shelfsweep-guided) run on the
stop-and-go sweeps. A run completes with coverage >= 90 % and a mean corner error <= 1 % of a frame
width (the "done" column); an engine that cannot run a sweep says so ("n/a").

--suite field: what real footage brings (about 30 minutes): the built-in shelf at half a frame width
per second (1280 x 720), slow (3.5 px per frame), fast (30 px per frame) and at 640 x 480 and
1920 x 1080, with a +-1 EV exposure swing, and stop and go (3 : 4 previews: 1280 x 960 straight and
as a snake, 640 x 480, 1440 x 1080; every half frame for the snap stitcher); a long shelf (150+
streaming keyframes, 60+ capture shots); a shelf of one repeated facing; the strips m1 and m4;
motion blur on the moving sweeps; and one sweep per guided engine (and the long shelf for the
guided capture stitcher) whose operator follows that engine's guidance ("-guided", run by that
engine, and by opencv-scans on the frames the operator made). With --scenes, the field's sweeps
over those photos follow. OpenCV's PANORAMA mode runs only when --engines names it.

  --scenes FILE|FOLDER[,...]  sweep these shelf photos (a folder: every picture in it)
  --suite real|field  real: every photo of the data folder's shelves/; field: the field suite
  --data DIR          folder of the real images (default: $PANO_DATA_DIR or the build's data folder)
  --sweeps A,B        only these sweeps
  --engines A,B       only these engines
  --max-minutes M     start no sweep after M minutes (default 60); the rest are listed as skipped
  --seed N            seed of every sweep's tremor, noise and exposure (default 1)
  --out DIR           also write DIR/results.json (every row, the options and the sweeps' seeds)
                      and DIR/index.html (the summary, and every sweep's scene beside each
                      engine's panorama with true and placed frame outlines)
  --timeout SECONDS   per run (default 600)
  --memory-limit MB   address space of each run (default 4096): a runaway allocation fails the
                      run instead of starving the machine
  --list              list the sweeps and engines
  --verbose           also show the engines' log lines, which go to engine.log in the --out folder
                      (without --out: out/eval/engine.log)
)";

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

bool selected(const cli::Options& options, const char* key, const std::string& name) {
    // An absent option selects everything. One that is given must contain the exact name, so a
    // part of a name matches nothing.
    if (!options.has(key)) return true;
    for (const std::string& item : splitList(options.text(key, "")))
        if (item == name) return true;
    return false;
}

std::string dataFolder(const cli::Options& options) {
    // --data comes first, then the environment variable unless it is empty, then the folder
    // compiled in. The parent passes its result to each child as --data, so both use the same
    // folder.
    if (options.has("data")) return options.text("data", "");
    if (const char* env = std::getenv("PANO_DATA_DIR"); env && *env) return env;
    return PANO_DATA_DIR;
}

unsigned seedOption(const cli::Options& options) {
    const int seed = options.integer("seed", 1);
    // Checked before the cast, which would turn -1 into a huge seed.
    if (seed < 0) throw std::invalid_argument("--seed needs a number of at least 0");
    return unsigned(seed);
}

std::string suiteOption(const cli::Options& options) {
    const std::string suite = options.text("suite", "");
    // An empty result means that no suite was asked for, so an empty value given on the command
    // line is refused instead of passing for an absent one.
    if (options.has("suite") && suite != "real" && suite != "field")
        throw std::invalid_argument("--suite must be real or field");
    return suite;
}

// The sweeps asked for, before --sweeps selects among them.
std::vector<SweepCase> evaluationCases(const cli::Options& options, std::vector<Skipped>* skipped) {
    const std::string suite = suiteOption(options);
    if (suite == "field") {
        // The field suite's own sweeps come first and the photos' after them. Without --scenes the
        // list of sources is empty.
        std::vector<SweepCase> cases = fieldSweepCases(dataFolder(options), seedOption(options), skipped);
        const std::vector<SweepCase> photos =
            photoSweepCases(listPhotos(splitList(options.text("scenes", "")), skipped), seedOption(options), skipped,
                            fieldPhotoVariants());
        cases.insert(cases.end(), photos.begin(), photos.end());
        return cases;
    }
    if (!options.has("scenes") && suite.empty()) return sweepCases(dataFolder(options), seedOption(options), skipped);
    std::vector<std::string> sources = splitList(options.text("scenes", ""));
    // --suite real adds its folder to whatever --scenes names, so the two can be combined.
    if (suite == "real") sources.push_back((std::filesystem::path(dataFolder(options)) / "shelves").string());
    return photoSweepCases(listPhotos(sources, skipped), seedOption(options), skipped);
}

// Child: one engine on one sweep; the result goes to standard output as one line.
int runOne(const cli::Options& options) {
    // Megabytes to bytes: shifting by 20 multiplies by 1048576, so 4096 becomes 4294967296. The
    // limit is set before any sweep or engine is built, so their memory counts towards it.
    const rlim_t limit = rlim_t(options.number("memory-limit", 4096)) << 20;
    const rlimit addressSpace{limit, limit};
    setrlimit(RLIMIT_AS, &addressSpace);
    const std::string sweepName = options.text("sweep", ""), engineName = options.text("engine", "");
    try {
        std::vector<SweepCase> cases;
        // The child gets only names and rebuilds the sweep from them, so these branches must
        // mirror the arguments that runInChild() passes. Skipped sweeps are not collected here,
        // because the parent has already listed them.
        if (options.has("photo"))
            cases = {
                photoSweepCase(options.text("photo", ""), options.text("variant", ""), sweepName, seedOption(options))};
        else if (suiteOption(options) == "field")
            cases = fieldSweepCases(dataFolder(options), seedOption(options), nullptr);
        else
            cases = sweepCases(dataFolder(options), seedOption(options), nullptr);
        for (const SweepCase& sweepCase : cases) {
            // The name picks one sweep out of the rebuilt list, so the parent and the child must
            // give a sweep the same name.
            if (sweepCase.name != sweepName) continue;
            std::vector<PathSample> replay;
            if (options.has("replay")) {
                std::ifstream in(options.text("replay", ""));
                // The path the parent wrote with pathToJson(), taken from the guided run's result.
                replay = pathFromJson(nlohmann::json::parse(in));
            }
            for (const auto& engine : makeEngines()) {
                if (engine->name() != engineName) continue;
                const CaseResult result =
                    runCase(sweepCase, *engine, options.text("out", ""), options.has("replay") ? &replay : nullptr);
                // The parent looks for this prefix and parses what follows, so the JSON is written
                // without line breaks. Bytes that are not valid UTF-8, in a note for instance, are
                // replaced, because dump() would otherwise throw.
                std::printf("RESULT %s\n",
                            toJson(result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
                return 0;
            }
        }
        // Reached when the loops end without a match. The parent turns the text after "FAILED "
        // into the row's note.
        std::printf("FAILED no sweep %s or engine %s\n", sweepName.c_str(), engineName.c_str());
    } catch (const std::exception& e) {
        const std::string what = e.what();
        // Only the first line of the message is kept, since the parent reads a reason up to the
        // line's end. Without a line break, find() returns npos and substr() takes the whole text.
        std::printf("FAILED %s\n", what.substr(0, what.find('\n')).c_str());
    }
    return 1;
}

// The engines' log lines: what each run wrote to standard error, and to standard output beside its result,
// under a line that names the run.
class EngineLog {
public:
    EngineLog(const std::filesystem::path& file, bool echo) : path_(file), echo_(echo) {
        std::filesystem::create_directories(file.parent_path());
        // Emptied once here; add() then appends run after run through the same open stream.
        file_.open(file, std::ios::trunc);
        if (!file_) throw std::runtime_error("cannot write " + file.string());
    }
    void add(const std::string& run, const std::string& text) {
        // A silent run leaves no heading either.
        if (text.empty()) return;
        // The text is made to end in a line break, so the next run's heading starts a line of its
        // own.
        const std::string block = "== " + run + "\n" + text + (text.back() == '\n' ? "" : "\n");
        // Flushed per run, so the file holds all finished runs even if the evaluation is stopped
        // midway.
        file_ << block << std::flush;
        // The heading counts as well: a run that wrote two lines adds three.
        lines_ += std::count(block.begin(), block.end(), '\n');
        if (echo_) std::fputs(block.c_str(), stderr);
    }
    const std::filesystem::path& path() const { return path_; }
    long lines() const { return lines_; }

private:
    std::filesystem::path path_;
    bool echo_;
    std::ofstream file_;
    long lines_ = 0;
};

// What a child printed besides its result line.
std::string besideResult(const std::string& output) {
    std::string kept;
    std::istringstream in(output);
    // A FAILED line is kept, so a failure's reason stands in the log as well as in the table.
    // getline() drops the line break, which is put back here.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("RESULT ", 0) != 0) kept += line + "\n";
    return kept;
}

// `replay`: a file with the path of frames a guided run's operator made, for the engine to be fed instead.
CaseResult runInChild(const cli::Options& options, const SweepCase& sweepCase, const std::string& engine,
                      EngineLog& log, const std::function<void()>& onWait, const std::string& replay = "") {
    // The child is this very program, found through /proc so that neither the working folder nor
    // PATH matters.
    std::vector<std::string> argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                     "--child",
                                     "--sweep",
                                     sweepCase.name,
                                     "--engine",
                                     engine,
                                     "--data",
                                     dataFolder(options),
                                     "--seed",
                                     std::to_string(seedOption(options))};
    // Only sweeps made from a photo carry a variant; the child rebuilds them from the picture and
    // the variant. Field sweeps need the suite's name, and all others come from the quick list.
    if (!sweepCase.variant.empty())
        argv.insert(argv.end(), {"--photo", sweepCase.scene, "--variant", sweepCase.variant});
    else if (suiteOption(options) == "field")
        argv.insert(argv.end(), {"--suite", "field"});
    // Passed on only when given, so that otherwise the child applies its own defaults.
    for (const char* key : {"out", "memory-limit"})
        if (options.has(key)) argv.insert(argv.end(), {std::string("--") + key, options.text(key, "")});
    if (!replay.empty()) argv.insert(argv.end(), {"--replay", replay});
    const ChildResult child = runChild(argv, options.number("timeout", 600), onWait);
    // Logged before the outcome is examined, so that a crashed or timed-out run leaves its lines
    // too.
    log.add(sweepCase.name + " / " + engine, child.errors + besideResult(child.output));
    CaseResult failed;
    failed.sweep = sweepCase.name;
    failed.engine = engine;
    // The last occurrence, because an engine may print to standard output before the result does.
    const size_t line = child.output.rfind("RESULT ");
    // A result counts only with exit code 0: a child that printed one and then failed on its way
    // out is reported as failed.
    if (child.exitCode == 0 && line != std::string::npos) {
        try {
            // 7 is the length of "RESULT ". Everything after it is parsed, so text printed behind
            // the result makes the parse throw, which becomes a note on this row and does not end
            // the evaluation.
            return caseResultFromJson(nlohmann::json::parse(child.output.substr(line + 7)));
        } catch (const std::exception& e) {
            failed.note = std::string("unreadable result: ") + e.what();
            return failed;
        }
    }
    const size_t reason = child.output.rfind("FAILED ");
    // The first cause that applies is reported: a time-out before a signal, then the child's own
    // reason, then the bare exit code. For "FAILED no sweep x", skipping 7 characters and stopping
    // at the line break gives "failed: no sweep x".
    failed.note = child.timedOut ? "timed out"
                  : child.signal ? "crashed (signal " + std::to_string(child.signal) + ")"
                  : reason != std::string::npos
                      ? "failed: " + child.output.substr(reason + 7, child.output.find('\n', reason) - reason - 7)
                      : "failed (exit code " + std::to_string(child.exitCode) + ")";
    return failed;
}

nlohmann::json optionsJson(const cli::Options& options, int argc, char** argv) {
    std::string commandLine = "pano-eval";
    for (int i = 1; i < argc; ++i) commandLine += std::string(" ") + argv[i];
    // The fallbacks 60, 600 and 4096 repeat those in evaluate(), runInChild() and runOne(); a
    // default changed in one place must change here too, or the report states a limit that was not
    // used.
    return {{"commandLine", commandLine},
            {"data", dataFolder(options)},
            {"seed", seedOption(options)},
            {"maxMinutes", options.number("max-minutes", 60)},
            {"timeoutSeconds", options.number("timeout", 600)},
            {"memoryLimitMegabytes", options.number("memory-limit", 4096)}};
}

int evaluate(const cli::Options& options, int argc, char** argv) {
    // Taken before the sweeps are built, so that preparing them counts towards --max-minutes.
    const auto start = std::chrono::steady_clock::now();
    const double maxMinutes = options.number("max-minutes", 60);
    Report report;
    report.options = optionsJson(options, argc, argv);
    std::vector<SweepCase> cases;
    for (SweepCase& c : evaluationCases(options, &report.skipped))
        if (selected(options, "sweeps", c.name)) cases.push_back(std::move(c));
    // Without --engines, every engine; the field suite leaves out OpenCV's PANORAMA mode (a camera turning on
    // the spot, which a sweep along a shelf is not) for the time it would take.
    std::vector<std::string> engines;
    for (const auto& e : makeEngines())
        if (options.has("engines") ? selected(options, "engines", e->name())
                                   : suiteOption(options) != "field" || e->name().rfind("opencv-panorama", 0) != 0)
            engines.push_back(e->name());
    // Placed after the selection, so it lists what these options would run, and before any folder
    // or log file is made, so listing changes nothing on disk.
    if (options.has("list")) {
        for (const SweepCase& c : cases) std::printf("sweep  %s\n", c.name.c_str());
        for (const std::string& e : engines) std::printf("engine %s\n", e.c_str());
        for (const Skipped& s : report.skipped) std::printf("skipped %s: %s\n", s.what.c_str(), s.reason.c_str());
        return 0;
    }
    const std::string out = options.text("out", "");
    if (!out.empty()) std::filesystem::create_directories(out);
    // Without --out the log goes to out/eval below the working folder; the class creates the
    // folder.
    EngineLog log(std::filesystem::path(out.empty() ? "out/eval" : out) / "engine.log", options.has("verbose"));

    // When the output is not a terminal, a plain progress line appears at most once a minute,
    // counted from the last line of any kind.
    pano_tools::ProgressLine progress(stdout, pano_tools::ProgressLine::isTerminal(stdout), 60);
    const bool withReference = std::find(engines.begin(), engines.end(), kReferenceEngine) != engines.end();
    size_t runs = 0;
    // A guided sweep is run by the engine it guides, plus once by the reference if that is
    // selected. With three engines, the reference among them, two plain sweeps and one guided give
    // 2 * 3 + 2 = 8. Sweeps skipped later are not subtracted, so the total is a plan.
    for (const SweepCase& c : cases) runs += c.guidance.empty() ? engines.size() : 1 + (withReference ? 1 : 0);
    size_t done = 0, sweepsStarted = 0;
    progress.print([](std::FILE* f) { printTableHeader(f); });
    for (const SweepCase& sweepCase : cases) {
        const double minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
        // Checked between sweeps only, so one that has started gets all its engines. The loop goes
        // on after the limit so that each remaining sweep is listed as skipped.
        if (minutes >= maxMinutes) {
            report.skipped.push_back(
                {sweepCase.name, "not reached within --max-minutes " + options.text("max-minutes", "60")});
            continue;
        }
        ++sweepsStarted;
        if (!out.empty()) {
            try {
                // Only the report needs this record, so it is made only with --out. A sweep that
                // cannot be recorded is skipped with its reason and none of its engines run.
                report.sweeps.push_back(recordSweep(sweepCase, out));
            } catch (const std::exception& e) {
                report.skipped.push_back({sweepCase.name, e.what()});
                continue;
            }
        }
        const auto runAndShow = [&](const std::string& engine, const std::string& replay) {
            // Also handed to runInChild() as the waiting callback, so the elapsed time can move on
            // while a child works. The number shown is done + 1 because the current run is not
            // finished yet.
            const auto showProgress = [&] {
                progress.update("sweep " + std::to_string(sweepsStarted) + " of " + std::to_string(cases.size()) + ", " +
                                sweepCase.name + ": " + engine + " (run " + std::to_string(done + 1) + " of " +
                                std::to_string(runs) + "), " + progress.timing(double(done), double(runs)));
            };
            showProgress();
            // A failed run adds a row as well, with its reason in the note, so the row just added
            // is the last one in either case.
            report.rows.push_back(runInChild(options, sweepCase, engine, log, showProgress, replay));
            ++done;
            progress.print([&](std::FILE* f) { printTableRow(f, report.rows.back()); });
        };
        for (const std::string& engine : engines) {
            // If the guiding engine was not selected, no row is added for this sweep. The last row
            // then belongs to another sweep, or there is none, and the test below keeps the
            // reference from replaying a foreign path.
            if (!sweepCase.guidance.empty() && engine != sweepCase.guidance) continue;  // the operator follows it
            runAndShow(engine, "");
        }
        // OpenCV's SCANS stitcher on the very frames the guided engine's operator made: its ratios' reference.
        if (!sweepCase.guidance.empty() && !report.rows.empty() && report.rows.back().sweep == sweepCase.name &&
            !report.rows.back().path.empty() && withReference) {
            // The process number in the name keeps evaluations that run at the same time from
            // using each other's file.
            const std::filesystem::path replay =
                std::filesystem::temp_directory_path() /
                ("pano-eval-" + std::to_string(getpid()) + "-" + sweepCase.name + ".json");
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the child opens it.
            std::ofstream(replay) << pathToJson(report.rows.back().path).dump();
            runAndShow(kReferenceEngine, replay.string());
            // The child has ended by now, since runAndShow() returns only with its result.
            std::filesystem::remove(replay);
        }
    }
    // Erases the progress line and forgets its text; from here on, plain printf writes to the same
    // stream.
    progress.clear();
    std::printf("\nsweeps:\n");
    std::set<std::string> described;
    for (const CaseResult& r : report.rows)
        if (!r.sweepDescription.empty() && described.insert(r.sweep).second)
            std::printf("  %-24s %s\n", r.sweep.c_str(), r.sweepDescription.c_str());
    for (const Skipped& s : report.skipped) std::printf("skipped %s: %s\n", s.what.c_str(), s.reason.c_str());
    bool reported = true;
    if (!out.empty()) {
        try {
            writeReport(report, out);
            std::printf("\nreport: %s\n", (std::filesystem::path(out) / "index.html").c_str());
        } catch (const std::exception& e) {
            // The results so far would be lost if this ended the program, so the summary is still
            // printed and only the exit status tells of the failure.
            std::fprintf(stderr, "pano-eval: the report was not written: %s\n", e.what());
            reported = false;
        }
    }
    std::printf("the engines' log lines: %s (%ld lines)\n", log.path().c_str(), log.lines());
    printSummary(stdout, summarize(report.rows));
    // The streaming stitcher beside OpenCV's SCANS stitcher fed the same keyframes, when both ran.
    const std::vector<EngineRatio> keyframeRatios = ratiosTo(kKeyframeReferenceEngine, report.rows);
    // Skipped when empty, which spares the reader a heading without ratios.
    if (!keyframeRatios.empty()) printRatios(stdout, kKeyframeReferenceEngine, keyframeRatios);
    // Stays last, because the usage text promises these ratios as the last lines.
    printRatios(stdout, kReferenceEngine, ratiosTo(kReferenceEngine, report.rows));
    // Failed runs do not change the status; they show in the table. Only a report that could not
    // be written does.
    return reported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The first set takes values and the second holds bare flags. An option that runInChild()
        // passes must be in one of them, or every child stops here with a usage error.
        const cli::Options options(argc, argv,
                                   {"data", "sweeps", "engines", "out", "timeout", "memory-limit", "scenes", "suite",
                                    "max-minutes", "seed", "sweep", "engine", "photo", "variant", "replay"},
                                   {"list", "child", "help", "verbose"});
        if (options.has("help")) {
            std::printf("%s", kUsage);
            return 0;
        }
        // The same program plays both parts: --child makes it run a single engine on a single
        // sweep, otherwise it directs the whole evaluation.
        return options.has("child") ? runOne(options) : evaluate(options, argc, argv);
    } catch (const std::invalid_argument& e) {
        // This handler must come before the general one, which would catch this type too. A wrong
        // command line shows the usage and returns 2, other failures return 1.
        std::fprintf(stderr, "pano-eval: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pano-eval: %s\n", e.what());
        return 1;
    }
}
