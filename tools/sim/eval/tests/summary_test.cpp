// The scoreboard: a table of rows in, the per-engine summary and the ratios to the reference out.
#include <gtest/gtest.h>

#include <cstdio>

#include "eval/summary.h"

namespace sim::eval {
namespace {

CaseResult row(const std::string& sweep, const std::string& engine, bool fitted, double error, double seconds,
               int placed, double peak = 100, double finish = -1) {
    CaseResult r;
    r.sweep = sweep;
    r.engine = engine;
    r.completed = true;
    r.fitted = fitted;
    r.meanError = error;
    r.meanErrorFraction = error / 5000;  // a frame 5000 scene pixels wide: every fitted row here completes
    r.seconds = seconds;
    r.framesPlaced = placed;
    r.coverage = fitted ? 0.9 : 0;
    r.peakMegabytes = peak;
    r.finishSeconds = finish;
    return r;
}

CaseResult crashed(const std::string& sweep, const std::string& engine) {
    CaseResult r;
    r.sweep = sweep;
    r.engine = engine;
    r.note = "crashed (signal 11)";
    return r;
}

// opencv-scans completes s1, s2 and s4; "fast" completes s1, s2 and s3 and crashes on s4; "late"
// ran only on a sweep the reference did not. Finish times are measured on s1 and s2 (fast's only on s1).
std::vector<CaseResult> table() {
    return {row("s1", "opencv-scans", true, 10, 4, 9, 100, 4),
            row("s1", "fast", true, 5, 1, 20, 100, 0.5),
            row("s2", "opencv-scans", true, 20, 2, 8, 700, 2),
            row("s2", "fast", true, 30, 1, 18),
            row("s3", "opencv-scans", false, 0, 1, 0),
            row("s3", "fast", true, 4, 1, 16),
            row("s4", "opencv-scans", true, 8, 10, 10),
            crashed("s4", "fast"),
            row("s5", "late", true, 3, 2, 5)};
}

TEST(SummaryTest, PercentilesInterpolateBetweenNeighbours) {
    const struct {
        std::vector<double> values;
        double fraction, expected;
    } cases[] = {
        {{}, 0.5, 0}, {{3}, 0.9, 3}, {{4, 1, 3, 2}, 0.5, 2.5}, {{4, 1, 3, 2}, 0.9, 3.7}, {{8, 20, 10}, 0.9, 18}};
    for (const auto& c : cases) EXPECT_NEAR(percentile(c.values, c.fraction), c.expected, 1e-12);
}

TEST(SummaryTest, PerEngineFiguresComeFromItsRows) {
    const std::vector<EngineSummary> s = summarize(table());
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].engine, "opencv-scans");
    EXPECT_EQ(s[0].sweepsRun, 4);
    EXPECT_EQ(s[0].sweepsCompleted, 3);
    EXPECT_DOUBLE_EQ(s[0].errorMedian, 10);
    EXPECT_DOUBLE_EQ(s[0].errorP90, 18);
    EXPECT_DOUBLE_EQ(s[0].errorFractionMedian, 0.002);
    EXPECT_DOUBLE_EQ(s[0].errorFractionP90, 0.0036);
    EXPECT_DOUBLE_EQ(s[0].framesPlacedMedian, 8.5);  // the failed run placed none
    EXPECT_DOUBLE_EQ(s[0].secondsMedian, 3);
    EXPECT_DOUBLE_EQ(s[0].peakMegabytes, 700);
    EXPECT_DOUBLE_EQ(s[0].finishSecondsMedian, 3);  // of 4 and 2; the other runs did not measure it

    EXPECT_EQ(s[1].engine, "fast");
    EXPECT_EQ(s[1].sweepsRun, 4);
    EXPECT_EQ(s[1].sweepsCompleted, 3);
    EXPECT_DOUBLE_EQ(s[1].errorMedian, 5);
    EXPECT_DOUBLE_EQ(s[1].framesPlacedMedian, 18);  // the crash has no figures
    EXPECT_DOUBLE_EQ(s[1].coverageMedian, 0.9);
    EXPECT_DOUBLE_EQ(s[1].secondsMedian, 1);
    EXPECT_DOUBLE_EQ(s[1].finishSecondsMedian, 0.5);
    EXPECT_DOUBLE_EQ(s[2].finishSecondsMedian, -1) << "none measured";
}

