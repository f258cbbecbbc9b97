#pragma once

#include <string>

namespace Retail {

// Outcome of every engine call: 0 is success, the 100s describe the current preview frame and guide
// the operator, the 200s concern the image store, the 300s are setup and resource failures.
enum class StitchError : int {
    Ok = 0,
    InvalidOrientation = 100,
    TooFewFeatures = 101,
    TooFewMatches = 102,
    OffTheLine = 103,
    TooFar = 104,
    TooClose = 105,
    DoNotMove = 106,
    TurnRight = 107,
    TurnLeft = 108,
    TurnTop = 109,
    TurnBottom = 110,
    TurnClockwise = 111,
    TurnCounterClockwise = 112,
    ExceedMaxImageNumber = 200,
    LowStitchingQuality = 201,
    ReturnToLastLocation = 202,
    CannotDeleteFirstImage = 203,
    InvalidTaskDirectory = 300,
    FailedToSaveImage = 301,
    InvalidPanoramaSize = 302,
    InvalidPreviewSize = 303,
    InvalidPreviewAspectRatio = 304,
    InvalidModel = 305,
    InvalidConfiguration = 306,
    OutOfMemory = 307,
    UninitializedModel = 308,
    FailedToInfer = 309,
    SdkNotInitialized = 310,
    FailedToInitializeLogger = 311,
    NoGyroscope = 312,
    NoSensor = 313,
};

// The operator-facing message of a code, in Chinese or English (UTF-8). Codes without a message
// give "Unknown Error (<code>)" or "未知错误（<code>）".
std::string stitchErrorMessage(StitchError code, bool chinese);

}  // namespace Retail
