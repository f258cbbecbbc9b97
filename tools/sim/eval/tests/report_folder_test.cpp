// The report folder: results.json holds every row and what the run was asked, index.html shows them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "eval/report_folder.h"
#include "pano/testing/temp_dir.h"

namespace sim::eval {
namespace {

// A file that cannot be opened gives an empty string and no failure here; the caller notices when
// the JSON parse throws or a search finds nothing.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Overlapping matches count too, since the search resumes one character after each hit: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ReportFolderTest : public ::testing::Test {
protected:
    // The picture goes to disk first because the sweep case refers to it by path. The report
    // folder is only named here; each test fills it through report() and writeReport().
    ReportFolderTest() {
        cv::imwrite(scratch_ / "shelf.png", renderShelfScene({3, 800, 400, 2}).image);
        sweepCase_ = photoSweepCase(scratch_ / "shelf.png", "straight", "shelf-straight", 4);
        out_ = scratch_ / "report";
    }

    // One sweep, two rows: frames 0, 10 and 20 placed in a panorama at half the scene's scale, and a
    // run that crashed; one photo skipped.
    Report report() const {
        Report report;
        report.options = {{"commandLine", "pano-eval --scenes shelf.png"}, {"seed", 4}};
        report.sweeps.push_back(recordSweep(sweepCase_, out_));
        report.rows.push_back(placedRow());
        // This row has no placements, so it adds no outlines to the page: the outline counts
        // checked below come from the other row alone.
        CaseResult failed;
        failed.sweep = sweepCase_.name;
        failed.engine = "crashing";
        // The angle brackets and the ampersand are there on purpose: the note must come back
        // unchanged from the JSON but escaped in the page.
        failed.note = "crashed <oops & more>";
        report.rows.push_back(failed);
        report.skipped.push_back({"tiny.png", "too small to sweep"});
        return report;
    }

    CaseResult placedRow() const {
        // Built from the same settings and scene as the recorded sweep, so the frame numbers used
        // below mean the same frames in both.
        const Sweep sweep = makeSweep(sweepCase_.settings, loadCaseScene(sweepCase_));
        CaseResult r;
        r.sweep = sweepCase_.name;
        r.engine = "opencv-scans";
        r.completed = r.fitted = true;
        r.framesIn = r.framesPlaced = 3;
        // Set by hand and not derived from the placements, which fit the truth exactly.
        r.meanError = 1.5;
        // Must stay the inverse of the 0.5 used for the placed corners: a scene corner at (300,
        // 100) is placed at (150, 50), and this matrix takes it back to (300, 100).
        r.panoramaToScene = cv::Matx33d(2, 0, 0, 0, 2, 0, 0, 0, 1);
        // The index is not checked, so the sweep needs at least 21 frames; keep that in mind when
        // shortening it.
        for (int i : {0, 10, 20}) {
            const auto truth = mapCorners(sweep.truth.frames[size_t(i)].homography, sweep.truth.camera.size());
            std::array<cv::Point2d, 4> placed;
            for (size_t k = 0; k < 4; ++k) placed[k] = truth[k] * 0.5;
            r.placements.push_back({i, placed, truth});
        }
        return r;
    }

    pano::testing::TempDir scratch_{"pano-eval"};
    SweepCase sweepCase_;
    std::string out_;
};

TEST_F(ReportFolderTest, ResultsListEveryRowWithTheOptionsAndSeeds) {
    // The local variable hides the method of the same name even in its own initializer, hence the
    // explicit this.
    const Report report = this->report();
    writeReport(report, out_);

    const nlohmann::json results = nlohmann::json::parse(readText(out_ + "/results.json"));
    EXPECT_EQ(results.at("options"), report.options);
    ASSERT_EQ(results.at("rows").size(), report.rows.size());
    for (size_t i = 0; i < report.rows.size(); ++i) {
        // Each row is read back through the parser and compared without tolerance: the JSON
        // library writes doubles so that they parse to the same value.
        const CaseResult back = caseResultFromJson(results.at("rows")[i]);
        EXPECT_EQ(back.engine, report.rows[i].engine);
        EXPECT_EQ(back.note, report.rows[i].note);
        ASSERT_EQ(back.placements.size(), report.rows[i].placements.size());
        for (size_t k = 0; k < back.placements.size(); ++k) {
            EXPECT_EQ(back.placements[k].frame, report.rows[i].placements[k].frame);
            EXPECT_EQ(back.placements[k].placed, report.rows[i].placements[k].placed);
            EXPECT_EQ(back.placements[k].truth, report.rows[i].placements[k].truth);
        }
        EXPECT_EQ(back.panoramaToScene, report.rows[i].panoramaToScene);
    }
    const nlohmann::json& sweep = results.at("sweeps").at(0);
    EXPECT_EQ(sweep.at("name"), "shelf-straight");
    EXPECT_EQ(sweep.at("sweep").at("seed"), 4);
    EXPECT_EQ(sweep.at("sweep").at("variant"), "straight");
    // The frames are stored beside the sweep's description, not inside it.
    EXPECT_FALSE(sweep.at("sweep").contains("frames"));
    EXPECT_EQ(sweep.at("frames"), report.sweeps[0].frames);
    EXPECT_EQ(results.at("skipped").at(0).at("what"), "tiny.png");
    EXPECT_EQ(results.at("summary").size(), 2u);
    EXPECT_EQ(results.at("ratios").at(0).at("engine"), "crashing");
}

TEST_F(ReportFolderTest, PageShowsTheSceneAndOutlinesOfEveryRow) {
    const Report report = this->report();
    writeReport(report, out_);

    const std::string page = readText(out_ + "/index.html");
    // imread gives an empty image when the file is missing, so the size check also proves that the
    // scene was written, at its full 800 x 400.
    const cv::Mat scene = cv::imread(out_ + "/" + report.sweeps[0].sceneFile);
    EXPECT_EQ(scene.size(), cv::Size(800, 400));
    EXPECT_NE(page.find("<h2 id=\"shelf-straight\">"), std::string::npos);
    EXPECT_EQ(count(page, "href=\"scenes/shelf-straight.jpg\""), 2u);  // beside each engine's panorama
    // Three frames, a true and a placed outline each, on the scene and on the panorama: on the scene the placed
    // ones are carried over by the fit, on the panorama the true ones.
    EXPECT_EQ(count(page, "<polygon class=\"truth\""), 3u);
    // The closing quote in the pattern leaves out the "placed carried" class, so no outline is
    // counted under two of these four patterns.
    EXPECT_EQ(count(page, "<polygon class=\"placed\""), 3u);
    EXPECT_EQ(count(page, "<polygon class=\"truth carried\""), 3u);
    EXPECT_EQ(count(page, "<polygon class=\"placed carried\""), 3u);
    EXPECT_NE(page.find("crashed &lt;oops &amp; more&gt;"), std::string::npos);
    EXPECT_NE(page.find("tiny.png: too small to sweep"), std::string::npos);
    EXPECT_NE(page.find("<table class=\"summary\">"), std::string::npos);
    // A missing heading would give npos, the largest value, and pass this comparison; the earlier
    // search for the heading rules that out.
    EXPECT_LT(page.find("<table class=\"summary\">"), page.find("<h2 id=\"shelf-straight\">"));
    // The whole text is searched, so a web address in a fixture note or an SVG namespace
    // declaration would fail this too.
    EXPECT_EQ(page.find("http"), std::string::npos);  // nothing to fetch: it works offline
}

}  // namespace
}  // namespace sim::eval
