/*
 * Copies one Java frame into a native record, and turns a native result record into a new Java
 * object with its box array. Fields are reached through the IDs cached in javaClasses(), so
 * loadJavaClasses has to succeed before a frame is read or a result is built. The exported sensor
 * and unit helpers differ: they look up float fields by name on the object they receive, log the
 * values and hand the same object back. Functions that create Java objects delete local references
 * as they go and return null on failure.
 */
#include "jni/java_records.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame_bytes.h"
#include "jni/java_classes.h"
#include "jni/java_strings.h"
#include "pano/exception_guard.h"
#include "stream_log.h"
#include "stream_pano_jni.h"

namespace streampano::jni {
namespace {

// Why a frame of this shape cannot be taken, or null.
const char* refusal(int32_t format, int32_t width, int32_t height, jsize length) {
    using stitchsdk::kMaxFrameSide;
    // The sides are bounded before the byte count is worked out, so frameBufferBytes is only asked
    // about positive sides up to kMaxFrameSide.
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide) return "invalid size";
    // Both formats store one chroma pair for each 2 x 2 block of pixels, so an odd side would
    // leave a block incomplete.
    if ((format == 0 || format == 1) && (width % 2 != 0 || height % 2 != 0)) return "odd size for NV21 or NV12";
    if (static_cast<size_t>(length) < stitchsdk::frameBufferBytes(format, width, height)) {
        return "frameBuffer shorter than its format and size need";
    }
    return nullptr;
}

// Expects four consecutive floats per box, in the order x, y, width, height; box 2, for example,
// is read from boxes[8] to boxes[11]. Null means that the VM could not create the array or an
// element, and its exception is then pending.
jobject newUnitArray(JNIEnv* env, const float* boxes, int32_t count) {
    const JavaClasses& c = javaClasses();
    jobjectArray units = env->NewObjectArray(count, c.unit.cls, nullptr);
    if (units == nullptr) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        jobject unit = env->NewObject(c.unit.cls, c.unit.constructor);
        if (unit == nullptr) return nullptr;
        const float* box = boxes + 4 * i;
        env->SetFloatField(unit, c.unit.x, box[0]);
        env->SetFloatField(unit, c.unit.y, box[1]);
        env->SetFloatField(unit, c.unit.width, box[2]);
        env->SetFloatField(unit, c.unit.height, box[3]);
        env->SetObjectArrayElement(units, i, unit);
        // The array now keeps the element alive. Dropping the local reference in each pass stops a
        // long box list from filling the VM's local reference table.
        env->DeleteLocalRef(unit);
    }
    return units;
}

// Logs and returns the object when it has float fields of these names, else null.
jobject logFloatFields(JNIEnv* env, jobject object, const char* const (&names)[4], int count, const char* what) {
    jclass cls = object != nullptr ? env->GetObjectClass(object) : nullptr;
    jfieldID ids[4] = {};
    bool found = cls != nullptr;
    for (int i = 0; i < count && found; ++i) {
        ids[i] = env->GetFieldID(cls, names[i], "F");
        if (ids[i] == nullptr) {
            // A failed GetFieldID leaves NoSuchFieldError pending. It must be cleared before
            // further JNI calls, and so that Java sees a null result instead of an exception.
            env->ExceptionClear();
            found = false;
        }
    }
    // The IDs stay usable after this, because the object itself keeps its class loaded.
    if (cls != nullptr) env->DeleteLocalRef(cls);
    if (!found) {
        LOGE("Can't find %s fields", what);
        return nullptr;
    }
    float v[4] = {};
    for (int i = 0; i < count; ++i) v[i] = env->GetFloatField(object, ids[i]);
    // The count selects the wording as well as the number of fields read: 3 is a sensor vector,
    // and otherwise all four values are printed as a box.
    if (count == 3) {
        LOGI("%s data: x=%f, y=%f, z=%f", what, v[0], v[1], v[2]);
    } else {
        LOGI("%s data: x=%f, y=%f, width=%f, height=%f", what, v[0], v[1], v[2], v[3]);
    }
    return object;
}

}  // namespace

