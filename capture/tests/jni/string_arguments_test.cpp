// The binding's string arguments, read through a JNI environment of the test's own whose strings can
// fail as a VM's do: characters that cannot be taken (an OutOfMemoryError is then pending, and
// checked JNI aborts on any further call but a few) and a copy that runs out of memory.
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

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

enum class Failure { None, Unreadable, CopyFails };

// A Java string: its characters (longer than a string keeps inline, so that copying them allocates)
// and how reading them fails.
struct JavaText {
    std::string text;
    Failure failure = Failure::None;
};

jstring handle(JavaText& text) {
    return reinterpret_cast<jstring>(&text);
}

// What the binding did with the VM's strings.
struct Calls {
    bool pending = false;        // an OutOfMemoryError is pending
    int callsWhilePending = 0;   // JNI calls made with it pending
    int taken = 0;
    int released = 0;
};
Calls* gCalls = nullptr;

const char* JNICALL getStringUTFChars(JNIEnv*, jstring string, jboolean* isCopy) {
    if (gCalls->pending) ++gCalls->callsWhilePending;
    const JavaText& text = *reinterpret_cast<const JavaText*>(string);
    if (text.failure == Failure::Unreadable) {
        gCalls->pending = true;
        return nullptr;
    }
    ++gCalls->taken;
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    if (text.failure == Failure::CopyFails) tFailingAllocations = 1;
    return text.text.c_str();
}

void JNICALL releaseStringUTFChars(JNIEnv*, jstring, const char*) {
    ++gCalls->released;
}

// A JNI environment that answers the string calls alone: any other call reaches a null entry of its
// table and ends the test.
class TestEnv {
public:
    TestEnv() {
        mTable.GetStringUTFChars = getStringUTFChars;
        mTable.ReleaseStringUTFChars = releaseStringUTFChars;
        mEnv.functions = &mTable;
        gCalls = &calls;
    }
    ~TestEnv() { gCalls = nullptr; }
    JNIEnv* get() { return &mEnv; }

    Calls calls;

private:
    JNINativeInterface_ mTable{};
    JNIEnv mEnv{};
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
        return Java_com_kestova_cvml_ImageStitcher_init(env.get(), nullptr, handle(s[0]), handle(s[1]), handle(s[2]),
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
            EXPECT_EQ(env.calls.callsWhilePending, 0);
            const int taken = static_cast<int>(failure == Failure::Unreadable ? failing : failing + 1);
            EXPECT_EQ(env.calls.taken, taken);
            EXPECT_EQ(env.calls.released, taken);
        }
    }
    std::vector<JavaText> s = texts();
    TestEnv env;
    EXPECT_EQ(init(env, s), 0);
    EXPECT_EQ(env.calls.taken, 3);
    EXPECT_EQ(env.calls.released, 3);
}

// start answers 307 and evaluateFPS 0 when their string cannot be read or copied; what was taken is
// released.
TEST_F(StringArgumentsTest, StartAndEvaluateFpsReleaseWhatTheyRead) {
    for (const Failure failure : {Failure::Unreadable, Failure::CopyFails}) {
        JavaText text{"/a/task/folder/that/does/not/exist", failure};
        TestEnv start;
        EXPECT_EQ(Java_com_kestova_cvml_ImageStitcher_start(start.get(), nullptr, handle(text), JNI_TRUE), 307);
        EXPECT_EQ(start.calls.taken, start.calls.released);
        TestEnv fps;
        EXPECT_EQ(Java_com_kestova_cvml_ImageStitcher_evaluateFPS(fps.get(), nullptr, handle(text)), 0.0);
        EXPECT_EQ(fps.calls.taken, fps.calls.released);
    }
}
