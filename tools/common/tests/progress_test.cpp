/*
 * Tests ProgressLine against the exact bytes it writes, and the wording of counts and durations.
 * Console gives it a stream in memory and a clock that moves only when a test sets `now`, so the
 * intervals are checked without waiting. One test covers the terminal's rewriting, one the plain
 * lines elsewhere, and one the free functions.
 */
#include "pano_tools/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A ProgressLine writing into memory, on a clock the test moves.
class Console {
public:
    explicit Console(bool terminal) {
        out_ = open_memstream(&buffer_, &size_);
        // Made after the stream it writes to. The clock captures `this`, so a Console must stay
        // where it was built.
        line_.emplace(out_, terminal, 10, [this] { return now; });
    }
    ~Console() {
        // The order matters: the line's destructor may still write to the stream, closing the
        // stream may still update buffer_, and the buffer is the caller's to free only after that.
        line_.reset();
        std::fclose(out_);
        std::free(buffer_);
    }
    pano_tools::ProgressLine& line() { return *line_; }
    std::string text() {
        // A memory stream brings buffer_ and size_ up to date only on a flush or close, and the
        // buffer may move as it grows, so both are read afresh after the flush.
        std::fflush(out_);
        return std::string(buffer_, size_);
    }
    double now = 0;

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* out_ = nullptr;
    std::optional<pano_tools::ProgressLine> line_;
};

TEST(ProgressLine, RewritesOneLineInPlaceOnATerminal) {
    Console console(true);
    console.line().update("frame 1");
    console.now = 0.05;
    console.line().update("frame 2");  // within a tenth of a second of the last drawing: not drawn
    console.now = 0.2;
    console.line().update("frame 3");
    console.line().print("a line of its own");
    console.line().clear();
    console.line().print("after");
    // In order: two drawings, then an erase, the printed line and a redraw of "frame 3", then the
    // erase by clear(). "after" is followed by no redraw because clear() emptied the text.
    EXPECT_EQ(console.text(),
              "\rframe 1\033[K\rframe 3\033[K\r\033[Ka line of its own\n\rframe 3\033[K\r\033[Kafter\n");
}

TEST(ProgressLine, WritesPlainLinesAtIntervalsElsewhere) {
    Console console(false);
    console.line().update("frame 1");  // a short run writes no progress at all
    console.now = 9;
    console.line().update("frame 90");
    console.now = 10;
    // Exactly ten seconds after the start is enough, since only a shorter wait holds a line back.
    console.line().update("frame 100");
    console.now = 15;
    console.line().print("a result");
    console.now = 21;
    console.line().update("frame 210");  // ten seconds after the last line, not after the last progress
    console.now = 25;
    // 25 - 15 = 10 s after "a result", so this one is written.
    console.line().update("frame 250");
    console.now = 26;
    // Forced, so it appears one second after the previous line.
    console.line().update("stopping", true);
    // 13 of 26 took 26 s, so the other 13 should take 26 s more. With nothing done there is no
    // pace to go by, and the estimate is left out.
    EXPECT_EQ(console.line().timing(13, 26), "26 s elapsed, about 26 s left");
    EXPECT_EQ(console.line().timing(0, 26), "26 s elapsed");
    console.line().clear();
    EXPECT_EQ(console.text(), "frame 100\na result\nframe 250\nstopping\n");
}

TEST(ProgressLine, CountsDurationsAndTimeLeftForPeople) {
    const struct {
        double seconds;
        // The edge cases: 59.6 rounds up into the next unit, 7380 is 2 * 3600 + 3 * 60, and a
        // negative duration reads as zero.
        const char* text;
    } durations[] = {{0, "0 s"}, {8.4, "8 s"}, {59.6, "1 min 00 s"}, {65, "1 min 05 s"}, {7380, "2 h 03 min"},
                     {-3, "0 s"}};
    for (const auto& d : durations) EXPECT_EQ(pano_tools::formatDuration(d.seconds), d.text) << d.seconds;
    EXPECT_EQ(pano_tools::counted(1, "keyframe"), "1 keyframe");
    EXPECT_EQ(pano_tools::counted(0, "keyframe"), "0 keyframes");
    EXPECT_EQ(pano_tools::counted(9, "photo"), "9 photos");
    EXPECT_DOUBLE_EQ(pano_tools::timeLeft(10, 25, 100), 30);
    EXPECT_DOUBLE_EQ(pano_tools::timeLeft(10, 100, 100), 0);
    EXPECT_LT(pano_tools::timeLeft(10, 0, 100), 0);
    EXPECT_LT(pano_tools::timeLeft(10, 5, 0), 0);
}

}  // namespace
