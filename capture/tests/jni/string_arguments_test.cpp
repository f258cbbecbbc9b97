// The binding's string arguments, read through a JNI environment whose strings fail as a VM's do:
// characters that cannot be taken (an OutOfMemoryError is then pending) and a copy that runs out of
// memory (operator new below fails when asked to).
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "pano/testing/string_jni_env.h"

extern "C" {
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*);
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*);
JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_init(JNIEnv*, jobject, jstring, jstring, jstring, jboolean,
                                                                jboolean, jint, jint, jint, jint);
JNIEXPORT jint JNICALL Java_com_kestova_cvml_ImageStitcher_start(JNIEnv*, jobject, jstring, jboolean);
JNIEXPORT jdouble JNICALL Java_com_kestova_cvml_ImageStitcher_evaluateFPS(JNIEnv*, jobject, jstring);
}

namespace {

// Allocations of this thread that fail (operator new below) before the next one succeeds.
thread_local int tFailingAllocations = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (tFailingAllocations > 0) {
        --tFailingAllocations;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

namespace {

using pano::testing::JavaText;
using pano::testing::StringJniEnv;
using Failure = JavaText::Failure;

// An environment whose CopyFails strings make the next allocation of this thread fail.
class TestEnv : public StringJniEnv {
public:
    TestEnv() : StringJniEnv([] { tFailingAllocations = 1; }) {}
};

class StringArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(JNI_OnLoad(nullptr, nullptr), JNI_VERSION_1_4); }
    void TearDown() override { JNI_OnUnload(nullptr, nullptr); }

    static std::vector<JavaText> texts() {
        return {{"the first extra string of the configuration"},
                {"the second extra string of the configuration"},
                {"the third extra string of the configuration"}};
    }

    static jint init(TestEnv& env, std::vector<JavaText>& s) {
        return Java_com_kestova_cvml_ImageStitcher_init(env.get(), nullptr, s[0].handle(), s[1].handle(), s[2].handle(),
                                                        JNI_TRUE, JNI_TRUE, 600, 400, 480, 640);
    }
};

}  // namespace

// init reads its three strings one at a time: after one cannot be read nothing more is called; after
// a copy fails its characters are still released. Either way it answers 307.
TEST_F(StringArgumentsTest, InitReadsItsStringsOneAtATime) {
    for (const Failure failure : {Failure::Unreadable, Failure::CopyFails}) {
        for (size_t failing = 0; failing < 3; ++failing) {
            SCOPED_TRACE(std::string(failure == Failure::Unreadable ? "unreadable" : "copy fails") + " string " +
                         std::to_string(failing + 1));
            std::vector<JavaText> s = texts();
            s[failing].failure = failure;
            TestEnv env;
            EXPECT_EQ(init(env, s), 307);
            EXPECT_EQ(env.callsWhilePending, 0);
            const int taken = static_cast<int>(failure == Failure::Unreadable ? failing : failing + 1);
            EXPECT_EQ(env.taken, taken);
            EXPECT_EQ(env.released, taken);
        }
    }
    std::vector<JavaText> s = texts();
    TestEnv env;
    EXPECT_EQ(init(env, s), 0);
    EXPECT_EQ(env.taken, 3);
    EXPECT_EQ(env.released, 3);
}

// start answers 307 and evaluateFPS 0 when their string cannot be read or copied; what was taken is
// released.
TEST_F(StringArgumentsTest, StartAndEvaluateFpsReleaseWhatTheyRead) {
    for (const Failure failure : {Failure::Unreadable, Failure::CopyFails}) {
        JavaText text{"/a/task/folder/that/does/not/exist", failure};
        TestEnv start;
        EXPECT_EQ(Java_com_kestova_cvml_ImageStitcher_start(start.get(), nullptr, text.handle(), JNI_TRUE), 307);
        EXPECT_EQ(start.taken, start.released);
        TestEnv fps;
        EXPECT_EQ(Java_com_kestova_cvml_ImageStitcher_evaluateFPS(fps.get(), nullptr, text.handle()), 0.0);
        EXPECT_EQ(fps.taken, fps.released);
    }
}
