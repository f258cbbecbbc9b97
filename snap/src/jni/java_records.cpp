/*
 * Checks the Java objects of a call, copies the input object into a native record and writes the
 * output record back. The resolve functions come first: they fill the ID tables that both
 * conversions use without further checks, so a conversion may run only after its resolve function
 * returned true. Lookup gathers the IDs and remembers the first failure, and Local releases the
 * references made on the way. Output arrays whose size varies are allocated by the Java object
 * itself through a callback, after which the array is fetched from its field and filled. No
 * reference or ID is kept here between calls.
 */
#include "jni/java_records.h"

#include <android/log.h>

#include <new>
#include <string>

#include "facade/images_stitch.h"
#include "pano/java_text.h"

namespace SNP::jni {
namespace {

// A local reference, deleted when it goes out of scope.
template <typename T>
class Local {
public:
    // Takes over the reference, which may be null; the caller must not delete it as well.
    Local(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    // DeleteLocalRef is one of the few JNI calls allowed while an exception is pending, so an
    // early return after a throwing callback can still clean up.
    ~Local() {
        if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    }
    // A copy would delete the same reference twice.
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;
    T get() const { return ref_; }

private:
    JNIEnv* env_;
    T ref_;
};

// Looks IDs up in one class; the first missing one is logged, its NoSuchFieldError or
// NoSuchMethodError cleared, and every later lookup skipped.
class Lookup {
public:
    // GetObjectClass must not be given null, so a null object leaves class_ empty and fails in the
    // body. By then ok_ has its initial true, as members are initialised before the body runs;
    // fail's false therefore lasts.
    Lookup(JNIEnv* env, jobject object, const char* role)
        : env_(env), role_(role), class_(env, object != nullptr ? env->GetObjectClass(object) : nullptr) {
        if (object == nullptr) fail("object", "is null");
    }

    // After a failure this returns null without touching JNI, which lets callers list all their
    // fields and ask ok() once at the end.
    jfieldID field(const char* name, const char* signature) {
        if (!ok_) return nullptr;
        // Name and type must both match: a bufferWidth declared as long is not found under "I" and
        // counts as missing.
        jfieldID id = env_->GetFieldID(class_.get(), name, signature);
        if (id == nullptr) fail(name, "is missing");
        return id;
    }

    jmethodID method(const char* name, const char* signature) {
        if (!ok_) return nullptr;
        jmethodID id = env_->GetMethodID(class_.get(), name, signature);
        if (id == nullptr) fail(name, "is missing");
        return id;
    }

    bool ok() const { return ok_; }

private:
    void fail(const char* what, const char* problem) {
        // Cleared before anything else, since most JNI calls are not allowed with an exception
        // pending. For a null object there is nothing to clear.
        if (env_->ExceptionCheck()) env_->ExceptionClear();
        __android_log_print(ANDROID_LOG_ERROR, kTag, "nativeRunInterface: the %s %s %s", role_, what, problem);
        ok_ = false;
    }

    JNIEnv* env_;
    const char* role_;
    Local<jclass> class_;
    bool ok_ = true;
};

// The JNI descriptor of a field declared as String; a field declared as Object would not match it.
constexpr const char* kString = "Ljava/lang/String;";

// The string's UTF-16 code units as standard UTF-8 (a NUL and an emoji included), so that a path names
// the file Java's File names and an identifier reaches the stitching info unchanged.
std::string readString(JNIEnv* env, jobject object, jfieldID field) {
    Local<jstring> text(env, static_cast<jstring>(env->GetObjectField(object, field)));
    // A null Java string becomes an empty one, so the record does not tell the two apart.
    if (text.get() == nullptr) return {};
    return pano::javaTextUtf8(env, text.get());
}

// The array the field holds when it has at least `length` elements.
template <typename Array>
Array arrayOfAtLeast(JNIEnv* env, jobject object, jfieldID field, jsize length) {
    // The cast relies on the field having been resolved with the matching array signature. A
    // returned array is a new local reference that the caller has to release, which the callers do
    // by wrapping it in Local.
    auto array = static_cast<Array>(env->GetObjectField(object, field));
    if (array != nullptr && env->GetArrayLength(array) >= length) return array;
    // The caller sees only null and could not release a too short array, so it is released here.
    if (array != nullptr) env->DeleteLocalRef(array);
    return nullptr;
}

// Calls a (I)V allocation callback; false when it threw.
bool allocate(JNIEnv* env, jobject object, jmethodID callback, jint length) {
    env->CallVoidMethod(object, callback, length);
    // The exception is left pending, so the caller has to return without making ordinary JNI
    // calls.
    return !env->ExceptionCheck();
}

// Only logs and raises no Java exception: it serves the case where a callback returned normally
// but the array is still null or too short.
void stopped(const char* array) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "nativeRunInterface: output stopped, %s not allocated", array);
}

}  // namespace

