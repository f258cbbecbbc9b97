// Turns the two networks' findings into the shot's quality value.
//
// The result vector: [status, n, n x (score, l, t, r, b), m, m x (angle, x1, y1, x2, y2)].
#pragma once

#include <vector>

class Evaluator {
public:
    enum Quality { kGood = 0, kLowCoverage = 1, kTilted = 2, kFailed = -1 };

    // Writes into result[0]: 2 (tilted) when the segments' largest |angle| or their spread exceeds
    // angleThreshold; else 1 (low coverage) when the box enclosing every detection covers less of the
    // photo than areaThreshold; else 0. Throws pano::InvariantError when the counts do not fit the
    // vector's size.
    static void evaluate(std::vector<float>& result, float angleThreshold, float areaThreshold);
};
