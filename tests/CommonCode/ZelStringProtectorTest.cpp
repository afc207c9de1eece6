/*
 * Pins down the protected-string format and how the key is found. A protected string is the Base64
 * of four random bytes, then AES-128-CBC over the UTF-8 text. The text is zero-filled to one block
 * past its whole blocks, the IV is those four bytes repeated, and a full PKCS#7 block ends it.
 * MadeElsewhere builds that format with OpenSSL alone, so the tests check both directions. The
 * fixture tests take the key from TEV_PROTECT_KEY, TEV_PROTECT_KEY_FILE or a key file under
 * TEV_CONFIG_DIR, each in its own folder.
 */
#include "ProtectKey.h"
#include "ZelBase64.h"
#include "ZelStringProtector.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const ProtectKey kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// A decode failure marks the test failed, but the bytes are still returned and the caller goes on.
std::vector<uint8_t> Decode64(const std::string& text)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ZelBase64::Decode(text, bytes));
    return bytes;
}

// A protected string made independently with OpenSSL from the byte format alone: what any
// other program with the same key material produces.
std::string MadeElsewhere(const std::string& text, const uint8_t seed[4], const ProtectKey& key)
{
    // The IV repeats the seed: seed[0..3] fill positions 0..3, again 4..7, and so on.
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = seed[i % 4];
    // Always one block more than the whole blocks the text fills, zero-filled: 5 bytes give 16, 16
    // give 32, 41 give 48.
    std::vector<uint8_t> plain(16 * (text.size() / 16 + 1), 0);
    std::copy(text.begin(), text.end(), plain.begin());
    std::vector<uint8_t> out(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    // With padding on by default, the aligned input gets a whole block of 0x10, so the cipher is
    // plain.size() + 16 bytes.
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    std::vector<uint8_t> packed(seed, seed + 4);
    packed.insert(packed.end(), out.begin(), out.end());
    return ZelBase64::Encode(packed.data(), packed.size());
}

TEST(ZelStringProtectorTest, FormatSizes)
{
    CZelStringProtector protector(kKey);
    std::u16string five, sixteen, thirtyTwo;
    ASSERT_TRUE(protector.Protect(std::u16string_view(u"hello"), five));
    ASSERT_TRUE(protector.Protect(std::u16string_view(u"0123456789abcdef"), sixteen));
    // "hello" is 5 UTF-8 bytes: 4 seed + 16 + 16 = 36 bytes, 48 Base64 characters.
    EXPECT_EQ(five.size(), 48u);
    EXPECT_EQ(Decode64(std::string(five.begin(), five.end())).size(), 36u);
    // Sixteen characters fill one block exactly, so a whole zero block follows: 4 + 32 + 16 = 52
    // bytes, 72 characters. The count fits UTF-8; UTF-16's 32 bytes would give 68.
    EXPECT_EQ(sixteen.size(), 72u);
    EXPECT_EQ(Decode64(std::string(sixteen.begin(), sixteen.end())).size(), 52u);
    // The Base64 text carries no line breaks.
    for (char c : std::string(sixteen.begin(), sixteen.end()))
        EXPECT_NE(c, '\n');
}

TEST(ZelStringProtectorTest, RoundTripsAndDrawsFreshRandomBytes)
{
    CZelStringProtector protector(kKey);
    for (const std::u16string text : {u"x", u"p\u00E4ssw\u00F6rd", u"0123456789abcdef", u"\U0001F600 and more text beyond one block"})
    {
        std::u16string a, b, back;
        ASSERT_TRUE(protector.Protect(text, a));
        ASSERT_TRUE(protector.Protect(text, b));
        // The four seed bytes are drawn anew on each call, so the same text protects differently,
        // yet both forms decrypt.
        EXPECT_NE(a, b);
        ASSERT_TRUE(protector.Unprotect(a, back));
        EXPECT_EQ(back, text);
        ASSERT_TRUE(protector.Unprotect(b, back));
        EXPECT_EQ(back, text);
    }
}

TEST(ZelStringProtectorTest, EmptyAndShortTexts)
{
    CZelStringProtector protector(kKey);
    std::u16string out = u"stale";
    // Empty in gives empty out and success, and the stale output is overwritten.
    EXPECT_TRUE(protector.Protect(std::u16string_view(u""), out));
    EXPECT_EQ(out, u"");
    out = u"stale";
    EXPECT_TRUE(protector.Unprotect(std::u16string_view(u""), out));
    EXPECT_EQ(out, u"");
    // 19 bytes decode: too short to hold anything, an empty text.
    std::vector<uint8_t> nineteen(19, 7);
    // 19 bytes is one short of the four seed bytes plus one cipher block.
    const std::string shortText = ZelBase64::Encode(nineteen.data(), nineteen.size());
    out = u"stale";
    EXPECT_TRUE(protector.Unprotect(std::u16string(shortText.begin(), shortText.end()), out));
    EXPECT_EQ(out, u"");
}

TEST(ZelStringProtectorTest, ReadsStringsMadeByAnyProgramWithTheSameKey)
{
    const uint8_t seed[4] = {1, 2, 3, 4};
    // Text from the OpenSSL-only builder must read back byte for byte.
    const std::string made = MadeElsewhere("Secret \xC3\xA9t\xC3\xA9", seed, kKey);
    CZelStringProtector protector(kKey);
    std::string plain;
    ASSERT_TRUE(protector.Unprotect(made, plain));
    EXPECT_EQ(plain, "Secret \xC3\xA9t\xC3\xA9");
    // And ours decrypts with the bare format: R repeated as IV, zero fill, PKCS#7 block.
    std::string ours;
    ASSERT_TRUE(protector.Protect(std::string_view("abc"), ours));
    const auto bytes = Decode64(ours);
    // "abc" is 3 bytes: 4 seed + 16 + 16 = 36.
    ASSERT_EQ(bytes.size(), 36u);
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = bytes[i % 4];
    std::vector<uint8_t> out(48);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey.data(), iv);
    // With padding off, EVP returns the PKCS#7 block as plain bytes, and DecryptUpdate hands back
    // all 32 bytes instead of holding the last block, so both fill and padding can be checked.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, out.data(), &n, bytes.data() + 4, 32);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(n, 32);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "abc");
    for (int i = 3; i < 16; ++i)
        EXPECT_EQ(out[i], 0) << i;
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(out[i], 0x10) << i;
}

