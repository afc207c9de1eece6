/*
 * Runs the C host's steps against the built filter library; zero means every step answered as
 * expected.
 */
#include "FilterLibraryHarness.h"

#include <gtest/gtest.h>

extern "C" int DriveFilterFromC(const char* libraryPath);

namespace {

TEST(CHostTest, AHostWrittenInCDrivesAFilterThroughItsTable)
{
    EXPECT_EQ(DriveFilterFromC(kFilterLibraryPath.c_str()), 0);
}

} // namespace
