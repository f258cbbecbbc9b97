/* Helpers libstreampano exports beside its JNI natives, for diagnostics: they read the Java objects of
 * com.kestova.cvml.StreamPano, and convert between Java and the interface records. Each may be called on any
 * thread attached to the VM. */
#ifndef STREAMPANO_JNI_H
#define STREAMPANO_JNI_H

#include <jni.h>

#include "frame_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The Java VM the library was loaded into (set by JNI_OnLoad and init). */
extern STREAMPANO_API JavaVM* g_VM;

/* Log the object's readings ("Accelerometer data: x=%f, y=%f, z=%f", "Gyroscope data: ...", "Unit data: x=%f,
 * y=%f, width=%f, height=%f") and return it; null (logged "Can't find Accelerometer fields", ...) when the object
 * is null or its class lacks the float fields. */
STREAMPANO_API jobject getAccelerometerData(JNIEnv* env, jobject accelerometer);
STREAMPANO_API jobject getGyroscopeData(JNIEnv* env, jobject gyroscope);
STREAMPANO_API jobject getUnitData(JNIEnv* env, jobject unit);
/* The string's characters in standard UTF-8 (a character beyond the Basic Multilingual Plane is one 4-byte
 * sequence, as file names take it; an unpaired surrogate becomes '?'), NUL-terminated, in a buffer the caller frees
 * with free(); null for a null string or when the characters cannot be had. */
STREAMPANO_API const char* jstringToConstChars(JNIEnv* env, jstring string);
/* A new StreamPano.FrameDataOutput holding the record's values; null (logged) when it cannot be made. */
STREAMPANO_API jobject frameDataOutputToFrameDataOutput(JNIEnv* env, const FrameDataOutput* output);

#ifdef __cplusplus
}
#endif

#endif
