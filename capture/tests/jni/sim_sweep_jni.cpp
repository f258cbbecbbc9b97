// Test-only natives of com.kestova.cvml.SimSweep: the Java tests' camera and sensors. A simulated
// stop-and-go sweep over the test shelf renders its NV21 previews and sensor readings on demand,
// and a finished task (its info.json and panorama bitmap) is scored against the sweep's ground
// truth, exactly as the C++ sweep tests score theirs.
#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "pano/exception_guard.h"
#include "sim/renderer.h"
#include "sim_feed.h"
#include "task_score.h"

namespace {

sim::FrameRenderer& sweepOf(jlong handle) {
    return *reinterpret_cast<sim::FrameRenderer*>(handle);
}

const sim::FrameTruth& frameOf(jlong handle, jint index) {
    return sweepOf(handle).sweep().truth.frames.at(size_t(index));
}

// The task scored; see SimSweep.score.
jdoubleArray score(JNIEnv* env, jlong handle, jstring infoJson, jintArray shotFrames, jbyteArray rgba, jint width,
                   jint height, jint stride) {
    const char* text = env->GetStringUTFChars(infoJson, nullptr);
    const std::string info = text ? text : "";
    if (text) env->ReleaseStringUTFChars(infoJson, text);
    std::vector<int> frames(size_t(env->GetArrayLength(shotFrames)));
    env->GetIntArrayRegion(shotFrames, 0, jsize(frames.size()), frames.data());
    std::vector<uint8_t> pixels(size_t(env->GetArrayLength(rgba)));
    env->GetByteArrayRegion(rgba, 0, jsize(pixels.size()), reinterpret_cast<jbyte*>(pixels.data()));
    cv::Mat panorama;
    cv::cvtColor(cv::Mat(height, width, CV_8UC4, pixels.data(), size_t(stride)), panorama, cv::COLOR_RGBA2BGR);

    const TaskScore score = scoreTask(info, panorama, frames, sweepOf(handle).sweep());
    const double values[] = {double(score.shots), double(score.placement.framesPlaced),
                             score.placement.meanErrorFraction, score.placement.maxErrorFraction,
                             score.pictureDifference};
    jdoubleArray array = env->NewDoubleArray(5);
    if (array) env->SetDoubleArrayRegion(array, 0, 5, values);
    return array;
}

}  // namespace

extern "C" {

// A stop-and-go sweep of 640 x 480 NV21 previews: straight (rows 1) or a snake over `rows` rows, over
// the test shelf of sceneWidth x sceneHeight pixels, at most maxFrames frames (0: all).
JNIEXPORT jlong JNICALL Java_com_kestova_cvml_SimSweep_create(JNIEnv*, jclass, jint rows, jint sceneWidth,
                                                              jint sceneHeight, jint maxFrames) {
    return pano::guardNative("SimSweep", "create", jlong{0}, [&] {
        sim::SweepSettings settings = stopAndGo(rows > 1 ? sim::PathKind::Snake : sim::PathKind::Straight, rows);
        settings.path.maxFrames = maxFrames;
        const auto sweep = sim::makeSweep(settings, testShelf(sceneWidth, sceneHeight));
        return reinterpret_cast<jlong>(new sim::FrameRenderer(sweep));
    });
}

JNIEXPORT void JNICALL Java_com_kestova_cvml_SimSweep_destroy(JNIEnv*, jclass, jlong handle) {
    delete &sweepOf(handle);
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_SimSweep_frameCount(JNIEnv*, jclass, jlong handle) {
    return sweepOf(handle).frameCount();
}

JNIEXPORT jlong JNICALL Java_com_kestova_cvml_SimSweep_timestampMs(JNIEnv*, jclass, jlong handle, jint index) {
    return pano::guardNative("SimSweep", "timestampMs", jlong{-1}, [&] { return jlong{frameOf(handle, index).timestampMs}; });
}

JNIEXPORT jint JNICALL Java_com_kestova_cvml_SimSweep_hold(JNIEnv*, jclass, jlong handle, jint index) {
    return pano::guardNative("SimSweep", "hold", jint{-1}, [&] { return jint{frameOf(handle, index).hold}; });
}

JNIEXPORT jfloatArray JNICALL Java_com_kestova_cvml_SimSweep_rotation(JNIEnv* env, jclass, jlong handle, jint index) {
    return pano::guardNative("SimSweep", "rotation", jfloatArray{nullptr}, [&] {
        const auto& rotation = frameOf(handle, index).sensor.rotation;
        jfloatArray array = env->NewFloatArray(jsize(rotation.size()));
        if (array) env->SetFloatArrayRegion(array, 0, jsize(rotation.size()), rotation.data());
        return array;
    });
}

JNIEXPORT jbyteArray JNICALL Java_com_kestova_cvml_SimSweep_frame(JNIEnv* env, jclass, jlong handle, jint index) {
    return pano::guardNative("SimSweep", "frame", jbyteArray{nullptr}, [&] {
        const sim::FrameBuffer buffer = sweepOf(handle).render(index);
        jbyteArray array = env->NewByteArray(jsize(buffer.data.size()));
        if (array)
            env->SetByteArrayRegion(array, 0, jsize(buffer.data.size()),
                                    reinterpret_cast<const jbyte*>(buffer.data.data()));
        return array;
    });
}

// {shots listed, shots placed, mean and max corner error as fractions of a frame's width, mean
// absolute difference of the panorama (R, G, B, A rows of `stride` bytes) and the scene}.
JNIEXPORT jdoubleArray JNICALL Java_com_kestova_cvml_SimSweep_score(JNIEnv* env, jclass, jlong handle, jstring infoJson,
                                                                    jintArray shotFrames, jbyteArray rgba, jint width,
                                                                    jint height, jint stride) {
    return pano::guardNative("SimSweep", "score", jdoubleArray{nullptr},
                             [&] { return score(env, handle, infoJson, shotFrames, rgba, width, height, stride); });
}

}  // extern "C"