// On false, the IDs from the first failed lookup onwards are null, so the table must not be used.
bool resolveInput(JNIEnv* env, jobject input, InputFields& f) {
    Lookup in(env, input, "input");
    f.bufferWidth = in.field("bufferWidth", "I");
    f.bufferHeight = in.field("bufferHeight", "I");
    f.orientation = in.field("orientation", "I");
    f.imgbuffer = in.field("imgbuffer", "[B");
    f.bufferFormat = in.field("bufferFormat", "I");
    f.isUnitImage = in.field("isUnitImage", "I");
    f.curIndexFrame = in.field("curIndexFrame", "I");
    f.curIndexUUID = in.field("curIndexUUID", kString);
    f.curTime = in.field("curTime", kString);
    f.logPath = in.field("logPath", kString);
    return in.ok();
}

bool resolveOutput(JNIEnv* env, jobject output, OutputFields& f) {
    Lookup out(env, output, "output");
    f.isUnitImage = out.field("isUnitImage", "I");
    f.lastUnitImageFeaturesNum = out.field("lastUnitImageFeaturesNum", "I");
    f.currentPanormaImageWidth = out.field("currentPanormaImageWidth", "I");
    f.currentPanormaImageHeight = out.field("currentPanormaImageHeight", "I");
    f.currentPanoramaImageBufferMaxSize = out.field("currentPanoramaImageBufferMaxSize", "I");
    f.currentPanoramaImageBufferCurrentSize = out.field("currentPanoramaImageBufferCurrentSize", "I");
    f.currentPanoramaImage = out.field("currentPanoramaImage", "[B");
    f.currentOutputImageWidth = out.field("currentOutputImageWidth", "I");
    f.currentOutputImageHeight = out.field("currentOutputImageHeight", "I");
    f.currentOutputImageBufferMaxSize = out.field("currentOutputImageBufferMaxSize", "I");
    f.currentOuputImageBufferCurrentSize = out.field("currentOuputImageBufferCurrentSize", "I");
    f.isValidHintLines = out.field("isValidHintLines", "I");
    f.currentHintLinesWidth = out.field("currentHintLinesWidth", "I");
    f.currentHintLinesHeight = out.field("currentHintLinesHeight", "I");
    f.currentHintP1x = out.field("currentHintP1x", "I");
    f.currentHintP1y = out.field("currentHintP1y", "I");
    f.currentHintP2x = out.field("currentHintP2x", "I");
    f.currentHintP2y = out.field("currentHintP2y", "I");
    f.currentHintP3x = out.field("currentHintP3x", "I");
    f.currentHintP3y = out.field("currentHintP3y", "I");
    f.currentHintP4x = out.field("currentHintP4x", "I");
    f.currentHintP4y = out.field("currentHintP4y", "I");
    f.currentHintOverlap = out.field("currentHintOverlap", "I");
    f.currentHintStatus = out.field("currentHintStatus", "I");
    f.currentImageFrameIndex = out.field("currentImageFrameIndex", "I");
    f.currentHomography = out.field("currentHomography", "[F");
    f.currentPixelCorrespondanceLen = out.field("currentPixelCorrespondanceLen", "I");
    f.currentPixelCorrespondance = out.field("currentPixelCorrespondance", "[I");
    f.currentBestPovFrameIndex = out.field("currentBestPovFrameIndex", "I");
    f.currentBestPovIndex = out.field("currentBestPovIndex", "I");
    f.stitchingInfo = out.field("stitchingInfo", kString);
    f.currentLogInfo = out.field("currentLogInfo", kString);
    f.initPanoramaImageBuffer = out.method("initPanoramaImageBuffer", "(I)V");
    f.initPixelCorrespondance = out.method("initPixelCorrespondance", "(I)V");
    // The homography check reads through one of these IDs, so it has to wait until all of them are
    // known to be valid.
    if (!out.ok()) return false;
    // The homography has no allocation callback: its nine floats must already exist in the output
    // object, and a call without them is refused before the facade runs.
    Local<jfloatArray> homography(env, arrayOfAtLeast<jfloatArray>(env, output, f.currentHomography, 9));
    if (homography.get() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "nativeRunInterface: currentHomography is null or shorter than 9");
        return false;
    }
    return true;
}

