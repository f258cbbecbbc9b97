// No exception leaves a guarded native: each kind is logged with the native's name and answered
// with the native's error value; a body that returns normally is not disturbed.
#include <gtest/gtest.h>

#include <android/log.h>

#include <new>
#include <stdexcept>

#include "pano/exception_guard.h"
#include "pano/invariant.h"
#include "platform/log_capture.h"

namespace {

// Runs pano::guardNative first on a table of bodies that throw, then on bodies that return, and
// judges it by the value it hands back and by what a platform::LogCapture, made before the call,
// has recorded. Each table row pairs a throwing lambda with the text its log entry must contain.
// The last test turns to PANO_ASSERT itself, whose message the table's invariant row also depends
// on.
struct Thrown {
    const char* name;
    void (*raise)();
    // Looked for as a part of the message, so the invariant row can stop at "(", before the source
    // location.
    const char* logged;
};

const Thrown kThrown[] = {
    {"runtime_error", [] { throw std::runtime_error("disk full"); }, "Java_x_y failed: disk full"},
    {"bad_alloc", [] { throw std::bad_alloc(); }, "Java_x_y failed: std::bad_alloc"},
    {"invariant", [] { PANO_ASSERT(1 + 1 == 3); }, "Java_x_y failed: Assertion failed: 1 + 1 == 3 ("},
    {"not_an_exception", [] { throw 42; }, "Java_x_y failed: unknown exception"},
};

TEST(ExceptionGuardTest, AnswersEveryThrownKindWithTheErrorValueAndLogsIt) {
    for (const Thrown& thrown : kThrown) {
        SCOPED_TRACE(thrown.name);
        // A new capture for each row, so the count of one entry below covers this row alone.
        platform::LogCapture log;
        const int result = pano::guardNative("TAG", "Java_x_y", -7, [&] {
            thrown.raise();
            // Not reached when raise() throws; it gives the lambda its int result, and a 0 would
            // fail the check for -7.
            return 0;
        });
        EXPECT_EQ(result, -7);
        // Fatal, because the next lines index entries()[0].
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].priority, ANDROID_LOG_ERROR);
        EXPECT_TRUE(log.contains(thrown.logged, "TAG")) << log.entries()[0].message;
    }
}

TEST(ExceptionGuardTest, ReturnsTheBodysResultAndLogsNothingWhenItSucceeds) {
    platform::LogCapture log;
    EXPECT_EQ(pano::guardNative("TAG", "n", -1, [] { return 5; }), 5);
    // Typed as const char*, the type the literal returned by the body decays to.
    const char* none = nullptr;
    EXPECT_STREQ(pano::guardNative("TAG", "n", none, [] { return "text"; }), "text");
    bool ran = false;
    pano::guardNative("TAG", "n", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.entries().empty());
}

TEST(ExceptionGuardTest, VoidBodiesAreGuardedToo) {
    platform::LogCapture log;
    pano::guardNative("TAG", "Java_v", [] { throw std::logic_error("broken"); });
    EXPECT_TRUE(log.contains("Java_v failed: broken", "TAG"));
}

TEST(InvariantTest, HoldsTheConditionTextInEveryBuildType) {
    EXPECT_NO_THROW(PANO_ASSERT(2 > 1));
    try {
        PANO_ASSERT(sizeof(int) == 3);
        // Reached only if the assertion above did not throw.
        FAIL() << "no exception";
    } catch (const pano::InvariantError& e) {
        EXPECT_NE(std::string(e.what()).find("Assertion failed: sizeof(int) == 3 ("), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("exception_guard_test.cpp:"), std::string::npos) << e.what();
    }
}

}  // namespace
