// The snap stitcher's own random generator, for the tracker's draw between strict and loose
// tracking and the edge fitting of the rectification. A library-private engine instead of
// srand/rand: seeding it never disturbs the application's rand(), and tests can fix the sequence.
#pragma once

#include <cstdint>

namespace SNP::random {

// Seeds from the clock (each tracker does this when it is made).
void seedFromTime();
// Fixes the sequence (tests).
void seed(uint32_t value);
// A uniform integer in [0, bound); bound > 0.
int uniform(int bound);

}  // namespace SNP::random