// Requires a table filled by a successful resolveInput. On false the numbers and strings of the
// record are already set, but imgbuffer is not, so the record must not go to the facade.
bool ConvertInputDataFromJavaToJni(JNIEnv* env, jobject input, const InputFields& f, _INPUTDATA& record,
                                   ImageBuffer& buffer) {
    record.bufferWidth = env->GetIntField(input, f.bufferWidth);
    record.bufferHeight = env->GetIntField(input, f.bufferHeight);
    record.orientation = env->GetIntField(input, f.orientation);
    record.bufferFormat = env->GetIntField(input, f.bufferFormat);
    record.isUnitImage = env->GetIntField(input, f.isUnitImage);
    record.curIndexFrame = env->GetIntField(input, f.curIndexFrame);
    record.curIndexUUID = readString(env, input, f.curIndexUUID);
    record.curTime = readString(env, input, f.curTime);
    record.logPath = readString(env, input, f.logPath);

    // The facade reads (rows + rows / 2) x columns bytes: a shorter array would be read past its end.
    const int64_t needed = nv21ViewBytes(record.bufferWidth, record.bufferHeight, record.orientation);
    Local<jbyteArray> pixels(env, static_cast<jbyteArray>(env->GetObjectField(input, f.imgbuffer)));
    if (pixels.get() == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "nativeRunInterface: imgbuffer is null");
        return false;
    }
    const jsize length = env->GetArrayLength(pixels.get());
    // For 720 x 1280 with orientation 90 the picture has 720 rows of 1280 pixels, so (720 + 360) x
    // 1280 = 1,382,400 bytes are needed. A longer array is accepted.
    if (length < needed) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "nativeRunInterface: imgbuffer holds %d bytes, %lld needed",
                            static_cast<int>(length), static_cast<long long>(needed));
        return false;
    }
    // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
    // array still asks for one byte.
    buffer.reset(static_cast<uint8_t*>(std::malloc(length > 0 ? static_cast<size_t>(length) : 1)));
    // Thrown rather than returned as false, which stands for unusable input; unwinding releases
    // the local reference to the pixels.
    if (!buffer) throw std::bad_alloc();
    env->GetByteArrayRegion(pixels.get(), 0, length, reinterpret_cast<jbyte*>(buffer.get()));
    // A borrowed pointer: the buffer must stay alive for as long as the record is in use.
    record.imgbuffer = buffer.get();
    return true;
}

