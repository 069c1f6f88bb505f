/*
 * Checks that the login form's caption, once InitializeForm has run, shows the version exactly
 * once.
 */
#include "TestProgramFolder.h"
#include "TestWindows.h"

#include <gtest/gtest.h>

TEST(MLFormSmoke, CaptionCarriesVersionOnce) {
    TTestProgramFolder folder;
    TLoginTestFrm w;
    w.InitializeForm();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Login  - 1.10"));
}
