// The credential proof against values made independently (Python's hashlib), and the checks
// of accounting names and passwords in every access mode.
#include "ZelCStringConversions.h"
#include "base/ResultCodes.h"
#include "printerdata/TevCredentialProof.h"

#include <gtest/gtest.h>

#include <string>

using namespace TevSnmpAgentDataTypes;

namespace {

std::vector<uint8_t> Bytes(int first, int step, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(first + step * static_cast<int>(i)));
    return bytes;
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Both buffers are 64 bytes long, the one length CredentialProof accepts; SaltsOfAnotherLengthFail
// shows that 0, 63 and 65 bytes are refused for either argument.
const std::vector<uint8_t> kSession = Bytes(0, 1, 64);   // 00 01 .. 3f
const std::vector<uint8_t> kSalt = Bytes(255, -1, 64);   // ff fe .. c0

// hashlib.sha512(session + hashlib.sha512(salt + password.encode('utf-16-le')).digest()).hexdigest()
const std::string kSecret1 =
    "5b04abcd74b3b56b588fe41127982963f5b09dcbd89926cb860f1903cbb05739ab3ac35e7411e3e7718d1edc0b47577b5561bf8a8183651410ddebfd63bee278";
// kEmpty, kGruesse and kSmileyX are computed by the same formula as kSecret1, for the passwords
// paired with them in SameBytesAsAnIndependentSha512.
const std::string kEmpty =
    "26f7d90042209f7fefd96d420f86515b7bac32623081d13066d1edfddcbbbd220f311e3ae3974f2db7938efc09a694f2af3bdc2547938a5b686d4e1660fbfb14";
const std::string kGruesse =
    "cc5da7c9e447d72437b5b793b83acd03fedf698b72a43d9e7e6bca8575b59b45cc1d4a27b42e0a6e6c5be9136e360455c9e9a16976208ac45def2286570471b8";
const std::string kSmileyX =
    "9c3600f8c1fdf3ce12f9073c318177f68a6d7aa8bccbded531ca4a219c30dd3c077bb25b560243d9597a98c19386026c90af04e6710bd840a9448834e03401de";

// Each 128-digit hex string becomes 64 bytes through FromHex, so comparing it with the whole proof
// as a vector also checks the proof's length.
TEST(CredentialProofTest, SameBytesAsAnIndependentSha512)
{
    const struct
    {
        std::u16string password;
        // A reference is enough here because it points at the namespace-level strings, which
        // outlive the array.
        const std::string& expected;
    } cases[] = {
        {u"Secret-1", kSecret1},
        {u"", kEmpty},
        {u"Gr\u00fc\u00dfe!", kGruesse},
        {u"\U0001F600x", kSmileyX}, // a surrogate pair: two units, each little-endian
    };
    for (const auto& c : cases)
    {
        CProofBytes proof{};
        // ASSERT ends the test at the first password whose proof cannot be built, so a later
        // EXPECT never compares an unfilled proof.
        ASSERT_TRUE(CredentialProof(c.password, kSession, kSalt, proof));
        EXPECT_EQ(std::vector<uint8_t>(proof.begin(), proof.end()), FromHex(c.expected));
    }
}

TEST(CredentialProofTest, SaltsOfAnotherLengthFail)
{
    CProofBytes proof{};
    for (size_t size : {0u, 63u, 65u})
    {
        EXPECT_FALSE(CredentialProof(u"Secret-1", Bytes(0, 1, size), kSalt, proof)) << size;
        EXPECT_FALSE(CredentialProof(u"Secret-1", kSession, Bytes(0, 1, size), proof)) << size;
    }
}

// A store whose accounting lists hold "alice" (password Secret-1) and a few broken entries.
class ValidationTest : public ::testing::Test
{
protected:
    // The entries get indices 1 to 5: "alice" matches "Secret-1", "Alice" matches the empty
    // password, a second "alice" carries the empty-password token, and two entries have a
    // shortened token or salt.
    void SetUp() override
    {
        m_Store.m_UserAccountingInfo.m_SessionSalt = kSession;
        m_Store.m_AccountingUsers.push_back(User(1, u"alice", FromHex(kSecret1)));
        m_Store.m_AccountingUsers.push_back(User(2, u"Alice", FromHex(kEmpty)));
        // The same name again: only the first entry counts.
        m_Store.m_AccountingUsers.push_back(User(3, u"alice", FromHex(kEmpty)));
        std::vector<uint8_t> half = FromHex(kSecret1);
        // The token keeps only the first 32 of the proof's 64 bytes, so a right password agrees
        // with all of them and gives UnspecifiedError, while a wrong one differs inside them and
        // gives PasswordNotValid.
        half.resize(32);
        m_Store.m_AccountingUsers.push_back(User(4, u"halftoken", half));
        CTevAccountingUserEntry shortSalt = User(5, u"shortsalt", FromHex(kSecret1));
        // A 63-byte client salt makes even the right password fail with PasswordNotValid.
        shortSalt.m_ClientAuthSalt.pop_back();
        m_Store.m_AccountingUsers.push_back(shortSalt);

        CTevAccountingChildEntry project;
        project.m_Index = 1;
        project.m_Name = u"Bridge";
        project.m_ClientAuthSalt = kSalt;
        // The project's token is the proof of "Grüße!", so only that exact text validates
        // "Bridge".
        project.m_ClientAuthToken = FromHex(kGruesse);
        m_Store.m_Projects.push_back(project);
    }