TEST(ZelStringProtectorTest, RefusesBadOrTamperedInputWithoutPartialText)
{
    const uint8_t seed[4] = {9, 8, 7, 6};
    // Three blocks of text, a fill block and the padding block.
    const std::string made = MadeElsewhere("a text of exactly forty-one characters!!!", seed, kKey);
    // 4 seed bytes and four cipher blocks (48 plain bytes plus the padding block), 68 in all.
    const auto bytes = Decode64(made);
    CZelStringProtector protector(kKey);
    std::string plain = "stale";

    // A refusal also empties the output, so no partial text survives.
    EXPECT_FALSE(protector.Unprotect(std::string_view("not base64 at all!"), plain));
    EXPECT_EQ(plain, "");
    plain = "stale";
    // "QUJD" decodes to three bytes, too few for a seed and a block, which counts as an empty text
    // and success.
    EXPECT_TRUE(protector.Unprotect(std::string_view("QUJD"), plain)); // 3 bytes: nothing held
    EXPECT_EQ(plain, "");

    // One byte changed in each ciphertext block: every one is refused.
    for (size_t block = 0; block * 16 + 4 < bytes.size(); ++block)
    {
        auto tampered = bytes;
        // Offset 5 inside cipher block `block`, past the 4 seed bytes; the loop covers blocks 0 to
        // 3 here. In CBC a change garbles its own plain block and flips a byte in the next, and
        // each must be caught.
        tampered[4 + block * 16 + 5] ^= 0x5A;
        const std::string text = ZelBase64::Encode(tampered.data(), tampered.size());
        plain = "stale";
        EXPECT_FALSE(protector.Unprotect(text, plain)) << "block " << block;
        EXPECT_EQ(plain, "");
    }
    // Ciphertext that is not whole blocks.
    auto cut = bytes;
    // 67 bytes leave 63 of cipher, not a multiple of 16.
    cut.pop_back();
    EXPECT_FALSE(protector.Unprotect(ZelBase64::Encode(cut.data(), cut.size()), plain));

    // Other key material.
    ProtectKey other = kKey;
    // A one-bit difference in the key must be refused, not turned into other text.
    other[0] ^= 1;
    CZelStringProtector stranger(other);
    EXPECT_FALSE(stranger.Unprotect(made, plain));
    EXPECT_EQ(plain, "");

    // And the protector still works afterwards.
    ASSERT_TRUE(protector.Unprotect(made, plain));
    EXPECT_EQ(plain, "a text of exactly forty-one characters!!!");
}

class ProtectKeySettingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One folder per process and test, so parallel runs and tests never share a key file.
        m_Dir = std::filesystem::temp_directory_path() /
                ("tev-key-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Dir);
        // With both key settings cleared, the key comes from the file under TEV_CONFIG_DIR.
        unsetenv("TEV_PROTECT_KEY");
        unsetenv("TEV_PROTECT_KEY_FILE");
        setenv("TEV_CONFIG_DIR", m_Dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TEV_PROTECT_KEY");
        unsetenv("TEV_PROTECT_KEY_FILE");
        unsetenv("TEV_CONFIG_DIR");
        std::filesystem::remove_all(m_Dir);
    }
    std::filesystem::path m_Dir;
};

TEST_F(ProtectKeySettingTest, KeyFileIsCreatedPrivateAndReusedAcrossProtectors)
{
    std::string protectedText;
    {
        // Finds no key file, so it creates one.
        CZelStringProtector first;
        ASSERT_TRUE(first.Protect(std::string_view("shared"), protectedText));
    }
    const auto file = m_Dir / "protect.key";
    struct stat info{};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A new protector reads the same file, so it decrypts what the first one made.
    CZelStringProtector second;
    std::string plain;
    ASSERT_TRUE(second.Unprotect(protectedText, plain));
    EXPECT_EQ(plain, "shared");
}

TEST_F(ProtectKeySettingTest, EnvironmentKeyWinsAndMalformedSettingsFail)
{
    // Upper-case digits are accepted and give kKey's bytes, so a protector built on kKey decrypts.
    setenv("TEV_PROTECT_KEY", "00112233445566778899AABBCCDDEEFF", 1);
    CZelStringProtector fromSetting;
    std::string made;
    ASSERT_TRUE(fromSetting.Protect(std::string_view("same key"), made));
    CZelStringProtector explicitKey(kKey);
    std::string plain;
    ASSERT_TRUE(explicitKey.Unprotect(made, plain));
    EXPECT_EQ(plain, "same key");
    // An environment key makes no key file appear.
    EXPECT_FALSE(std::filesystem::exists(m_Dir / "protect.key"));

    // Empty, too short, too long and non-hexadecimal values must each fail both ways, leaving
    // Protect's output empty.
    for (const char* bad : {"", "0011", "00112233445566778899aabbccddeeffaa", "zz112233445566778899aabbccddeeff"})
    {
        setenv("TEV_PROTECT_KEY", bad, 1);
        CZelStringProtector protector;
        std::string out = "stale";
        EXPECT_FALSE(protector.Protect(std::string_view("x"), out)) << bad;
        EXPECT_EQ(out, "");
        EXPECT_FALSE(protector.Unprotect(made, out)) << bad;
    }

    setenv("TEV_PROTECT_KEY", "00112233445566778899aabbccddeeZZ", 1);
    ProtectKey key{};
    std::string problem;
    EXPECT_FALSE(LoadProtectKey(key, &problem));
    EXPECT_EQ(problem, "TEV_PROTECT_KEY: not 32 hexadecimal digits");

    unsetenv("TEV_PROTECT_KEY");
    std::filesystem::create_directories(m_Dir);
    const auto file = m_Dir / "custom.key";
    std::ofstream(file) << "not a key\n";
    // Kept private, so the file is refused for its content alone.
    chmod(file.c_str(), 0600);
    setenv("TEV_PROTECT_KEY_FILE", file.c_str(), 1);
    CZelStringProtector fromBadFile;
    std::string out;
    EXPECT_FALSE(fromBadFile.Protect(std::string_view("x"), out));
    // Truncating keeps the file's 0600 mode; spaces around the digits and the line end are
    // accepted.
    std::ofstream(file, std::ios::trunc) << " 00112233445566778899aabbccddeeff \n";
    // A failed load is not remembered: the same protector tries again and now succeeds.
    EXPECT_TRUE(fromBadFile.Unprotect(made, out)); // the next call tries again
    EXPECT_EQ(out, "same key");
}

