/*
 * Checks that the process's ANSI code page is 936 and CK_FUNCTION_LIST has no padding.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include "../../token/Cryptoki.h"

TEST(Smoke, AnsiCodePageIs936) { EXPECT_EQ(936u, GetACP()); }
TEST(Smoke, FunctionListHasEveryEntry) {
    EXPECT_EQ(sizeof(CK_VERSION) + 68 * sizeof(void*), sizeof(CK_FUNCTION_LIST));
}
