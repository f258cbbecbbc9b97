/*
 * Shows the progress of a long run on a stream: one line rewritten in place on a terminal, plain
 * lines at intervals elsewhere. update() stores the text and decides by the clock whether draw()
 * writes it, while print() puts other output above the progress line and redraws it. shown_ tells
 * whether a line stands on the terminal and must be erased first, and lastWritten_ holds the time
 * of the last output of either kind. The functions at the end word counts, durations and the time
 * left.
 */
#include "pano_tools/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pano_tools {
namespace {

constexpr double kTerminalPeriod = 0.1;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The terminal's width, so that the line never wraps (a wrapped line cannot be rewritten in place).
size_t terminalColumns(std::FILE* out) {
    winsize size{};
    // One column is left free, so a width of 80 gives 79. A stream that is no terminal, or one
    // that reports a width of 0 or 1, gets the fallback.
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
    return 79;
}

}  // namespace

// start_ is set by calling clock_, so clock_ must stay declared before start_ in the class. An
// empty clock is replaced by steadySeconds.
ProgressLine::ProgressLine(std::FILE* out, bool terminal, double intervalSeconds, Clock clock)
    : out_(out), terminal_(terminal), interval_(intervalSeconds), clock_(clock ? std::move(clock) : steadySeconds),
      start_(clock_()) {}

ProgressLine::~ProgressLine() {
    clear();
}

bool ProgressLine::isTerminal(std::FILE* out) {
    return isatty(fileno(out)) == 1;
}

double ProgressLine::elapsed() const {
    return clock_() - start_;
}

std::string ProgressLine::timing(double done, double total) const {
    const double seconds = elapsed(), left = timeLeft(seconds, done, total);
    return formatDuration(seconds) + " elapsed" + (left < 0 ? "" : ", about " + formatDuration(left) + " left");
}

void ProgressLine::update(const std::string& text, bool force) {
    // Stored even when nothing is drawn now, so that a redraw by print() shows the newest text.
    text_ = text;
    const double now = clock_();
    const double period = terminal_ ? kTerminalPeriod : interval_;
    if (!force && lastWritten_ >= 0 && now - lastWritten_ < period) return;
    // Off a terminal the first line also waits a full interval from the start, so a run shorter
    // than that writes no progress unless forced.
    if (!force && !terminal_ && lastWritten_ < 0 && now - start_ < period) return;
    draw();
}

void ProgressLine::print(const std::string& line) {
    print([&line](std::FILE* out) { std::fprintf(out, "%s\n", line.c_str()); });
}

void ProgressLine::print(const std::function<void(std::FILE*)>& write) {
    if (terminal_ && shown_) std::fputs("\r\033[K", out_);
    write(out_);
    shown_ = false;
    // Other output restarts the interval: with 10 s, a line printed at 15 s holds back plain
    // progress until 25 s.
    lastWritten_ = clock_();
    if (terminal_ && !text_.empty()) draw();
    std::fflush(out_);
}

void ProgressLine::clear() {
    if (terminal_ && shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
    }
    shown_ = false;
    // Without text, a later print() does not bring the old progress line back.
    text_.clear();
}

void ProgressLine::draw() {
    if (terminal_) {
        const size_t columns = terminalColumns(out_);
        // The erase code after the text removes what a longer earlier line left to its right.
        std::fprintf(out_, "\r%s\033[K", text_.size() > columns ? text_.substr(0, columns).c_str() : text_.c_str());
        shown_ = true;
    } else {
        std::fprintf(out_, "%s\n", text_.c_str());
    }
    std::fflush(out_);
    lastWritten_ = clock_();
}

std::string counted(long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string formatDuration(double seconds) {
    // Rounded before it is split into units, so 59.6 becomes 60 and reads "1 min 00 s", never "60
    // s". Negative input counts as 0.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total < 60)
        std::snprintf(text, sizeof text, "%ld s", total);
    else if (total < 3600)
        std::snprintf(text, sizeof text, "%ld min %02ld s", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %02ld min", total / 3600, total / 60 % 60);
    return text;
}

double timeLeft(double elapsed, double done, double total) {
    // Returns -1 when no estimate is possible. The negated comparisons also catch NaN, and the
    // small margin lets a sum of fractions end slightly above the total.
    if (!(done > 0) || !(total > done - 1e-9)) return -1;
    // Assumes a steady pace: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s.
    return elapsed * (total - done) / done;
}

}  // namespace pano_tools
