#include "core/log_info.h"

namespace SNP {

LogInfo& LogInfo::getInstance() {
    // Never destroyed: a call may still be running on an application thread while the process ends.
    static LogInfo* const instance = new LogInfo();
    return *instance;
}

void LogInfo::initConfig(const std::string& path, const std::string& time) {
    closeConfig();
    m_path = path;
    m_time = time;
    m_line.str({});
    m_line.clear();
    // A path holding a NUL names no file: the system would open the part before the NUL instead.
    if (path.empty() || path.find('\0') != std::string::npos) return;
    m_file.open(path, std::ios::binary | std::ios::app);
    m_is_open = m_file.is_open();
}

void LogInfo::closeConfig() {
    if (m_file.is_open()) m_file.close();
    m_file.clear();
    m_is_open = false;
}

void LogInfo::logNewLine() {
    if (!m_is_open) return;
    m_line << '\n';
    const std::string line = m_line.str();
    m_line.str({});
    m_file.write(line.data(), static_cast<std::streamsize>(line.size()));
    m_file.flush();
}

}  // namespace SNP
