/*
 * Condenses per-sweep results into one line per engine and compares engines with a reference
 * engine on the sweeps they share. Two nested tests, covers and completes, decide what counts: the
 * first admits a sweep to the time and error ratios, the second to the completion counts. Medians
 * and 90th percentiles go through one interpolating percentile function that gives 0 for an empty
 * list, so the printers look at counts or signs to tell a missing value from a real one.
 */
#include "eval/summary.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace sim::eval {
namespace {

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// The engines of `rows` in the order they first appear.
std::vector<std::string> engineOrder(const std::vector<CaseResult>& rows) {
    // The linear search keeps the order of first appearance, which a set would lose; it is also
    // the order of the printed tables.
    std::vector<std::string> engines;
    for (const CaseResult& r : rows)
        if (std::find(engines.begin(), engines.end(), r.engine) == engines.end()) engines.push_back(r.engine);
    return engines;
}

// Errors of a sweep placed with no error at all would give an infinite ratio; this many scene
// pixels stand for them.
constexpr double kSmallestError = 1e-6;

}  // namespace

// The cheap flags come first; coverage counts only for a run that finished, was supported and
// could be fitted.
bool covers(const CaseResult& r) {
    return r.completed && r.supported && r.fitted && r.coverage >= kCompleteCoverage;
}

// Adds the error limit to covers(), so a completed sweep is always a covered one, but not the
// reverse.
bool completes(const CaseResult& r) {
    return covers(r) && r.meanErrorFraction <= kCompleteError;
}

// Interpolates between the two nearest ranks. For 10, 20, 40 and fraction 0.9, at = 1.8, so the
// result is 20 + 0.8 * 20 = 36. The fraction must lie in 0 to 1. The values come by copy, so
// sorting leaves the caller's list alone.
double percentile(std::vector<double> values, double fraction) {
    // Must come first: size() - 1 would wrap around for an empty list.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = fraction * double(values.size() - 1);
    const size_t below = size_t(std::floor(at));
    // At fraction 1 there is no higher rank, so the last value is paired with itself.
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (at - double(below)) * (values[above] - values[below]);
}

std::vector<EngineSummary> summarize(const std::vector<CaseResult>& rows) {
    std::vector<EngineSummary> summaries;
    for (const std::string& engine : engineOrder(rows)) {
        EngineSummary s;
        s.engine = engine;
        std::vector<double> errors, fractions, placed, coverage, seconds, finish;
        for (const CaseResult& r : rows) {
            if (r.engine != engine) continue;
            // Unsupported sweeps are counted apart and never reach sweepsRun, so they do not lower
            // an engine's completed share.
            if (!r.supported) {
                ++s.sweepsUnsupported;
                continue;
            }
            ++s.sweepsRun;
            if (completes(r)) ++s.sweepsCompleted;
            // Fitted and completed are tested separately: a fitted run counts here even when its
            // coverage is too low, so the error medians and the time medians can rest on different
            // sweeps.
            if (r.fitted) {
                ++s.sweepsScored;
                errors.push_back(r.meanError);
                fractions.push_back(r.meanErrorFraction);
            }
            if (r.completed) {
                placed.push_back(r.framesPlaced);
                coverage.push_back(r.coverage);
                seconds.push_back(r.seconds);
                // A negative finish time means there is none, and must not pull the median down.
                if (r.finishSeconds >= 0) finish.push_back(r.finishSeconds);
                s.peakMegabytes = std::max(s.peakMegabytes, r.peakMegabytes);
            }
        }
        s.errorMedian = median(errors);
        s.errorP90 = percentile(errors, 0.9);
        s.errorFractionMedian = median(fractions);
        s.errorFractionP90 = percentile(fractions, 0.9);
        s.framesPlacedMedian = median(placed);
        s.coverageMedian = median(coverage);
        s.secondsMedian = median(seconds);
        // With no finish times the field keeps its initial value; the median of an empty list
        // would be 0 and read as an instant finish.
        if (!finish.empty()) s.finishSecondsMedian = median(finish);
        summaries.push_back(s);
    }
    return summaries;
}

// Pairs each engine's rows with the reference's rows by sweep name, takes the ratio per sweep and
// then the median of the ratios, so long sweeps weigh no more than short ones.
std::vector<EngineRatio> ratiosTo(const std::string& reference, const std::vector<CaseResult>& rows) {
    // Points into rows, which outlives the map. If the reference has two supported rows for one
    // sweep, the later one wins.
    std::map<std::string, const CaseResult*> referenceRows;
    for (const CaseResult& r : rows)
        if (r.engine == reference && r.supported) referenceRows[r.sweep] = &r;
    std::vector<EngineRatio> ratios;
    if (referenceRows.empty()) return ratios;
    for (const std::string& engine : engineOrder(rows)) {
        if (engine == reference) continue;
        EngineRatio ratio;
        ratio.engine = engine;
        std::vector<double> times, errors, finishes;
        for (const CaseResult& r : rows) {
            // The count() test also protects the next line, where operator[] would insert a null
            // pointer for an unknown sweep.
            if (r.engine != engine || !r.supported || !referenceRows.count(r.sweep)) continue;
            const CaseResult& ref = *referenceRows[r.sweep];
            // Both must cover the sweep: an engine that gave up early would otherwise look fast.
            if (covers(r) && covers(ref)) {
                times.push_back(r.seconds / std::max(ref.seconds, 1e-9));
                // Both sides are raised to the floor, so two perfect placements give 1 and not 0 /
                // 0.
                errors.push_back(std::max(r.meanError, kSmallestError) / std::max(ref.meanError, kSmallestError));
                // The reference time is a divisor and must be above 0, while the engine's own may
                // be 0.
                if (r.finishSeconds >= 0 && ref.finishSeconds > 0)
                    finishes.push_back(r.finishSeconds / ref.finishSeconds);
            }
            // Counted outside the test above, so these sweeps need not be among the shared ones.
            // Sweeps where both complete or both fail change neither count.
            if (completes(r) && !completes(ref)) ++ratio.completedWhereReferenceFailed;
            if (!completes(r) && completes(ref)) ++ratio.failedWhereReferenceCompleted;
        }
        // When this is 0 the ratios below are 0 too and mean nothing; check it before using them.
        ratio.sharedSweeps = int(times.size());
        ratio.timeRatio = median(times);
        ratio.errorRatio = median(errors);
        ratio.finishRatio = median(finishes);
        ratios.push_back(ratio);
    }
    return ratios;
}

