/*
 * Checks that a LogCapture records messages logged during its lifetime, can be searched by text
 * and tag, and leaves nothing behind for the next one.
 */
#include "platform/log_capture.h"

#include <android/log.h>
#include <gtest/gtest.h>

TEST(LogCapture, SeesWhatIsLoggedWhileItLives) {
    __android_log_print(ANDROID_LOG_INFO, "Probe", "before %d", 0);
    {
        platform::LogCapture capture;
        __android_log_print(ANDROID_LOG_WARN, "Probe", "value %d", 42);
        __android_log_print(ANDROID_LOG_ERROR, "Other", "boom");
        ASSERT_EQ(capture.entries().size(), 2u);
        EXPECT_EQ(capture.entries()[0].priority, ANDROID_LOG_WARN);
        EXPECT_TRUE(capture.contains("value 42", "Probe"));
        EXPECT_FALSE(capture.contains("boom", "Probe"));
        EXPECT_TRUE(capture.contains("boom"));
        EXPECT_FALSE(capture.contains("before"));
        capture.clear();
        EXPECT_TRUE(capture.entries().empty());
    }
    // Created only after the inner scope has destroyed the first capture, because two may not be
    // alive together.
    platform::LogCapture again;
    EXPECT_TRUE(again.entries().empty());
}
