/*
 * Reports a failed condition to stderr first, then to the log if there is a logger, flushing both
 * because abort() runs no destructors.
 */
#include "stitcher/assertion.h"

#include <cstdio>
#include <cstdlib>

#include "stitcher/logger.h"

namespace Retail {

void assertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    if (auto logger = Logger::get()) {
        logger->critical("Assertion failed: {} ({}:{})", condition, file, line);
        logger->flush();
    }
    std::abort();
}

}  // namespace Retail