void printSummary(std::FILE* out, const std::vector<EngineSummary>& summaries) {
    std::fprintf(
        out,
        "\nsummary (completed: runs with coverage >= %.0f%% and mean corner error <= %.0f%% of a frame width, of"
        " the sweeps the engine supports; n/a: sweeps it cannot run; corner error: the mean per sweep, over"
        " the sweeps an engine placed frames in; placed, coverage, seconds, finish seconds (last frame to"
        " result): medians; peak MB: the highest)\n",
        100 * kCompleteCoverage, 100 * kCompleteError);
    std::fprintf(out, "%-25s %9s %4s %20s %20s %7s %8s %8s %8s %8s\n", "engine", "completed", "n/a", "error median",
                 "error p90", "placed", "coverage", "seconds", "finish s", "peak MB");
    for (const EngineSummary& s : summaries) {
        // The dashes stay wherever the engine has no value to show.
        char completed[24], errorMedian[40] = "-", errorP90[40] = "-", finish[16] = "-";
        if (s.finishSecondsMedian >= 0) std::snprintf(finish, sizeof finish, "%.2f", s.finishSecondsMedian);
        std::snprintf(completed, sizeof completed, "%d/%d", s.sweepsCompleted, s.sweepsRun);
        // Tests the scored count and not the median, since an error of 0 can be a real result.
        if (s.sweepsScored > 0) {
            std::snprintf(errorMedian, sizeof errorMedian, "%.1f px (%.1f%%)", s.errorMedian,
                          100 * s.errorFractionMedian);
            std::snprintf(errorP90, sizeof errorP90, "%.1f px (%.1f%%)", s.errorP90, 100 * s.errorFractionP90);
        }
        std::fprintf(out, "%-25s %9s %4d %20s %20s %7.0f %7.0f%% %8.2f %8s %8.0f\n", s.engine.c_str(), completed,
                     s.sweepsUnsupported, errorMedian, errorP90, s.framesPlacedMedian, 100 * s.coverageMedian,
                     s.secondsMedian, finish, s.peakMegabytes);
    }
    std::fflush(out);
}

void printRatios(std::FILE* out, const std::string& reference, const std::vector<EngineRatio>& ratios) {
    if (ratios.empty()) {
        std::fprintf(out, "\nno ratios: %s did not run\n", reference.c_str());
        std::fflush(out);
        return;
    }
    std::fprintf(out,
                 "\nratios to %s (median of the per-sweep ratios on the sweeps both covered; below 1: faster, more"
                 " accurate)\n",
                 reference.c_str());
    for (const EngineRatio& r : ratios) {
        std::fprintf(out, "%-25s ", r.engine.c_str());
        if (r.sharedSweeps > 0) {
            std::fprintf(out, "time x%.2f, error x%.2f", r.timeRatio, r.errorRatio);
            // A finish ratio of 0 is what an empty list gives, so it is left out.
            if (r.finishRatio > 0) std::fprintf(out, ", finish x%.2f", r.finishRatio);
            std::fprintf(out, " on %d sweeps", r.sharedSweeps);
        } else {
            std::fprintf(out, "no sweep covered by both");
        }
        std::fprintf(out, "; completed %d that %s failed, failed %d that it completed\n",
                     r.completedWhereReferenceFailed, reference.c_str(), r.failedWhereReferenceCompleted);
    }
    std::fflush(out);
}

// Values go out unformatted: fractions and coverage are shares, not the percentages of the printed
// table, and an error median of 0 needs sweepsScored to tell whether anything was scored.
nlohmann::json toJson(const EngineSummary& s) {
    return {{"engine", s.engine},
            {"sweepsRun", s.sweepsRun},
            {"sweepsUnsupported", s.sweepsUnsupported},
            {"sweepsCompleted", s.sweepsCompleted},
            {"sweepsScored", s.sweepsScored},
            {"errorMedian", s.errorMedian},
            {"errorP90", s.errorP90},
            {"errorFractionMedian", s.errorFractionMedian},
            {"errorFractionP90", s.errorFractionP90},
            {"framesPlacedMedian", s.framesPlacedMedian},
            {"coverageMedian", s.coverageMedian},
            {"secondsMedian", s.secondsMedian},
            {"finishSecondsMedian", s.finishSecondsMedian},
            {"peakMegabytes", s.peakMegabytes}};
}

// As in the printed form, the ratios carry meaning only when sharedSweeps is above 0.
nlohmann::json toJson(const EngineRatio& r) {
    return {{"engine", r.engine},
            {"sharedSweeps", r.sharedSweeps},
            {"timeRatio", r.timeRatio},
            {"errorRatio", r.errorRatio},
            {"finishRatio", r.finishRatio},
            {"completedWhereReferenceFailed", r.completedWhereReferenceFailed},
            {"failedWhereReferenceCompleted", r.failedWhereReferenceCompleted}};
}

}  // namespace sim::eval
