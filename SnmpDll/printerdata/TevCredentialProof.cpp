/*
 * Computes the SHA-512 credential proof through OpenSSL's EVP digest interface and checks
 * accounting names and passwords against the store's lists. ValidateUser and ValidateChild both
 * hand the store's single session salt to Validate. Validate picks the check by access mode, and
 * in password mode it calls PasswordCheck, which rebuilds the proof with the row's client salt and
 * compares it with the row's client token. Every buffer that holds password bytes or an
 * intermediate digest is a CWiped, so it is cleansed on every return path.
 */
#include "printerdata/TevCredentialProof.h"

#include "base/ResultCodes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace TevSnmpAgentDataTypes {

namespace {

struct CDigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-512 of first followed by second.
bool Sha512(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize, CProofBytes& digest)
{
    const std::unique_ptr<EVP_MD_CTX, CDigestContextFree> context(EVP_MD_CTX_new());
    unsigned int size = 0;
    // The second update is skipped when there is nothing to add, so an empty password's buffer is
    // never passed on; success also needs the final size to be exactly 64 bytes.
    return context && EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) == 1 &&
           EVP_DigestUpdate(context.get(), first, firstSize) == 1 &&
           (secondSize == 0 || EVP_DigestUpdate(context.get(), second, secondSize) == 1) &&
           EVP_DigestFinal_ex(context.get(), digest.data(), &size) == 1 && size == kProofSize;
}

// Wipes what it holds when it goes.
template <class TBytes>
struct CWiped
{
    TBytes m_Bytes{};
    // OPENSSL_cleanse is used so the wipe is not dropped as a dead store; for a vector only the
    // bytes up to its size are wiped, not its spare capacity.
    ~CWiped() { OPENSSL_cleanse(m_Bytes.data(), m_Bytes.size()); }
};

uint32_t PasswordCheck(const std::vector<uint8_t>& sessionSalt, const CTevCredentialBytes& entry,
                       std::u16string_view password)
{
    CWiped<CProofBytes> proof;
    if (!CredentialProof(password, sessionSalt, entry.m_ClientAuthSalt, proof.m_Bytes))
        return SnmpResult::PasswordNotValid;
    const std::vector<uint8_t>& token = entry.m_ClientAuthToken;
    const size_t compared = std::min(token.size(), kProofSize);
    // An empty token compares 0 bytes, which counts as equal, and so ends as UnspecifiedError
    // below rather than PasswordNotValid.
    const bool differs = CRYPTO_memcmp(proof.m_Bytes.data(), token.data(), compared) != 0;
    if (differs)
        return SnmpResult::PasswordNotValid;
    // A token too short to hold a proof cannot be judged.
    return compared < kProofSize ? SnmpResult::UnspecifiedError : SnmpResult::Success;
}

template <class TEntry>
uint32_t Validate(const std::vector<uint8_t>& sessionSalt, const std::vector<TEntry>& list, int32_t access,
                  std::u16string_view name, std::u16string_view password)
{
    switch (access)
    {
    case AccountingAccess::None: return SnmpResult::Success;
    case AccountingAccess::Required: return name.empty() ? SnmpResult::NameNotValid : SnmpResult::Success;
    case AccountingAccess::Dropdown:
    case AccountingAccess::Password:
    {
        const TEntry* entry = name.empty() ? nullptr : FindRowByName(list, name);
        if (!entry)
            return SnmpResult::NameNotValid;
        return access == AccountingAccess::Dropdown ? SnmpResult::Success
                                                    : PasswordCheck(sessionSalt, *entry, password);
    }
    default: return SnmpResult::AccountingAccessUnknown;
    }
}

} // namespace

bool CredentialProof(std::u16string_view password, const std::vector<uint8_t>& sessionSalt,
                     const std::vector<uint8_t>& authenticationSalt, CProofBytes& proof)
{
    if (authenticationSalt.size() != kSaltSize)
        return false;
    CWiped<std::vector<uint8_t>> passwordBytes;
    // Reserving the full size first means push_back never reallocates, so no unwiped copy of the
    // password bytes is left behind in freed memory.
    passwordBytes.m_Bytes.reserve(password.size() * 2);
    for (const char16_t unit : password)
    {
        // UTF-16LE, low byte first: 'A' (0x0041) becomes 0x41, 0x00.
        passwordBytes.m_Bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        passwordBytes.m_Bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    CWiped<CProofBytes> inner;
    if (!Sha512(authenticationSalt.data(), kSaltSize, passwordBytes.m_Bytes.data(), passwordBytes.m_Bytes.size(),
                inner.m_Bytes))
        return false;
    if (sessionSalt.size() != kSaltSize)
        return false;
    return Sha512(sessionSalt.data(), kSaltSize, inner.m_Bytes.data(), kProofSize, proof);
}

uint32_t ValidateUser(const CTevPrinterDataStore& store, int32_t access, std::u16string_view name,
                      std::u16string_view password)
{
    return Validate(store.m_UserAccountingInfo.m_SessionSalt, store.m_AccountingUsers, access, name, password);
}

uint32_t ValidateChild(const CTevPrinterDataStore& store, const std::vector<CTevAccountingChildEntry>& list,
                       int32_t access, std::u16string_view name, std::u16string_view password)
{
    return Validate(store.m_UserAccountingInfo.m_SessionSalt, list, access, name, password);
}

} // namespace TevSnmpAgentDataTypes
