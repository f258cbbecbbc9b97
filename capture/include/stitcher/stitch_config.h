#pragma once

#include <cstdint>
#include <string>

#include "stitcher/stitch_error.h"

namespace Retail {

// Every tunable of the guided capture engine. The engine owns one copy; every object it creates
// reads that copy through a pointer, so a value changed while a task starts is seen by all of them.
// Pixel quantities of tracking are in coordinates of the width x height tracking image; angles in
// degrees are converted where they are compared.
struct StitchConfig {
    StitchConfig();

    // The largest panorama and preview verify accepts, in pixels.
    static constexpr int64_t kMaxPixels = 64'000'000;

    // Checks the record and, on success only, fills the derived fields (halfWidth, halfHeight,
    // gridStep). The first failing rule decides the result.
    StitchError verify();

    bool useFreeMode;
    bool autoAdjustPov;
    bool recordMode;
    std::string loggerName;
    std::string logFileName;
    bool logToConsole;
    int logLevel;
    // Set by the binding from the device's sensors.
    bool hasGyroscope;
    bool hasGravity;
    int maxPitch;
    int maxRoll;
    bool calibrateDistance;
    double maxDistanceStep;
    bool calibrateYaw;
    double maxYawStep;
    // Set by the binding: the panorama bitmap and the camera preview (previewWidth is the short
    // side, the number of rows of the landscape luma plane).
    int panoWidth;
    int panoHeight;
    int previewWidth;
    int previewHeight;
    bool useNV12;
    int width;
    int height;
    int gridSize;
    int orbFeatureNum;
    int minFeatureNum;
    float orbScaleFactor;
    int orbLevelNum;
    int orbIniThFAST;
    int orbMinThFAST;
    int maxStrictDistance;
    int maxLooseDistance;
    double ransacThreshold;
    double searchRadius;
    int ransacIterations;
    int minMatchNum;
    double minIoU;
    double searchRadiusFree;
    double minIoUFree;
    int halfWidth;
    int halfHeight;
    double minEcc;
    double minLoopIoU;
    int eccIterations;
    double eccEpsilon;
    int lostTimeout;
    int shootDistance;
    int gridStep;
    int maxImageNum;
    double maxYawDeviation;
    double maxPitchDeviation;
    double maxRollDeviation;
    double maxDistanceDeviation;
    int antiShakeTime;
    double antiShakeIoU;
    int jpegQuality;
    std::string extraString1;
    std::string extraString2;
    std::string extraString3;
};

}  // namespace Retail
