// Plain texts and key material never stay behind in memory the protector gives back: while a
// case runs, every block handed back to the allocator is searched for them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "ProtectKey.h"
#include "ZelBase64.h"
#include "ZelStringProtector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxSecrets = 4;
std::string_view g_Secrets[kMaxSecrets];
std::atomic<bool> g_Watching{false};
std::atomic<int> g_Found{0};

void Inspect(void* block)
{
    if (!block || !g_Watching.load())
        return;
    const size_t size = malloc_usable_size(block);
    for (const std::string_view secret : g_Secrets)
        if (!secret.empty() && memmem(block, size, secret.data(), secret.size()))
            ++g_Found;
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    Inspect(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Inspect(p);
    std::free(p);
}

namespace {

const ProtectKey kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// The secret as UTF-8 and as UTF-16 bytes (its ASCII start is enough to find either).
const std::string kMarker = "Zq7-secret-marker";
const std::u16string kMarker16 = u"Zq7-secret-marker";
const std::u16string kText = kMarker16 + u": p\u00E4ssw\u00F6rd \u20AC and more words than one block holds";

// How many blocks given back while work ran held one of the secrets.
int FoundAfter(std::vector<std::string_view> secrets, const std::function<void()>& work)
{
    for (size_t i = 0; i < kMaxSecrets; ++i)
        g_Secrets[i] = i < secrets.size() ? secrets[i] : std::string_view();
    g_Found = 0;
    g_Watching = true;
    work();
    g_Watching = false;
    return g_Found.load();
}

std::string_view BytesOf(const std::u16string& text)
{
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

const std::vector<std::string_view> kPlainText = {kMarker, BytesOf(kMarker16)};

TEST(FreedMemoryTest, ProtectingAndUnprotectingLeaveNoPlainTextBehind)
{
    CZelStringProtector protector(kKey);
    std::u16string made, back;
    std::string made8, back8;
    const std::string text8 = "Zq7-secret-marker and enough text to need three blocks of cipher";
    EXPECT_EQ(FoundAfter(kPlainText,
                         [&] {
                             protector.Protect(kText, made);
                             protector.Unprotect(made, back);
                             protector.Protect(std::string_view(text8), made8);
                             protector.Unprotect(std::string_view(made8), back8);
                         }),
              0);
    EXPECT_EQ(back, kText);
    EXPECT_EQ(back8, text8);
}

TEST(FreedMemoryTest, AFailedDecryptionLeavesNoPlainTextBehind)
{
    CZelStringProtector protector(kKey);
    std::u16string made;
    ASSERT_TRUE(protector.Protect(kText, made));
    // A changed last block fails the padding check after the blocks before it were decrypted;
    // a changed fill block decrypts but is refused as not well formed.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ZelBase64::Decode(std::string(made.begin(), made.end()), bytes));
    for (const size_t fromEnd : {size_t{5}, size_t{16 + 5}})
    {
        auto tampered = bytes;
        tampered[tampered.size() - fromEnd] ^= 0x5A;
        const std::string text = ZelBase64::Encode(tampered.data(), tampered.size());
        const std::u16string text16(text.begin(), text.end());
        std::u16string back;
        std::string back8;
        EXPECT_EQ(FoundAfter(kPlainText,
                             [&] {
                                 EXPECT_FALSE(protector.Unprotect(text16, back));
                                 EXPECT_FALSE(protector.Unprotect(std::string_view(text), back8));
                             }),
                  0)
            << fromEnd;
    }
}

TEST(FreedMemoryTest, KeyMaterialIsNotLeftBehind)
{
    const std::string hex = "8f3a2b4c5d6e7f8091a2b3c4d5e6f708";
    setenv("TEV_PROTECT_KEY", hex.c_str(), 1);
    std::string made;
    EXPECT_EQ(FoundAfter({hex},
                         [&] {
                             CZelStringProtector protector;
                             EXPECT_TRUE(protector.Protect(std::string_view("x"), made));
                         }),
              0);
    unsetenv("TEV_PROTECT_KEY");
}

} // namespace
