/*
 * Looks up the Java classes the binding exchanges data through, with their field and constructor
 * ids, and keeps them in one process-wide table. loadJavaClasses fills the table and javaClasses
 * hands it out read-only, so loading must have returned true before the ids are used. Each class
 * passes through globalClass, whose Lookup stops asking Java at the first missing member.
 */
#include "jni/java_classes.h"

#include "stream_log.h"

namespace streampano::jni {
namespace {

JavaClasses g_classes;

constexpr const char* kStitchOutputClass = "com/kestova/cvml/StreamPano$StitchOutput";
constexpr const char* kInputClass = "com/kestova/cvml/StreamPano$FrameDataInput";
constexpr const char* kOutputClass = "com/kestova/cvml/StreamPano$FrameDataOutput";
constexpr const char* kUnitClass = "com/kestova/cvml/StreamPano$Unit";
// A field signature, hence the [L prefix and the closing semicolon that the plain class names
// above do not have.
constexpr const char* kUnitArray = "[Lcom/kestova/cvml/StreamPano$Unit;";

// A local class reference, or null with the exception cleared.
jclass findClass(JNIEnv* env, const char* name) {
    jclass cls = env->FindClass(name);
    // The exception from a failed FindClass would otherwise still be pending at the next JNI call.
    if (cls == nullptr) env->ExceptionClear();
    return cls;
}

// Looks up each member into its slot; false (exception cleared) when one is missing.
struct Lookup {
    JNIEnv* env;
    jclass cls;
    bool ok = true;

    void field(jfieldID& slot, const char* name, const char* signature) {
        // Once one lookup has failed, the remaining slots are set to null without asking Java. If
        // the third of nine fields is missing, slots three to nine end up null after three
        // lookups.
        slot = ok ? env->GetFieldID(cls, name, signature) : nullptr;
        if (ok && slot == nullptr) {
            env->ExceptionClear();
            ok = false;
        }
    }
    void constructor(jmethodID& slot) {
        slot = ok ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
        if (ok && slot == nullptr) {
            env->ExceptionClear();
            ok = false;
        }
    }
};

// A global reference to the class, with its members looked up by `members`; null when anything is missing.
template <typename Members>
jclass globalClass(JNIEnv* env, const char* name, Members members) {
    jclass local = findClass(env, name);
    if (local == nullptr) return nullptr;
    Lookup lookup{env, local};
    // The ids go straight into the table, so after a failure some may be set while cls is null;
    // cls is what tells whether the entry is usable.
    members(lookup);
    // The local reference ends when the native returns to Java. The global one lasts, and by
    // keeping the class loaded it keeps the looked-up ids valid.
    jclass global = lookup.ok ? static_cast<jclass>(env->NewGlobalRef(local)) : nullptr;
    env->DeleteLocalRef(local);
    return global;
}

}  // namespace

bool loadJavaClasses(JNIEnv* env) {
    JavaClasses& c = g_classes;
    c.stitchOutput.cls = globalClass(env, kStitchOutputClass, [&](Lookup& l) {
        // Each name and signature must match the Java class exactly: renaming or stripping one
        // field there makes the whole load return false.
        l.field(c.stitchOutput.numImages, "numImages", "I");
        l.field(c.stitchOutput.homography, "homography", "[F");
        l.field(c.stitchOutput.panoPath, "panoPath", "Ljava/lang/String;");
        l.field(c.stitchOutput.panoWidth, "panoWidth", "I");
        l.field(c.stitchOutput.panoHeight, "panoHeight", "I");
        l.field(c.stitchOutput.score, "score", "F");
        l.field(c.stitchOutput.featureWidth, "featureWidth", "I");
        l.field(c.stitchOutput.featureHeight, "featureHeight", "I");
        l.field(c.stitchOutput.boxData, "boxData", kUnitArray);
    });
    if (c.stitchOutput.cls == nullptr) {
        LOGE("JNI_OnLoad, Unable to find class: %s", kStitchOutputClass);
        return false;
    }
    c.input.cls = globalClass(env, kInputClass, [&](Lookup& l) {
        l.field(c.input.frameBuffer, "frameBuffer", "[B");
        l.field(c.input.bufferFormat, "bufferFormat", "I");
        l.field(c.input.frameWidth, "frameWidth", "I");
        l.field(c.input.frameHeight, "frameHeight", "I");
        l.field(c.input.orientation, "orientation", "I");
        l.field(c.input.frameTimestamp, "frameTimestamp", "J");
        l.field(c.input.accelerometer, "accelerometer", "Lcom/kestova/cvml/StreamPano$Accelerometer;");
        l.field(c.input.gyroscope, "gyroscope", "Lcom/kestova/cvml/StreamPano$Gyroscope;");
        l.field(c.input.imuTimestamp, "imuTimestamp", "J");
    });
    if (c.input.cls == nullptr) {
        LOGE("Can't find %s class", kInputClass);
        return false;
    }
    c.output.cls = globalClass(env, kOutputClass, [&](Lookup& l) {
        // The class needs a constructor without arguments. StitchOutput does not, because it is
        // allocated without running one.
        l.constructor(c.output.constructor);
        l.field(c.output.isKeyframe, "isKeyframe", "Z");
        l.field(c.output.quality, "quality", "I");
        l.field(c.output.moveDirection, "moveDirection", "I");
        l.field(c.output.localPath, "localPath", "Ljava/lang/String;");
        l.field(c.output.compressedPath, "compressedPath", "Ljava/lang/String;");
        l.field(c.output.boxData, "boxData", kUnitArray);
    });
    // Looked up even when the output class failed, since one check and one message below cover
    // both.
    c.unit.cls = globalClass(env, kUnitClass, [&](Lookup& l) {
        l.constructor(c.unit.constructor);
        l.field(c.unit.x, "x", "F");
        l.field(c.unit.y, "y", "F");
        l.field(c.unit.width, "width", "F");
        l.field(c.unit.height, "height", "F");
    });
    if (c.output.cls == nullptr || c.unit.cls == nullptr) {
        LOGE("Can't find %s or %s class with its members", kOutputClass, kUnitClass);
        return false;
    }
    return true;
}

// Does not check that loading took place; before that the ids are null.
const JavaClasses& javaClasses() {
    return g_classes;
}

}  // namespace streampano::jni
