#include "ZelStringProtector.h"

#include "ZelBase64.h"
#include "ZelCStringConversions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBlock = 16;
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusUnsuccessful = 0xC0000001;

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Memory that held plain text is cleared whenever it is given back, on every path: also when
// a decryption fails half-way or a buffer shrinks.
template <typename T>
struct CCleansingAllocator
{
    using value_type = T;
    CCleansingAllocator() = default;
    template <typename U>
    CCleansingAllocator(const CCleansingAllocator<U>&)
    {
    }
    T* allocate(size_t count) { return std::allocator<T>().allocate(count); }
    void deallocate(T* bytes, size_t count)
    {
        OPENSSL_cleanse(bytes, count * sizeof(T));
        std::allocator<T>().deallocate(bytes, count);
    }
    bool operator==(const CCleansingAllocator&) const = default;
};
using SecretBytes = std::vector<uint8_t, CCleansingAllocator<uint8_t>>;

// One whole-buffer AES-128-CBC pass with PKCS#7 block padding. Every call starts from the
// key material, so no chaining state carries over between operations.
bool Crypt(bool encrypt, const ProtectKey& key, const uint8_t (&iv)[kBlock], const uint8_t* in, size_t inSize,
           SecretBytes& out)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context)
        return false;
    if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return false;
    out.assign(inSize + kBlock, 0);
    int written = 0;
    int last = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written, in, static_cast<int>(inSize)) != 1)
        return false;
    if (EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
        return false;
    out.resize(static_cast<size_t>(written + last));
    return true;
}

} // namespace

CZelStringProtector::CZelStringProtector(const ProtectKey& key) : m_GivenKey(key) {}

CZelStringProtector::~CZelStringProtector()
{
    if (m_Key)
        OPENSSL_cleanse(m_Key->data(), m_Key->size());
    if (m_GivenKey)
        OPENSSL_cleanse(m_GivenKey->data(), m_GivenKey->size());
}

bool CZelStringProtector::Initialise()
{
    if (m_Key)
        return true;
    ProtectKey key{};
    const bool loaded = m_GivenKey ? (key = *m_GivenKey, true) : LoadProtectKey(key);
    if (!loaded)
    {
        m_LastStatus = kStatusUnsuccessful;
        OPENSSL_cleanse(key.data(), key.size());
        return false; // the next call tries again
    }
    m_Key = key;
    OPENSSL_cleanse(key.data(), key.size());
    m_LastStatus = kStatusSuccess;
    return true;
}

bool CZelStringProtector::Protect(std::string_view text, std::string& result)
{
    result.clear();
    if (text.empty())
        return true;
    const auto zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);

    std::lock_guard lock(m_Lock);
    if (!Initialise())
        return false;

    uint8_t seed[4];
    if (RAND_bytes(seed, sizeof seed) != 1)
    {
        m_LastStatus = kStatusUnsuccessful;
        return false;
    }
    uint8_t iv[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        iv[i] = seed[i % 4];

    // The text, then zeros up to the next whole block (one to sixteen of them).
    SecretBytes plain(kBlock * (text.size() / kBlock + 1), 0);
    std::copy(text.begin(), text.end(), plain.begin());

    SecretBytes cipher;
    if (!Crypt(true, *m_Key, iv, plain.data(), plain.size(), cipher))
    {
        m_LastStatus = kStatusUnsuccessful;
        return false;
    }
    std::vector<uint8_t> packed(seed, seed + 4);
    packed.insert(packed.end(), cipher.begin(), cipher.end());
    result = ZelBase64::Encode(packed.data(), packed.size());
    m_LastStatus = kStatusSuccess;
    return true;
}

bool CZelStringProtector::Unprotect(std::string_view text, std::string& result)
{
    result.clear();
    if (text.empty())
        return true;

    std::vector<uint8_t> packed;
    if (!ZelBase64::Decode(text, packed))
        return false;
    if (packed.size() < kBlock + 4)
        return true; // too short to hold anything: an empty text

    std::lock_guard lock(m_Lock);
    if (!Initialise())
        return false;

    uint8_t iv[kBlock];
    for (size_t i = 0; i < kBlock; ++i)
        iv[i] = packed[i % 4];
    SecretBytes plain;
    if (!Crypt(false, *m_Key, iv, packed.data() + 4, packed.size() - 4, plain))
    {
        m_LastStatus = kStatusUnsuccessful;
        return false;
    }

    // Every protected string holds the text, then one to sixteen zeros filling a whole block.
    // Anything else was changed after it was protected (or made with other key material) and
    // is refused rather than returned as garbage.
    const auto end = std::find(plain.begin(), plain.end(), uint8_t{0});
    const size_t textSize = static_cast<size_t>(end - plain.begin());
    const size_t fill = plain.size() - textSize;
    const bool wellFormed = fill >= 1 && fill <= kBlock && plain.size() % kBlock == 0 &&
                            std::all_of(end, plain.end(), [](uint8_t b) { return b == 0; }) &&
                            ZelCStringConversions::IsWellFormedUtf8(
                                std::string_view(reinterpret_cast<const char*>(plain.data()), textSize));
    // Straight from the buffer: assigning from its iterators would go through a temporary
    // copy that is freed uncleared.
    if (wellFormed)
        result.assign(reinterpret_cast<const char*>(plain.data()), textSize);
    m_LastStatus = wellFormed ? kStatusSuccess : kStatusUnsuccessful;
    return wellFormed;
}

bool CZelStringProtector::Protect(std::u16string_view text, std::u16string& result)
{
    result.clear();
    std::string plain = ZelCStringConversions::SecretWtoA(text);
    std::string protectedText;
    const bool ok = Protect(plain, protectedText);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return false;
    result = AtoW(protectedText);
    return true;
}

bool CZelStringProtector::Unprotect(std::u16string_view text, std::u16string& result)
{
    result.clear();
    std::string plain;
    const bool ok = Unprotect(WtoA(text), plain);
    if (ok)
        result = AtoW(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}
