/*
 * Keeps one process-wide engine that the seeding functions reset and uniform() advances.
 */
#include "core/random.h"

#include <chrono>
#include <random>

#include "pano/invariant.h"

namespace SNP::random {
namespace {

std::minstd_rand& engine() {
    static std::minstd_rand instance;
    return instance;
}

}  // namespace

void seedFromTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits of the nanosecond count, the part that changes fastest.
    engine().seed(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void seed(uint32_t value) {
    engine().seed(value);
}

int uniform(int bound) {
    PANO_ASSERT(bound > 0);
    // Both ends of the distribution are inclusive: bound 6 draws 0 to 5.
    return std::uniform_int_distribution<int>(0, bound - 1)(engine());
}

}  // namespace SNP::random