// Writes in a fixed order and returns at the first array or string it cannot deliver. Fields
// written before that point keep their new values and later ones keep what the Java object held,
// so a stopped copy leaves a mix of both.
void ConvertOutputDataFromJniToJava(JNIEnv* env, jobject output, const OutputFields& f, const _OUTPUTDATA& r) {
    env->SetIntField(output, f.isUnitImage, r.isUnitImage);
    env->SetIntField(output, f.lastUnitImageFeaturesNum, r.lastUnitImageFeaturesNum);
    env->SetIntField(output, f.currentPanormaImageWidth, r.currentPanormaImageWidth);
    env->SetIntField(output, f.currentPanormaImageHeight, r.currentPanormaImageHeight);
    env->SetIntField(output, f.currentPanoramaImageBufferMaxSize, r.currentPanoramaImageBufferMaxSize);
    env->SetIntField(output, f.currentPanoramaImageBufferCurrentSize, r.currentPanoramaImageBufferCurrentSize);
    if (r.currentPanoramaImageBufferCurrentSize > 0) {
        const jsize size = r.currentPanoramaImageBufferCurrentSize;
        if (!allocate(env, output, f.initPanoramaImageBuffer, size)) return;
        // Fetched only after the callback, because the callback is what puts the new array into
        // the field; a reference taken earlier could be to the previous array.
        Local<jbyteArray> bytes(env, arrayOfAtLeast<jbyteArray>(env, output, f.currentPanoramaImage, size));
        if (bytes.get() == nullptr) return stopped("currentPanoramaImage");
        env->SetByteArrayRegion(bytes.get(), 0, size, reinterpret_cast<const jbyte*>(r.currentPanoramaImage));
    }
    env->SetIntField(output, f.currentOutputImageWidth, r.currentOutputImageWidth);
    env->SetIntField(output, f.currentOutputImageHeight, r.currentOutputImageHeight);
    env->SetIntField(output, f.currentOutputImageBufferMaxSize, r.currentOutputImageBufferMaxSize);
    env->SetIntField(output, f.currentOuputImageBufferCurrentSize, r.currentOuputImageBufferCurrentSize);
    env->SetIntField(output, f.isValidHintLines, r.isValidHintLines);
    // Without a valid hint the Java object keeps its old hint values, and the flag of 0 tells the
    // caller to ignore them.
    if (r.isValidHintLines == 1) {
        env->SetIntField(output, f.currentHintLinesWidth, r.currentHintLinesWidth);
        env->SetIntField(output, f.currentHintLinesHeight, r.currentHintLinesHeight);
        env->SetIntField(output, f.currentHintP1x, r.currentHintP1x);
        env->SetIntField(output, f.currentHintP1y, r.currentHintP1y);
        env->SetIntField(output, f.currentHintP2x, r.currentHintP2x);
        env->SetIntField(output, f.currentHintP2y, r.currentHintP2y);
        env->SetIntField(output, f.currentHintP3x, r.currentHintP3x);
        env->SetIntField(output, f.currentHintP3y, r.currentHintP3y);
        env->SetIntField(output, f.currentHintP4x, r.currentHintP4x);
        env->SetIntField(output, f.currentHintP4y, r.currentHintP4y);
        env->SetIntField(output, f.currentHintOverlap, r.currentHintOverlap);
        env->SetIntField(output, f.currentHintStatus, r.currentHintStatus);
    }
    // Written before the test below so that an output object used again does not go on showing the
    // frame index of an earlier snap.
    env->SetIntField(output, f.currentImageFrameIndex, -1);
    // The facade gives a homography only for a snap that added a picture: that, not the caller's frame
    // index (which may be negative), says whether there is a picture to report.
    if (r.isUnitImage == 1 && !r.currentHomography.empty()) {
        env->SetIntField(output, f.currentImageFrameIndex, r.currentImageFrameIndex);
        // Checked before the call; read again, since a callback may have replaced the array.
        Local<jfloatArray> homography(env, arrayOfAtLeast<jfloatArray>(env, output, f.currentHomography, 9));
        if (homography.get() == nullptr) return stopped("currentHomography");
        cv::Mat h;
        // Converted into a separate matrix because at<float> does not convert: reading a matrix of
        // doubles through it would give wrong numbers.
        r.currentHomography.convertTo(h, CV_32F);
        float values[9];
        // Row by row: i = 5 is row 1, column 2.
        for (int i = 0; i < 9; ++i) values[i] = h.at<float>(i / 3, i % 3);
        env->SetFloatArrayRegion(homography.get(), 0, 9, values);
        env->SetIntField(output, f.currentPixelCorrespondanceLen, r.currentPixelCorrespondanceLen);
        if (r.currentPixelCorrespondanceLen > 0) {
            // Counts ints, not correspondences, and is used unchanged for the callback, the length
            // check and the copy. With a length of 0 no callback runs and the old Java array stays
            // in place.
            const jsize length = r.currentPixelCorrespondanceLen;
            if (!allocate(env, output, f.initPixelCorrespondance, length)) return;
            Local<jintArray> points(env, arrayOfAtLeast<jintArray>(env, output, f.currentPixelCorrespondance, length));
            if (points.get() == nullptr) return stopped("currentPixelCorrespondance");
            env->SetIntArrayRegion(points.get(), 0, length,
                                   reinterpret_cast<const jint*>(r.currentPixelCorrespondance));
        }
        env->SetIntField(output, f.currentBestPovFrameIndex, r.currentBestPovFrameIndex);
        env->SetIntField(output, f.currentBestPovIndex, r.currentBestPovIndex);
    }
    // Only the stitching-info action replaces this string; after other actions the Java object
    // keeps the one it had.
    if (r.isUnitImage == 4) {
        Local<jstring> info(env, env->NewStringUTF(r.stitchingInfo.c_str()));
        // NewStringUTF returns null with an OutOfMemoryError pending, so nothing more may be
        // written.
        if (info.get() == nullptr) return;
        env->SetObjectField(output, f.stitchingInfo, info.get());
    }
    Local<jstring> logInfo(env, env->NewStringUTF(r.currentLogInfo.c_str()));
    if (logInfo.get() == nullptr) return;
    env->SetObjectField(output, f.currentLogInfo, logInfo.get());
}

}  // namespace SNP::jni
