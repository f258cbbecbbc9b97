// The natives of YuvUtils: each takes its Java arrays, calls one bridge function and releases them.
// Every argument is checked by the bridge function before any pixel is read or written.
#include "yuv_utils_natives.h"

#include <iterator>

#include "java_arrays.h"
#include "pano/exception_guard.h"
#include "yuvbridge/yuv_bridge.h"

namespace yuvbridge::jni {

namespace {

constexpr char kLogTag[] = "YuvUtils";

// One native's work: the conversion over the two arrays, with no exception leaving it (logged and
// answered with kInvalid).
template <typename Convert>
jint guarded(JNIEnv* env, const char* native, jbyteArray source, jbyteArray destination, Convert convert) {
    // Control passes from the native through guardNative into withArrays, which holds both arrays
    // while the lambda runs the bridge function. The status comes back the same way; a null array
    // gives kInvalid without the lambda being called. The natives declared void drop that status,
    // so their Java caller cannot tell a refused call from a finished one.
    return pano::guardNative(kLogTag, native, kInvalid, [&] { return withArrays(env, source, destination, convert); });
}

jint Jni_RgbaToI420WithStride(JNIEnv* env, jclass, jint format, jbyteArray packed, jint packedStride, jbyteArray yuv,
                              jint yStride, jint uStride, jint vStride, jint width, jint height) {
    return guarded(env, "rgbaToI420WithStride", packed, yuv, [&](ConstBytes src, Bytes dst) {
        // Strides are forwarded as Java gave them; the bridge function refuses a stride shorter
        // than its row, negative ones included.
        return RgbaToI420WithStride(format, src, packedStride, dst, yStride, uStride, vStride, width, height);
    });
}

// Without strides, rows are taken as unpadded: the bridge derives the packed stride from bits 4-7
// of format and uses width, width / 2 and width / 2 for the planes.
jint Jni_RgbaToI420(JNIEnv* env, jclass, jint format, jbyteArray packed, jbyteArray yuv, jint width, jint height) {
    return guarded(env, "rgbaToI420", packed, yuv,
                   [&](ConstBytes src, Bytes dst) { return RgbaToI420(format, src, dst, width, height); });
}

// Takes no format because pixels are 4 bytes here: a 4x2 frame needs at least 32 bytes in and 12
// bytes out.
jint Jni_RgbaToNV21(JNIEnv* env, jclass, jbyteArray packed, jbyteArray nv21, jint width, jint height) {
    return guarded(env, "rgbaToNV21", packed, nv21,
                   [&](ConstBytes src, Bytes dst) { return RgbaToNV21(src, dst, width, height); });
}

// Angles other than 90, 180 and 270 are not refused but treated as 0, unlike in rotateNV21.
jint Jni_argbRotate(JNIEnv* env, jclass, jbyteArray src, jbyteArray dst, jint width, jint height, jint degrees) {
    return guarded(env, "argbRotate", src, dst,
                   [&](ConstBytes from, Bytes to) { return ArgbRotate(from, to, width, height, degrees); });
}

// Shares its Java name with the overload below, so only the signature in kNatives binds each one
// to the right function.
jint Jni_I420ToRgbaWithStride(JNIEnv* env, jclass, jint format, jbyteArray yuv, jint yStride, jint uStride,
                              jint vStride, jbyteArray packed, jint packedStride, jint width, jint height) {
    return guarded(env, "i420ToRgba", yuv, packed, [&](ConstBytes src, Bytes dst) {
        return I420ToRgbaWithStride(format, src, yStride, uStride, vStride, dst, packedStride, width, height);
    });
}

jint Jni_I420ToRgba(JNIEnv* env, jclass, jint format, jbyteArray yuv, jbyteArray packed, jint width, jint height) {
    return guarded(env, "i420ToRgba", yuv, packed,
                   [&](ConstBytes src, Bytes dst) { return I420ToRgba(format, src, dst, width, height); });
}

void Jni_I420ToNV21(JNIEnv* env, jclass, jbyteArray i420, jbyteArray nv21, jint width, jint height, jboolean swapUV) {
    // The comparison turns the jboolean into a C++ bool; only the value JNI_TRUE counts as set.
    guarded(env, "i420ToNV21", i420, nv21,
            [&](ConstBytes src, Bytes dst) { return I420ToNV21(src, dst, width, height, swapUV == JNI_TRUE); });
}

// The destination comes first here: (i420, nv21) with nv21 the source.
void Jni_NV21ToI420(JNIEnv* env, jclass, jbyteArray i420, jbyteArray nv21, jint width, jint height, jboolean swapUV) {
    // guarded expects the source first, so the Java order is reversed here. Both parameters are
    // jbyteArray, so the compiler would accept them the wrong way round, and the conversion would
    // then read the output array and overwrite the input.
    guarded(env, "nV21ToI420", nv21, i420,
            [&](ConstBytes src, Bytes dst) { return NV21ToI420(src, dst, width, height, swapUV == JNI_TRUE); });
}

void Jni_NV21Scale(JNIEnv* env, jclass, jbyteArray src, jint srcWidth, jint srcHeight, jbyteArray dst, jint dstWidth,
                   jint dstHeight, jint filter) {
    guarded(env, "nV21Scale", src, dst, [&](ConstBytes from, Bytes to) {
        return NV21Scale(from, srcWidth, srcHeight, to, dstWidth, dstHeight, filter);
    });
}

// swapUV affects the destination alone: the source is read with U first either way.
void Jni_I420Scale(JNIEnv* env, jclass, jbyteArray src, jint srcWidth, jint srcHeight, jbyteArray dst, jint dstWidth,
                   jint dstHeight, jint filter, jboolean swapUV) {
    guarded(env, "i420Scale", src, dst, [&](ConstBytes from, Bytes to) {
        return I420Scale(from, srcWidth, srcHeight, to, dstWidth, dstHeight, filter, swapUV == JNI_TRUE);
    });
}

// Only bits 24-27 of format are looked at, and they must state 4 bytes per pixel.
void Jni_RgbaScale(JNIEnv* env, jclass, jint format, jbyteArray src, jint srcWidth, jint srcHeight, jbyteArray dst,
                   jint dstWidth, jint dstHeight, jint filter) {
    guarded(env, "rgbaScale", src, dst, [&](ConstBytes from, Bytes to) {
        return RgbaScale(format, from, srcWidth, srcHeight, to, dstWidth, dstHeight, filter);
    });
}

// rotation is an index, not an angle: 0, 1 and 2 mean 90, 180 and 270 degrees, and a value such as
// 90 is refused.
void Jni_NV21ToI420Rotate(JNIEnv* env, jclass, jbyteArray nv21, jint width, jint height, jbyteArray i420, jint rotation,
                          jboolean swapUV) {
    guarded(env, "nV21ToI420Rotate", nv21, i420, [&](ConstBytes src, Bytes dst) {
        return NV21ToI420Rotate(src, width, height, dst, rotation, swapUV == JNI_TRUE);
    });
}

// degrees is a real angle here; anything but 0, 90, 180 or 270 is refused.
void Jni_rotateNV21(JNIEnv* env, jclass, jbyteArray src, jint width, jint height, jbyteArray dst, jint degrees) {
    guarded(env, "rotateNV21", src, dst,
            [&](ConstBytes from, Bytes to) { return RotateNV21(from, width, height, to, degrees); });
}

// The cast to void* erases the parameter list, so the compiler cannot compare a function with its
// signature string. A change to either one has to be made by hand in the other and in the Java
// declaration.
template <typename Function>
JNINativeMethod native(const char* name, const char* signature, Function function) {
    // JNINativeMethod predates const in jni.h; RegisterNatives never writes through these.
    return {const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(function)};
}

const JNINativeMethod kNatives[] = {
    native("rgbaToI420WithStride", "(I[BI[BIIIII)I", Jni_RgbaToI420WithStride),
    native("rgbaToI420", "(I[B[BII)I", Jni_RgbaToI420),
    native("rgbaToNV21", "([B[BII)I", Jni_RgbaToNV21),
    native("argbRotate", "([B[BIII)I", Jni_argbRotate),
    native("i420ToRgba", "(I[BIII[BIII)I", Jni_I420ToRgbaWithStride),
    native("i420ToRgba", "(I[B[BII)I", Jni_I420ToRgba),
    native("i420ToNV21", "([B[BIIZ)V", Jni_I420ToNV21),
    native("nV21ToI420", "([B[BIIZ)V", Jni_NV21ToI420),
    native("nV21Scale", "([BII[BIII)V", Jni_NV21Scale),
    native("i420Scale", "([BII[BIIIZ)V", Jni_I420Scale),
    native("rgbaScale", "(I[BII[BIII)V", Jni_RgbaScale),
    native("nV21ToI420Rotate", "([BII[BIZ)V", Jni_NV21ToI420Rotate),
    native("rotateNV21", "([BII[BI)V", Jni_rotateNV21),
};

}  // namespace

// The table has static storage, so callers must not free it.
const JNINativeMethod* yuvUtilsNatives() {
    return kNatives;
}

// Counted from the array itself, so adding an entry to kNatives needs no second edit.
jint yuvUtilsNativeCount() {
    return static_cast<jint>(std::size(kNatives));
}

}  // namespace yuvbridge::jni
