// AndroidBitmap_* over the desktop stand-in of android.graphics.Bitmap (java/), which keeps its
// size, row stride, NDK format code and pixels (a direct ByteBuffer) in private fields.
#include <android/bitmap.h>

#include <cstdint>

namespace {

// One call's snapshot of the Java fields. readBitmap stores a new JNI local reference in buffer,
// and its caller has to delete it.
struct BitmapView {
    jint width = 0;
    jint height = 0;
    jint rowBytes = 0;
    jint format = ANDROID_BITMAP_FORMAT_NONE;
    jobject buffer = nullptr;
};

// Reads the stand-in's fields; false when `bitmap` is null or not a Bitmap.
bool readBitmap(JNIEnv* env, jobject bitmap, BitmapView& view) {
    if (env == nullptr || bitmap == nullptr) return false;
    jclass cls = env->FindClass("android/graphics/Bitmap");
    if (cls == nullptr) {
        env->ExceptionClear();
        return false;
    }
    const bool isBitmap = env->IsInstanceOf(bitmap, cls);
    jfieldID width = env->GetFieldID(cls, "mWidth", "I");
    jfieldID height = env->GetFieldID(cls, "mHeight", "I");
    jfieldID rowBytes = env->GetFieldID(cls, "mRowBytes", "I");
    jfieldID format = env->GetFieldID(cls, "mNdkFormat", "I");
    jfieldID buffer = env->GetFieldID(cls, "mBuffer", "Ljava/nio/ByteBuffer;");
    env->DeleteLocalRef(cls);
    // A failed field lookup leaves a Java exception pending. Clearing it turns the failure into a
    // plain false, so the caller reports a bad parameter instead of an exception surfacing in
    // Java.
    if (!isBitmap || !width || !height || !rowBytes || !format || !buffer) {
        env->ExceptionClear();
        return false;
    }
    view.width = env->GetIntField(bitmap, width);
    view.height = env->GetIntField(bitmap, height);
    view.rowBytes = env->GetIntField(bitmap, rowBytes);
    view.format = env->GetIntField(bitmap, format);
    view.buffer = env->GetObjectField(bitmap, buffer);
    // Requiring positive values lets getInfo cast them to uint32_t without a negative size turning
    // into a huge one.
    return view.width > 0 && view.height > 0 && view.rowBytes > 0;
}

}  // namespace

extern "C" {

int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
    BitmapView view;
    if (info == nullptr || !readBitmap(env, jbitmap, view)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    // Only the numbers are needed here, so a bitmap whose buffer is null still yields its info,
    // while lockPixels rejects it.
    env->DeleteLocalRef(view.buffer);
    info->width = static_cast<uint32_t>(view.width);
    info->height = static_cast<uint32_t>(view.height);
    info->stride = static_cast<uint32_t>(view.rowBytes);
    info->format = view.format;
    info->flags = 0;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr) {
    BitmapView view;
    if (!readBitmap(env, jbitmap, view) || view.buffer == nullptr) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    // The address points into the ByteBuffer's own memory, not a copy. It outlives the local
    // reference deleted below because the bitmap's field still holds the buffer.
    void* address = env->GetDirectBufferAddress(view.buffer);
    // A buffer that is not direct gives a null address and a capacity of -1. The product below is
    // computed as jlong because 65536 row bytes times 32768 rows is 2^31, one more than a jint
    // holds.
    const jlong capacity = env->GetDirectBufferCapacity(view.buffer);
    env->DeleteLocalRef(view.buffer);
    // The caller will write rowBytes * height bytes: refuse a buffer that cannot hold them.
    if (address == nullptr || capacity < static_cast<jlong>(view.rowBytes) * view.height) {
        return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    }
    // A null addrPtr is accepted: the bitmap is still checked, but no address is handed out.
    if (addrPtr != nullptr) *addrPtr = address;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

// Locking records no state, so this cannot tell whether a lock came first; it only repeats the
// check that the bitmap is readable.
int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
    BitmapView view;
    if (!readBitmap(env, jbitmap, view)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    env->DeleteLocalRef(view.buffer);
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

}  // extern "C"
