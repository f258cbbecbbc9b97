// The two records of one snap call: what the JNI layer reads from the Java input object, and what
// the stitch facade hands back for the Java output object. Field names are the application's own,
// misspellings included.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace SNP {

// One per call. Owns nothing: imgbuffer belongs to whoever filled the record.
struct _INPUTDATA {
    int32_t bufferWidth = 0;  // the picture's width as the operator sees it upright (see orientation)
    int32_t bufferHeight = 0;
    uint8_t* imgbuffer = nullptr;  // NV21: Y plane, then interleaved V/U at half resolution
    int32_t bufferFormat = 0;      // 2 and 3 mean NV21; anything else is refused
    int32_t orientation = 0;       // 0 or 90
    int32_t isUnitImage = 0;       // the action code (ACTION in result_sign.h)
    int32_t curIndexFrame = 0;     // caller's index of this frame
    std::string curIndexUUID;      // caller's identifier of this frame
    std::string curTime;           // first token of every log line of this call
    std::string logPath;           // log file to append to; empty: no log
};

// The facade's answer. The two pointers are never owned by a record the JNI layer makes: they point
// into the facade's own buffers and stay valid until the next call into the facade.
struct _OUTPUTDATA {
    int32_t isUnitImage = 0;  // the action code, echoed
    int32_t lastUnitImageFeaturesNum = 0;
    cv::Mat panoramaImage;  // 8-bit BGR, never passed to Java
    cv::Mat outputImage;    // the image of the last tracking call, never passed to Java
    std::string currentLogInfo;
    int32_t currentPanormaImageWidth = 0;
    int32_t currentPanormaImageHeight = 0;
    int32_t currentPanoramaImageBufferMaxSize = 0;
    int32_t currentPanoramaImageBufferCurrentSize = 0;  // width * height * 3 bytes of packed RGB
    uint8_t* currentPanoramaImage = nullptr;
    int32_t currentOutputImageWidth = 0;
    int32_t currentOutputImageHeight = 0;
    int32_t currentOutputImageBufferMaxSize = 0;
    int32_t currentOuputImageBufferCurrentSize = 0;
    uint8_t* currentOutputImage = nullptr;
    int32_t isValidHintLines = 0;
    int32_t currentHintLinesWidth = 0;  // coordinate frame of the hint corners (at most 180 columns)
    int32_t currentHintLinesHeight = 0;
    int32_t currentHintP1x = 0, currentHintP1y = 0;  // top-left, top-right, bottom-right, bottom-left
    int32_t currentHintP2x = 0, currentHintP2y = 0;  // corners of the last snap in the live view
    int32_t currentHintP3x = 0, currentHintP3y = 0;
    int32_t currentHintP4x = 0, currentHintP4y = 0;
    int32_t currentHintOverlap = 0;  // percent
    int32_t currentHintStatus = 0;   // 0: a snap is acceptable, 1: not
    int32_t currentBestPovIndex = 0;
    int32_t currentImageFrameIndex = 0;  // caller's index of the picture a snap added (any value), else -1
    // 3 x 3 float: the new snap's working pixels -> the previous snap's. Given only by a snap that
    // added a picture, empty otherwise: it, not the caller's index, marks such a snap.
    cv::Mat currentHomography;
    int32_t* currentPixelCorrespondance = nullptr;  // 4 integers per inlier match
    int32_t currentPixelCorrespondanceLen = 0;
    std::string stitchingInfo;  // filled by action 4 only
    int32_t currentBestPovFrameIndex = 0;
};

}  // namespace SNP