// The key file is used only when nobody but its user can have written it. Any other is
// refused the way a malformed key is, named with the reason (never with the key), and left
// as it is.
TEST_F(ProtectKeySettingTest, AKeyFileOthersCouldHaveWrittenIsRefused)
{
    namespace fs = std::filesystem;
    const std::string hex = "8f3a2b4c5d6e7f8091a2b3c4d5e6f708";
    const fs::path file = m_Dir / "protect.key";
    auto writeKey = [&](const fs::path& path) {
        std::ofstream(path) << hex << "\n";
        chmod(path.c_str(), 0600);
    };
    // Cases that hand the file or folder to uid 65534 need chown, so they run only as root.
    const bool root = geteuid() == 0;
    const struct
    {
        const char* what;
        std::function<void()> make;
        const char* reason;
        bool needsRoot;
    } cases[] = {
        {"readable by others", [&] { writeKey(file); chmod(file.c_str(), 0644); }, "0600", false},
        {"writable by the group", [&] { writeKey(file); chmod(file.c_str(), 0620); }, "0600", false},
        {"a link to a good key file",
         [&] {
             writeKey(m_Dir / "real.key");
             fs::create_symlink(m_Dir / "real.key", file);
         },
         "symbolic link", false},
        {"a link to nothing", [&] { fs::create_symlink(m_Dir / "missing.key", file); }, "symbolic link", false},
        {"a folder", [&] { fs::create_directory(file); }, "not a regular file", false},
        {"a FIFO", [&] { mkfifo(file.c_str(), 0600); }, "not a regular file", false},
        {"another user's", [&] { writeKey(file); EXPECT_EQ(chown(file.c_str(), 65534, 65534), 0); }, "another user", true},
        {"in a folder others may write", [&] { writeKey(file); chmod(m_Dir.c_str(), 0777); }, "folder", false},
        {"in a sticky folder all may write", [&] { writeKey(file); chmod(m_Dir.c_str(), 01777); }, "folder", false},
        {"in a folder the group may write", [&] { writeKey(file); chmod(m_Dir.c_str(), 0770); }, "folder", false},
        {"in another user's folder", [&] { writeKey(file); EXPECT_EQ(chown(m_Dir.c_str(), 65534, 65534), 0); }, "folder", true},
    };
    for (const auto& c : cases)
    {
        if (c.needsRoot && !root)
            continue;
        // Each case starts from a fresh folder at 0755, writable by its owner alone, so only the
        // case's own change can get the file refused.
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        chmod(m_Dir.c_str(), 0755);
        c.make();
        ProtectKey key{};
        std::string problem;
        EXPECT_FALSE(LoadProtectKey(key, &problem)) << c.what;
        // The message begins with the key file's path and a colon.
        EXPECT_EQ(problem.rfind(file.string() + ": ", 0), 0u) << c.what << ": " << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.what << ": " << problem;
        // The key's digits never appear in the message.
        EXPECT_EQ(problem.find(hex), std::string::npos) << c.what;
        CZelStringProtector protector;
        std::string out;
        EXPECT_FALSE(protector.Protect(std::string_view("x"), out)) << c.what;
        struct stat info{};
        // lstat does not follow a link; a regular file left in place must still hold the same key.
        if (lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        {
            std::ifstream in(file);
            std::string text;
            in >> text;
            EXPECT_EQ(text, hex) << c.what << ": the file was replaced";
        }
        // Loading through a dangling link must not create its target.
        EXPECT_FALSE(fs::exists(m_Dir / "missing.key")) << c.what;
    }
    // The same file, private in a private folder, serves.
    fs::remove_all(m_Dir);
    fs::create_directories(m_Dir);
    // A 0700 folder with a 0600 file is accepted; the digits map pairwise to bytes in order.
    chmod(m_Dir.c_str(), 0700);
    writeKey(file);
    ProtectKey key{};
    ASSERT_TRUE(LoadProtectKey(key));
    EXPECT_EQ(key, (ProtectKey{0x8f, 0x3a, 0x2b, 0x4c, 0x5d, 0x6e, 0x7f, 0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7, 0x08}));
}

TEST(Base64Test, DecoderIsStrict)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ZelBase64::Decode("QUJD", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'A', 'B', 'C'}));
    // A trailing CR LF after the last group is allowed.
    EXPECT_TRUE(ZelBase64::Decode("QUI=\r\n", bytes));
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_TRUE(ZelBase64::Decode("QQ==", bytes));
    EXPECT_EQ(bytes.size(), 1u);
    // Each bad input breaks one rule: whole groups of four, at most two padding characters and
    // only at the end, nothing after them, and only the Base64 alphabet.
    for (const char* bad : {"QUJ", "Q===", "QU=J", "QUJD=", "QU*D", "=QUJ"})
        EXPECT_FALSE(ZelBase64::Decode(bad, bytes)) << bad;
    // Encode pads to a whole group.
    EXPECT_EQ(ZelBase64::Encode(reinterpret_cast<const uint8_t*>("AB"), 2), "QUI=");
}

} // namespace
