// The snap log: lines appended to the file the caller names for each call.
//
// The facade opens the log at the start of a call with the call's path and time text and closes it
// at the end; the facade, the tracker and the panorama write lines in between. A line is
// "<time text> SDK_LOG <message>\n". It is assembled in memory and written whole by logNewLine(),
// so a failure while a line is being formatted never leaves half a line in the file. With an empty
// path, a path holding a NUL, or a path that cannot be opened, nothing is written.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace SNP {

class LogInfo {
public:
    static LogInfo& getInstance();

    // Stores both; opens `path` for binary append when it is not empty (closing any file left open).
    void initConfig(const std::string& path, const std::string& time);
    // Closes the file; later writes are dropped until the next initConfig.
    void closeConfig();
    // The caller's time text of the current call.
    std::string getTime() const { return m_time; }

    // Appends the value to the pending line with the stream's default formatting (bool as 1 or 0,
    // floats with 6 significant digits, enumerations as their integer value).
    template <typename T>
    LogInfo& operator<<(const T& value) {
        if (m_is_open) m_line << value;
        return *this;
    }
    // Writes the pending line and an end of line to the file, and flushes.
    void logNewLine();

private:
    LogInfo() = default;

    std::string m_path;
    std::ofstream m_file;
    bool m_is_open = false;
    std::string m_time;
    std::ostringstream m_line;
};

// Writes one whole line: the time text, " SDK_LOG ", then every piece.
template <typename... Pieces>
void logLine(const Pieces&... pieces) {
    LogInfo& log = LogInfo::getInstance();
    log << log.getTime() << " SDK_LOG ";
    (log << ... << pieces);
    log.logNewLine();
}

}  // namespace SNP