TEST(SummaryTest, RatiosCompareTheSameSweepsOnly) {
    const std::vector<EngineRatio> ratios = ratiosTo("opencv-scans", table());
    ASSERT_EQ(ratios.size(), 2u);
    const EngineRatio& fast = ratios[0];
    EXPECT_EQ(fast.engine, "fast");
    EXPECT_EQ(fast.sharedSweeps, 2);                   // s1 and s2
    EXPECT_DOUBLE_EQ(fast.timeRatio, 0.375);           // median of 1/4 and 1/2
    EXPECT_DOUBLE_EQ(fast.errorRatio, 1.0);            // median of 5/10 and 30/20
    EXPECT_DOUBLE_EQ(fast.finishRatio, 0.125);         // s1 only: s2 has no finish time of fast's
    EXPECT_EQ(fast.completedWhereReferenceFailed, 1);  // s3
    EXPECT_EQ(fast.failedWhereReferenceCompleted, 1);  // s4
    EXPECT_EQ(ratios[1].engine, "late");
    EXPECT_EQ(ratios[1].sharedSweeps, 0);
    EXPECT_EQ(ratios[1].completedWhereReferenceFailed, 0);

    EXPECT_TRUE(ratiosTo("opencv-panorama", table()).empty());
}

// A run completes with coverage >= 90 % and a mean corner error <= 1 % of a frame width: one exact keyframe
// of a whole sweep does not. Ratios compare the sweeps both covered. Sweeps an engine does not support count
// neither way, in its summary and its ratios.
TEST(SummaryTest, CompletionNeedsCoverageAndAccuracyOfSupportedSweeps) {
    auto scored = [](const std::string& sweep, const std::string& engine, double coverage, double fraction) {
        CaseResult r = row(sweep, engine, true, 100 * fraction, 1, 10);
        r.coverage = coverage;
        r.meanErrorFraction = fraction;
        return r;
    };
    CaseResult unsupported = row("s5", "capture", false, 0, 0, 0);
    unsupported.supported = false;
    CaseResult crashedRun = crashed("s6", "capture");
    const std::vector<CaseResult> rows = {scored("s1", "opencv-scans", 0.95, 0.004),
                                          scored("s1", "capture", 0.90, 0.010),  // both limits met exactly
                                          scored("s2", "opencv-scans", 0.95, 0.004),
                                          scored("s2", "capture", 0.12, 0.0),  // one keyframe, placed exactly
                                          scored("s3", "opencv-scans", 0.89, 0.004),
                                          scored("s3", "capture", 0.97, 0.011),
                                          scored("s4", "opencv-scans", 0.99, 0.02),
                                          scored("s4", "capture", 0.99, 0.002),
                                          row("s5", "opencv-scans", true, 1, 1, 10),
                                          unsupported,
                                          crashedRun};
    const struct {
        size_t row;
        bool completes;
    } expected[] = {{1, true}, {3, false}, {4, false}, {5, false}, {7, true}, {9, false}, {10, false}};
    for (const auto& e : expected) EXPECT_EQ(completes(rows[e.row]), e.completes) << rows[e.row].sweep;

    const std::vector<EngineSummary> s = summarize(rows);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].engine, "capture");
    EXPECT_EQ(s[1].sweepsRun, 5);  // s1-s4 and the crash on s6; s5 it cannot run
    EXPECT_EQ(s[1].sweepsUnsupported, 1);
    EXPECT_EQ(s[1].sweepsCompleted, 2);
    EXPECT_EQ(s[1].sweepsScored, 4);
    EXPECT_EQ(s[0].sweepsCompleted, 3);  // s1, s2 and s5

    const std::vector<EngineRatio> ratios = ratiosTo("opencv-scans", rows);
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_EQ(ratios[0].sharedSweeps, 2);  // s1 and s4 both covered, whatever the error
    EXPECT_DOUBLE_EQ(ratios[0].errorRatio, (0.010 / 0.004 + 0.002 / 0.02) / 2);
    EXPECT_EQ(ratios[0].completedWhereReferenceFailed, 1);  // s4
    EXPECT_EQ(ratios[0].failedWhereReferenceCompleted, 1);  // s2; s5 is not the capture engine's to fail
}

TEST(SummaryTest, RatioLinesEndTheOutput) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    printSummary(out, summarize(table()));
    printRatios(out, "opencv-scans", ratiosTo("opencv-scans", table()));
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += char(c);
    std::fclose(out);
    const std::string expected =
        "fast                      time x0.38, error x1.00, finish x0.12 on 2 sweeps; completed 1 that opencv-scans "
        "failed, failed 1 that it completed\n"
        "late                      no sweep covered by both; completed 0 that opencv-scans failed, failed 0 that "
        "it completed\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    EXPECT_NE(
        text.find("opencv-scans                    3/4    0       10.0 px (0.2%)       18.0 px (0.4%)       8      "
                  "90%     3.00     3.00      700"),
        std::string::npos)
        << text;
}

}  // namespace
}  // namespace sim::eval
