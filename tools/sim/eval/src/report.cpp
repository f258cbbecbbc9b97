/*
 * Prints case results as a text table of fixed columns, a header and then one line for each
 * result. The header and both row layouts repeat the same column widths, so a width changed in one
 * has to change in all three. Each print is flushed, so the line is out even if a later run ends
 * the process.
 */
#include "eval/report.h"

#include "eval/summary.h"

namespace sim::eval {

void printTableHeader(std::FILE* out) {
    std::fprintf(out, "%-24s %-25s %9s %6s %18s %18s %8s %4s %8s %8s %8s %8s  %s\n", "sweep", "engine", "frames in",
                 "placed", "corner err mean", "corner err max", "coverage", "done", "pano MAD", "seconds", "finish s",
                 "peak MB", "note");
    std::fflush(out);
}

void printTableRow(std::FILE* out, const CaseResult& r) {
    // A run that crashed, timed out or failed measured nothing; an engine that cannot run the sweep did not try.
    if (!r.completed || !r.supported) {
        std::fprintf(out, "%-24s %-25s %9s %6s %18s %18s %8s %4s %8s %8s %8s %8s  %s\n", r.sweep.c_str(),
                     r.engine.c_str(), "-", "-", "-", "-", "-", r.completed ? "n/a" : "no", "-", "-", "-", "-",
                     r.note.c_str());
        std::fflush(out);
        return;
    }
    // A dash stays wherever nothing was measured: the errors without a fit, the difference and the
    // finish time when negative.
    char mean[32] = "-", max[32] = "-", mad[16] = "-", finish[16] = "-";
    if (r.fitted) {
        std::snprintf(mean, sizeof mean, "%.1f px (%.1f%%)", r.meanError, 100 * r.meanErrorFraction);
        std::snprintf(max, sizeof max, "%.1f px (%.1f%%)", r.maxError, 100 * r.maxErrorFraction);
    }
    if (r.imageDifference >= 0) std::snprintf(mad, sizeof mad, "%.1f", r.imageDifference);
    if (r.finishSeconds >= 0) std::snprintf(finish, sizeof finish, "%.2f", r.finishSeconds);
    // Fractions are kept as 0 to 1, so a coverage of 0.97 prints as 97%.
    std::fprintf(out, "%-24s %-25s %9d %6d %18s %18s %7.0f%% %4s %8s %8.2f %8s %8.0f  %s\n", r.sweep.c_str(),
                 r.engine.c_str(), r.framesIn, r.framesPlaced, mean, max, 100 * r.coverage, completes(r) ? "yes" : "no",
                 mad, r.seconds, finish, r.peakMegabytes, r.note.c_str());
    std::fflush(out);
}

}  // namespace sim::eval