// All checks and the allocation come before the first write to the record, so on each false return
// the caller still has the record as it was. The bytes are copied, so the record does not depend
// on the Java array after the call.
bool readFrameInput(JNIEnv* env, jobject input, FrameDataInput& record) {
    if (input == nullptr) {
        LOGE("Error: processFrame: the FrameDataInput is null");
        return false;
    }
    const JavaClasses& c = javaClasses();
    const int32_t format = env->GetIntField(input, c.input.bufferFormat);
    const int32_t width = env->GetIntField(input, c.input.frameWidth);
    const int32_t height = env->GetIntField(input, c.input.frameHeight);
    auto buffer = static_cast<jbyteArray>(env->GetObjectField(input, c.input.frameBuffer));
    if (buffer == nullptr) {
        LOGE("Error: processFrame: frameBuffer is null");
        return false;
    }
    const jsize length = env->GetArrayLength(buffer);
    if (const char* why = refusal(format, width, height, length)) {
        LOGE("Error: processFrame: frame refused (%s): format %d, %d x %d, %d bytes", why, format, width, height,
             length);
        env->DeleteLocalRef(buffer);
        return false;
    }
    // malloc(0) may return null even when memory is available. Asking for at least one byte makes
    // null mean a failed allocation and nothing else.
    auto* bytes = static_cast<uint8_t*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1));
    if (bytes == nullptr) {
        LOGE("Failed to allocate frame buffer");
        env->DeleteLocalRef(buffer);
        return false;
    }
    env->GetByteArrayRegion(buffer, 0, length, reinterpret_cast<jbyte*>(bytes));
    env->DeleteLocalRef(buffer);
    // Ownership of the malloc'd block passes to the record here; no later step in this function
    // can fail and leave it without an owner.
    record.frameBuffer = bytes;
    record.bufferFormat = format;
    record.frameWidth = width;
    record.frameHeight = height;
    record.orientation = env->GetIntField(input, c.input.orientation);
    record.frameTimestamp = env->GetLongField(input, c.input.frameTimestamp);
    return true;
}

}  // namespace streampano::jni

extern "C" {

jobject getAccelerometerData(JNIEnv* env, jobject accelerometer) {
    // The fourth entry only fills the array to the size logFloatFields takes; with a count of 3 it
    // is not looked up.
    static const char* const names[4] = {"x", "y", "z", ""};
    return streampano::jni::logFloatFields(env, accelerometer, names, 3, "Accelerometer");
}

jobject getGyroscopeData(JNIEnv* env, jobject gyroscope) {
    static const char* const names[4] = {"x", "y", "z", ""};
    return streampano::jni::logFloatFields(env, gyroscope, names, 3, "Gyroscope");
}

jobject getUnitData(JNIEnv* env, jobject unit) {
    static const char* const names[4] = {"x", "y", "width", "height"};
    return streampano::jni::logFloatFields(env, unit, names, 4, "Unit");
}

// The caller owns the result and must release it with free, since strdup allocates it. Null stands
// for a null string, a failed copy or an exception caught by the guard; only the last two reach
// the log line below.
const char* jstringToConstChars(JNIEnv* env, jstring string) {
    if (string == nullptr) return nullptr;
    char* copy = pano::guardNative(STREAM_PANO_TAG, "jstringToConstChars", static_cast<char*>(nullptr), [&] {
        std::string text;
        streampano::jni::readJavaString(env, string, text);
        return strdup(text.c_str());
    });
    if (copy == nullptr) LOGE("Can't convert Java string to C++ string");
    return copy;
}

// Builds the Java object step by step and gives up with null at the first creation that fails, so
// Java does not receive a partly filled result. The record is only read, and the caller keeps it.
jobject frameDataOutputToFrameDataOutput(JNIEnv* env, const FrameDataOutput* output) {
    using namespace streampano::jni;
    return pano::guardNative(STREAM_PANO_TAG, "frameDataOutputToFrameDataOutput", jobject{nullptr}, [&]() -> jobject {
        if (output == nullptr) return nullptr;
        const JavaClasses& c = javaClasses();
        jobject object = env->NewObject(c.output.cls, c.output.constructor);
        if (object == nullptr) {
            LOGE("Failed to create FrameDataOutput instance");
            return nullptr;
        }
        env->SetBooleanField(object, c.output.isKeyframe, output->isKeyframe ? JNI_TRUE : JNI_FALSE);
        env->SetIntField(object, c.output.quality, output->quality);
        env->SetIntField(object, c.output.moveDirection, output->moveDirection);
        for (const auto& [field, path] : {std::pair{c.output.localPath, output->localPath},
                                          std::pair{c.output.compressedPath, output->compressedPath}}) {
            jstring text = newJavaString(env, path, sizeof(output->localPath));
            // A null string comes with a pending Java exception, so the function leaves at once
            // instead of making more JNI calls.
            if (text == nullptr) return nullptr;
            env->SetObjectField(object, field, text);
            env->DeleteLocalRef(text);
        }
        // Without boxes the field keeps the value the Java constructor gave it; no empty array is
        // stored.
        if (output->numBoxes > 0 && output->boxData != nullptr) {
            jobject units = newUnitArray(env, output->boxData, output->numBoxes);
            if (units == nullptr) return nullptr;
            env->SetObjectField(object, c.output.boxData, units);
            env->DeleteLocalRef(units);
        }
        return object;
    });
}

}  // extern "C"