    // Every entry gets kSalt, so its token equals the proof of its password under kSession.
    static CTevAccountingUserEntry User(uint32_t index, const char16_t* name, std::vector<uint8_t> token)
    {
        CTevAccountingUserEntry user;
        user.m_Index = index;
        user.m_Name = name;
        user.m_ClientAuthSalt = kSalt;
        user.m_ClientAuthToken = std::move(token);
        return user;
    }

    // gtest builds a new fixture for each test, so SetUp refills the store and no test sees
    // another test's changes.
    CTevPrinterDataStore m_Store;
};

// The cases show the rules for each mode: None accepts anything, Required rejects only an empty
// name, Dropdown needs an exactly listed name and ignores the password, and Password checks both.
// 0, 5 and -1 are not modes.
TEST_F(ValidationTest, EveryAccessMode)
{
    using namespace AccountingAccess;
    constexpr uint32_t ok = SnmpResult::Success;
    constexpr uint32_t badName = SnmpResult::NameNotValid;
    constexpr uint32_t badPassword = SnmpResult::PasswordNotValid;
    constexpr uint32_t unknown = SnmpResult::AccountingAccessUnknown;
    const struct
    {
        int32_t access;
        std::u16string name;
        std::u16string password;
        uint32_t expected;
    } cases[] = {
        {None, u"", u"", ok},
        {None, u"nobody", u"wrong", ok},
        {Required, u"", u"", badName},
        {Required, u"nobody", u"", ok},
        {Dropdown, u"", u"", badName},
        {Dropdown, u"nobody", u"", badName},
        {Dropdown, u"alice", u"wrong", ok},
        {Dropdown, u"ALICE", u"", badName}, // names are compared exactly
        {Password, u"alice", u"Secret-1", ok},
        {Password, u"alice", u"secret-1", badPassword}, // another letter case
        {Password, u"alice", u"", badPassword},         // what ValidateName asks
        {Password, u"Alice", u"", ok},                  // a name whose password is empty
        {Password, u"nobody", u"Secret-1", badName},
        {Password, u"", u"", badName},
        {Password, u"shortsalt", u"Secret-1", badPassword}, // a client salt of 63 bytes
        {Password, u"halftoken", u"wrong", badPassword},    // differs within the short token
        {Password, u"halftoken", u"Secret-1", SnmpResult::UnspecifiedError}, // agrees as far as it goes
        {0, u"alice", u"Secret-1", unknown},
        {5, u"alice", u"Secret-1", unknown},
        {-1, u"", u"", unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidateUser(m_Store, c.access, c.name, c.password), c.expected)
            << c.access << " " << WtoA(c.name) << " " << WtoA(c.password);

    EXPECT_EQ(ValidateChild(m_Store, m_Store.m_Projects, Password, u"Bridge", u"Gr\u00fc\u00dfe!"), ok);
    EXPECT_EQ(ValidateChild(m_Store, m_Store.m_Projects, Password, u"Bridge", u"Grusse!"), badPassword);
    // m_Departments stays empty in SetUp, so the project's name is not found there.
    EXPECT_EQ(ValidateChild(m_Store, m_Store.m_Departments, Dropdown, u"Bridge", u""), badName);
}

TEST_F(ValidationTest, SessionSaltOfAnotherLengthFailsEveryPassword)
{
    // With a 63-byte session salt, every Password check fails, even the empty password that
    // matches "Alice". The Dropdown check does not depend on the salt.
    m_Store.m_UserAccountingInfo.m_SessionSalt.pop_back();
    EXPECT_EQ(ValidateUser(m_Store, AccountingAccess::Password, u"alice", u"Secret-1"), SnmpResult::PasswordNotValid);
    EXPECT_EQ(ValidateUser(m_Store, AccountingAccess::Password, u"Alice", u""), SnmpResult::PasswordNotValid);
    EXPECT_EQ(ValidateUser(m_Store, AccountingAccess::Dropdown, u"alice", u""), SnmpResult::Success);
}

// Whichever byte of the token differs, the answer is the same.
TEST_F(ValidationTest, AnyDifferingByteFails)
{
    // The positions cover the first byte, the last byte of the first half (31), and the last two
    // bytes of the 64.
    for (size_t at : {0u, 1u, 31u, 62u, 63u})
    {
        // Each flip works on a copy, so every position starts from the unchanged token.
        CTevPrinterDataStore store = m_Store;
        store.m_AccountingUsers[0].m_ClientAuthToken[at] ^= 0x01;
        EXPECT_EQ(ValidateUser(store, AccountingAccess::Password, u"alice", u"Secret-1"), SnmpResult::PasswordNotValid)
            << at;
    }
    // Bytes beyond the proof's 64 are not part of it.
    CTevPrinterDataStore longer = m_Store;
    // The token becomes 65 bytes long, and it still passes because only the first 64 are compared.
    longer.m_AccountingUsers[0].m_ClientAuthToken.push_back(0x55);
    EXPECT_EQ(ValidateUser(longer, AccountingAccess::Password, u"alice", u"Secret-1"), SnmpResult::Success);
}

} // namespace
