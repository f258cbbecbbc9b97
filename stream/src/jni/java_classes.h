// The classes, constructors and field IDs of StreamPano's nested classes, looked up once by JNI_OnLoad
// (a native thread attached later could not find application classes by name).
#pragma once

#include <jni.h>

namespace streampano::jni {

struct JavaClasses {
    struct {
        jclass cls;  // held so that the field IDs stay valid
        jfieldID frameBuffer, bufferFormat, frameWidth, frameHeight, orientation, frameTimestamp, accelerometer,
            gyroscope, imuTimestamp;
    } input;
    struct {
        jclass cls;
        jmethodID constructor;
        jfieldID isKeyframe, quality, moveDirection, localPath, compressedPath, boxData;
    } output;
    struct {
        jclass cls;
        jmethodID constructor;
        jfieldID x, y, width, height;
    } unit;
    struct {
        jclass cls;
        jfieldID numImages, homography, panoPath, panoWidth, panoHeight, score, featureWidth, featureHeight, boxData;
    } stitchOutput;
};

// Looks everything up and keeps global references to the classes. False (logged, no exception pending)
// when a class or member is missing.
bool loadJavaClasses(JNIEnv* env);
// What loadJavaClasses found; valid once it succeeded.
const JavaClasses& javaClasses();

}  // namespace streampano::jni
