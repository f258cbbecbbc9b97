// Java frame objects into interface records and interface records into Java objects.
#pragma once

#include <jni.h>

#include <cstdint>

#include "frame_data.h"

namespace streampano::jni {

// Fills `record` from a StreamPano.FrameDataInput: format, sides, orientation, timestamp and a malloc'd copy of
// frameBuffer (owned by the record from then on, freed by FrameInput_Free). Refuses, logged and with
// the record untouched, a null object or buffer, sides that are not positive or above stitchsdk::kMaxFrameSide, odd
// sides for NV21 and NV12, and a buffer shorter than its format and sides need (formats other than NV21, NV12 and BGR
// are left to the engine to refuse). False when refused or the copy cannot be allocated.
bool readFrameInput(JNIEnv* env, jobject input, FrameDataInput& record);

}  // namespace streampano::jni
