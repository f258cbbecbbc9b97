/*
 * Routes the Android log, and in quiet mode standard error too, into one file for as long as an
 * EngineLog lives. The constructor empties the file before androidLog_ opens it, then points
 * descriptor 2 at the same file, keeping the old target in savedStderr_ and a stream to it in
 * console_. The destructor puts standard error back, and lines() counts what has reached the file
 * so far.
 */
#include "pano_tools/engine_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pano_tools {
namespace {

// Empties the file and returns its path, before the Android log appends to it.
const std::string& fresh(const std::string& path) {
    std::ofstream file(path, std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace

EngineLog::EngineLog(const std::string& path, bool verbose) : path_(path), androidLog_(fresh(path), verbose) {
    if (verbose) return;
    std::fflush(stderr);
    // O_APPEND because the Android log writes to the same file: each write lands at the current
    // end instead of over the other's lines.
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    savedStderr_ = dup(STDERR_FILENO);
    // A second duplicate, since fclose(console_) closes the descriptor it owns while savedStderr_
    // is still needed to restore standard error.
    const int consoleFd = savedStderr_ >= 0 ? dup(savedStderr_) : -1;
    console_ = consoleFd >= 0 ? fdopen(consoleFd, "w") : nullptr;
    if (file < 0 || console_ == nullptr || dup2(file, STDERR_FILENO) < 0) {
        // The destructor does not run when a constructor throws, so what was opened so far is
        // closed here.
        if (file >= 0) close(file);
        if (console_ != nullptr) std::fclose(console_);
        if (savedStderr_ >= 0) close(savedStderr_);
        throw std::runtime_error("cannot send standard error to " + path);
    }
    close(file);
}

EngineLog::~EngineLog() {
    if (savedStderr_ < 0) return;
    // Text still buffered in stderr belongs to the file, so it must leave before the descriptor
    // changes back.
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    std::fclose(console_);
}

long EngineLog::lines() const {
    std::fflush(stderr);
    std::ifstream file(path_, std::ios::binary);
    return long(std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

}  // namespace pano_tools
