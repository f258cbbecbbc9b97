// The evaluator's init reads its three paths through a JNI environment whose strings fail as a VM's
// do: after one whose characters cannot be taken (an OutOfMemoryError is then pending) it calls
// nothing more and answers false; what it took is released.
#include <gtest/gtest.h>

#include <jni.h>

#include <string>
#include <vector>

#include "pano/testing/string_jni_env.h"

extern "C" {
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*);
JNIEXPORT jboolean JNICALL Java_com_kestova_cvml_ImageQualityEvaluator_init(JNIEnv*, jobject, jstring, jstring,
                                                                            jstring);
}

namespace {

using pano::testing::JavaText;
using pano::testing::StringJniEnv;

TEST(EvaluatorInitStringsTest, PathsAreReadOneAtATime) {
    ASSERT_EQ(JNI_OnLoad(nullptr, nullptr), JNI_VERSION_1_4);
    for (int failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE("string " + std::to_string(failing + 1));
        // Empty paths: the models simulate, so init succeeds when every path is read.
        std::vector<JavaText> paths(3);
        paths[size_t(failing)].failure = JavaText::Failure::Unreadable;
        StringJniEnv env;
        EXPECT_EQ(Java_com_kestova_cvml_ImageQualityEvaluator_init(env.get(), nullptr, paths[0].handle(),
                                                                   paths[1].handle(), paths[2].handle()),
                  JNI_FALSE);
        EXPECT_EQ(env.callsWhilePending, 0);
        EXPECT_EQ(env.taken, failing);
        EXPECT_EQ(env.released, failing);
    }
    std::vector<JavaText> paths(3);
    StringJniEnv env;
    EXPECT_EQ(Java_com_kestova_cvml_ImageQualityEvaluator_init(env.get(), nullptr, paths[0].handle(), paths[1].handle(),
                                                               paths[2].handle()),
              JNI_TRUE);
    EXPECT_EQ(env.taken, 3);
    EXPECT_EQ(env.released, 3);
    JNI_OnUnload(nullptr, nullptr);
}

}  // namespace
