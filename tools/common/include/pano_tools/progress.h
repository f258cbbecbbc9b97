// The console's progress line: what a long run is doing now, without a line per step.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace pano_tools {

// On a terminal, one line rewritten in place (at most ten times a second); lines printed through print()
// appear above it. Elsewhere (a pipe, a log file) the same text as a plain line, at most once every
// `interval` seconds since the last line written, so that a log keeps a trace of a long run without a
// line per step.
class ProgressLine {
public:
    using Clock = std::function<double()>;  // seconds

    // `terminal`: whether `out` is shown on a terminal (isTerminal(out) for the real console).
    ProgressLine(std::FILE* out, bool terminal, double intervalSeconds = 10, Clock clock = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    static bool isTerminal(std::FILE* out);

    // Shows `text` (one line): now when `force`, otherwise when the rate allows.
    void update(const std::string& text, bool force = false);
    // Writes `line` as a line of its own; on a terminal the progress line is drawn again below it.
    void print(const std::string& line);
    // The same for whole lines that `write` writes to the stream itself.
    void print(const std::function<void(std::FILE*)>& write);
    // Takes the progress line off a terminal; later updates draw it again.
    void clear();

    // Seconds since the line was made.
    double elapsed() const;
    // "12 s elapsed, about 30 s left" when `done` of `total` steps are done at the pace so far; without the
    // time left when it cannot be told yet.
    std::string timing(double done, double total) const;

private:
    void draw();

    std::FILE* out_;
    bool terminal_;
    double interval_;
    Clock clock_;
    double start_;
    double lastWritten_ = -1;
    std::string text_;
    bool shown_ = false;
};

// "1 keyframe", "9 keyframes": a count with its noun.
std::string counted(long count, const std::string& noun);

// A duration for people: "8 s", "1 min 05 s", "2 h 03 min".
std::string formatDuration(double seconds);

// The time left when `done` of `total` steps took `elapsed` seconds, at the same pace; negative when it
// cannot be told yet (nothing done, or no total).
double timeLeft(double elapsed, double done, double total);

}  // namespace pano_tools
