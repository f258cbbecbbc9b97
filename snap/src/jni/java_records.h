// The Java input and output objects of a snap call, and their conversion from and into the
// records. Every field and method ID is looked up before the facade runs, so a call whose objects do
// not fit is refused without any state change and without an exception left pending.
#pragma once

#include <jni.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "snap/records.h"

namespace SNP::jni {

inline constexpr const char* kTag = "PanoSnapLib";

struct InputFields {
    jfieldID bufferWidth, bufferHeight, orientation, imgbuffer, bufferFormat, isUnitImage, curIndexFrame, curIndexUUID,
        curTime, logPath;
};

struct OutputFields {
    jfieldID isUnitImage, lastUnitImageFeaturesNum;
    jfieldID currentPanormaImageWidth, currentPanormaImageHeight, currentPanoramaImageBufferMaxSize,
        currentPanoramaImageBufferCurrentSize, currentPanoramaImage;
    jfieldID currentOutputImageWidth, currentOutputImageHeight, currentOutputImageBufferMaxSize,
        currentOuputImageBufferCurrentSize;
    jfieldID isValidHintLines, currentHintLinesWidth, currentHintLinesHeight, currentHintP1x, currentHintP1y,
        currentHintP2x, currentHintP2y, currentHintP3x, currentHintP3y, currentHintP4x, currentHintP4y,
        currentHintOverlap, currentHintStatus;
    jfieldID currentImageFrameIndex, currentHomography, currentPixelCorrespondanceLen, currentPixelCorrespondance,
        currentBestPovFrameIndex, currentBestPovIndex, stitchingInfo, currentLogInfo;
    jmethodID initPanoramaImageBuffer, initPixelCorrespondance;
};

// False (logged, nothing pending) when the object is null or its class lacks a field or method.
bool resolveInput(JNIEnv* env, jobject input, InputFields& fields);
// As resolveInput; also false when currentHomography is null or shorter than 9.
bool resolveOutput(JNIEnv* env, jobject output, OutputFields& fields);

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using ImageBuffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Fills `record` from the input object; the record's imgbuffer points into `buffer`, a malloc'd copy
// of the whole Java array. Null strings read as "". False when imgbuffer is null or shorter than the
// NV21 picture its sizes make the facade read.
bool ConvertInputDataFromJavaToJni(JNIEnv* env, jobject input, const InputFields& fields, _INPUTDATA& record,
                                   ImageBuffer& buffer);

// Writes the record into the output object. The two callbacks allocate the Java arrays; when one
// throws, or leaves an array shorter than needed, the copy stops there (the Java exception stays
// pending for the caller to see).
void ConvertOutputDataFromJniToJava(JNIEnv* env, jobject output, const OutputFields& fields, const _OUTPUTDATA& record);

}  // namespace SNP::jni
