// pano-eval: runs every engine on every evaluation sweep and prints the scored table.
// Each run is a child process of its own, so that its time and peak memory are its own and a
// crash costs one row.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "eval/child_process.h"
#include "eval/engines.h"
#include "eval/report.h"
#include "eval/run_case.h"
#include "eval/sweep_cases.h"
#include "options.h"

namespace {

using namespace sim;
using namespace sim::eval;

const char* const kUsage = R"(usage: pano-eval [options]

Runs every engine (OpenCV's stitcher in SCANS and PANORAMA mode, and the project's stitchers as
they land) on simulated sweeps over the built-in shelf and the real shelf strips m1 and m4, and
prints: frames in, frames placed, corner error after the best panorama-to-scene homography
(scene pixels and % of a frame's width), coverage of the swept area, mean absolute difference of
the panorama, the engine's seconds and its peak memory.

  --data DIR          folder of the real images (default: $PANO_DATA_DIR or the build's data folder)
  --sweeps A,B        only these sweeps
  --engines A,B       only these engines
  --out DIR           also write each panorama and results.json there
  --timeout SECONDS   per run (default 600)
  --memory-limit MB   address space of each run (default 4096): a runaway allocation fails the
                      run instead of starving the machine
  --list              list the sweeps and engines
)";

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

bool selected(const cli::Options& options, const char* key, const std::string& name) {
    if (!options.has(key)) return true;
    for (const std::string& item : splitList(options.text(key, "")))
        if (item == name) return true;
    return false;
}

std::string dataFolder(const cli::Options& options) {
    if (options.has("data")) return options.text("data", "");
    if (const char* env = std::getenv("PANO_DATA_DIR"); env && *env) return env;
    return PANO_DATA_DIR;
}

std::string panoramaFile(const cli::Options& options, const std::string& sweep, const std::string& engine) {
    if (!options.has("out")) return "";
    return (std::filesystem::path(options.text("out", "")) / (sweep + "-" + engine + ".jpg")).string();
}

// Child: one engine on one sweep; the result goes to standard output as one line.
int runOne(const cli::Options& options) {
    const rlim_t limit = rlim_t(options.number("memory-limit", 4096)) << 20;
    const rlimit addressSpace{limit, limit};
    setrlimit(RLIMIT_AS, &addressSpace);
    const std::string sweepName = options.text("sweep", ""), engineName = options.text("engine", "");
    for (const SweepCase& sweepCase : sweepCases(dataFolder(options), nullptr)) {
        if (sweepCase.name != sweepName) continue;
        for (const auto& engine : makeEngines()) {
            if (engine->name() != engineName) continue;
            const CaseResult result = runCase(sweepCase, *engine, panoramaFile(options, sweepName, engineName));
            std::printf("RESULT %s\n", toJson(result).dump().c_str());
            return 0;
        }
    }
    std::fprintf(stderr, "pano-eval: no sweep %s or engine %s\n", sweepName.c_str(), engineName.c_str());
    return 2;
}

CaseResult runInChild(const cli::Options& options, const std::string& sweep, const std::string& engine) {
    std::vector<std::string> argv = {std::filesystem::read_symlink("/proc/self/exe").string(),
                                     "--child",
                                     "--sweep",
                                     sweep,
                                     "--engine",
                                     engine,
                                     "--data",
                                     dataFolder(options)};
    if (options.has("out")) argv.insert(argv.end(), {"--out", options.text("out", "")});
    if (options.has("memory-limit")) argv.insert(argv.end(), {"--memory-limit", options.text("memory-limit", "")});
    const ChildResult child = runChild(argv, options.number("timeout", 600));
    const size_t line = child.output.rfind("RESULT ");
    if (child.exitCode == 0 && line != std::string::npos)
        return caseResultFromJson(nlohmann::json::parse(child.output.substr(line + 7)));
    CaseResult failed;
    failed.sweep = sweep;
    failed.engine = engine;
    failed.note = child.timedOut ? "timed out"
                  : child.signal ? "crashed (signal " + std::to_string(child.signal) + ")"
                                 : "failed (exit code " + std::to_string(child.exitCode) + ")";
    return failed;
}

int evaluate(const cli::Options& options) {
    std::vector<std::string> skipped;
    const std::vector<SweepCase> cases = sweepCases(dataFolder(options), &skipped);
    const auto engines = makeEngines();
    if (options.has("list")) {
        for (const SweepCase& c : cases) std::printf("sweep  %s\n", c.name.c_str());
        for (const auto& e : engines) std::printf("engine %s\n", e->name().c_str());
        return 0;
    }
    for (const std::string& s : skipped) std::printf("skipped sweep %s\n", s.c_str());
    if (options.has("out")) std::filesystem::create_directories(options.text("out", ""));

    std::vector<CaseResult> results;
    printTableHeader(stdout);
    for (const SweepCase& sweepCase : cases) {
        if (!selected(options, "sweeps", sweepCase.name)) continue;
        for (const auto& engine : engines) {
            if (!selected(options, "engines", engine->name())) continue;
            results.push_back(runInChild(options, sweepCase.name, engine->name()));
            printTableRow(stdout, results.back());
        }
    }
    std::printf("\nsweeps:\n");
    std::set<std::string> described;
    for (const CaseResult& r : results)
        if (!r.sweepDescription.empty() && described.insert(r.sweep).second)
            std::printf("  %-12s %s\n", r.sweep.c_str(), r.sweepDescription.c_str());
    if (options.has("out")) {
        nlohmann::json all = nlohmann::json::array();
        for (const CaseResult& r : results) all.push_back(toJson(r));
        std::ofstream(std::filesystem::path(options.text("out", "")) / "results.json") << all.dump(1) << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const cli::Options options(argc, argv,
                                   {"data", "sweeps", "engines", "out", "timeout", "memory-limit", "sweep", "engine"},
                                   {"list", "child", "help"});
        if (options.has("help")) {
            std::printf("%s", kUsage);
            return 0;
        }
        return options.has("child") ? runOne(options) : evaluate(options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "pano-eval: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pano-eval: %s\n", e.what());
        return 1;
    }
}
