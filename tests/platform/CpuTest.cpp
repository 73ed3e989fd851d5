/*
 * Checks that the MMX query returns 0 or 1, answers the same on a second call, and matches what
 * the build's target architecture implies.
 */
#include "platform/Cpu.h"

#include <gtest/gtest.h>

TEST(Cpu, MmxAnswerIsABooleanAndStable)
{
    const int first = IsMMXSupported();
    EXPECT_TRUE(first == 0 || first == 1);
    EXPECT_EQ(IsMMXSupported(), first);
#if defined(__x86_64__)
    EXPECT_EQ(first, 1); // every x86-64 processor has MMX
#elif !defined(__i386__)
    // On targets that are neither x86-64 nor i386 the answer must be 0; on i386 either value
    // passes.
    EXPECT_EQ(first, 0);
#endif
}
