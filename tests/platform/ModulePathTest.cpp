/*
 * ModuleFilePath maps an address to the canonical path of the loaded file holding it: the test
 * program for its own function, the crypto library for an OpenSSL function, and an empty string
 * for a stack address.
 */
#include "ModulePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <openssl/crypto.h>

namespace {

TEST(ModulePathTest, TheFileThatHoldsAnAddressWithEveryLinkResolved)
{
    const std::string program = ModuleFilePath(reinterpret_cast<const void*>(&ModuleFilePath));
    EXPECT_EQ(program, std::filesystem::canonical("/proc/self/exe").string());

    // A shared library, as the filter library is.
    const std::string library = ModuleFilePath(reinterpret_cast<const void*>(&OpenSSL_version_num));
    ASSERT_FALSE(library.empty());
    EXPECT_EQ(library, std::filesystem::canonical(library).string());
    EXPECT_NE(std::filesystem::path(library).filename().string().find("libcrypto"), std::string::npos) << library;

    int onTheStack = 0;
    EXPECT_EQ(ModuleFilePath(&onTheStack), "");
}

} // namespace
