#include "stitcher/stitch_config.h"

#include <algorithm>
#include <cstdint>

namespace Retail {

// The sensor flags, the four binding-given sizes and the derived fields belong to the caller and to
// verify; they start at false and 0 so that an unset field reads as "absent", never as garbage.
StitchConfig::StitchConfig()
    : useFreeMode(true),
      autoAdjustPov(true),
      recordMode(false),
      loggerName("Stitcher"),
      logFileName("Stitcher.log.txt"),
      logToConsole(false),
      logLevel(2),
      hasGyroscope(false),
      hasGravity(false),
      maxPitch(45),
      maxRoll(45),
      calibrateDistance(true),
      maxDistanceStep(0.02),
      calibrateYaw(false),
      maxYawStep(1.0),
      panoWidth(0),
      panoHeight(0),
      previewWidth(0),
      previewHeight(0),
      useNV12(false),
      width(240),
      height(320),
      gridSize(10),
      orbFeatureNum(200),
      minFeatureNum(50),
      orbScaleFactor(1.2f),
      orbLevelNum(2),
      orbIniThFAST(20),
      orbMinThFAST(7),
      maxStrictDistance(30),
      maxLooseDistance(50),
      ransacThreshold(3.0),
      searchRadius(10.0),
      ransacIterations(20),
      minMatchNum(10),
      minIoU(0.8),
      searchRadiusFree(30.0),
      minIoUFree(0.5),
      halfWidth(0),
      halfHeight(0),
      minEcc(0.8),
      minLoopIoU(0.8),
      eccIterations(50),
      eccEpsilon(0.001),
      lostTimeout(3000),
      shootDistance(10),
      gridStep(0),
      maxImageNum(100),
      maxYawDeviation(3.0),
      maxPitchDeviation(10.0),
      maxRollDeviation(3.0),
      maxDistanceDeviation(0.1),
      antiShakeTime(500),
      antiShakeIoU(0.95),
      jpegQuality(75) {}

StitchError StitchConfig::verify() {
    if (!hasGyroscope && !hasGravity) return StitchError::NoSensor;
    // A panorama may be smaller than the tracking image in one direction, not in both; a canvas
    // without pixels cannot be drawn at all.
    if (panoWidth <= 0 || panoHeight <= 0 || (panoWidth < width && panoHeight < height))
        return StitchError::InvalidPanoramaSize;
    // The tracking image needs at least 3 pixels a side so that its half-size image, its camera
    // focal lengths and the shooting grid step are all positive.
    if (width < 3 || height < 3 || (previewWidth < width && previewHeight < height))
        return StitchError::InvalidPreviewSize;
    // The preview is turned to portrait and scaled into the tracking image in one warp, so the two
    // must share an aspect ratio. Products in 64 bits: preview sizes come from the application.
    // With a positive tracking size this also refuses a preview with a side of 0 or below: the other
    // side would have to be 0 or below too, which the rule above has refused.
    if (int64_t{previewHeight} * width != int64_t{previewWidth} * height) return StitchError::InvalidPreviewAspectRatio;
    // Sizes the engine could not serve: buffers beyond kMaxPixels would overcommit a phone's memory,
    // and NV21 has no odd sides (the colour conversion of a shot refuses them, although 963 x 1284
    // passes the aspect rule).
    if (int64_t{panoWidth} * panoHeight > kMaxPixels) return StitchError::InvalidPanoramaSize;
    if (previewWidth % 2 != 0 || previewHeight % 2 != 0 || int64_t{previewWidth} * previewHeight > kMaxPixels)
        return StitchError::InvalidPreviewSize;
    halfWidth = width / 2;
    halfHeight = height / 2;
    gridStep = std::min(width, height) / 3;
    return StitchError::Ok;
}

}  // namespace Retail
