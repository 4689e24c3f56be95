/*
 * Checks that ContinueInBackground, when its fork call fails with EAGAIN, prints that error's text
 * and a notice of going on in the foreground.
 */
#include "zavlin/background.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

static pid_t FailingFork()
{
    errno = EAGAIN;
    return -1;
}

TEST(ContinueInBackground, FailedForkGoesOnInForeground)
{
    SetForkCall(FailingFork);
    testing::internal::CaptureStdout();
    ContinueInBackground(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    SetForkCall(nullptr);
    // The words in parentheses are the C library's message for EAGAIN, the errno that FailingFork
    // sets.
    EXPECT_EQ(out, "Background start failed (Resource temporarily unavailable), continuing in foreground.\n");
}
