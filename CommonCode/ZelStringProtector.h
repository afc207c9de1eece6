// Protected strings: texts kept encrypted (AES-128-CBC) and written as Base64.
//
// The Base64 text decodes to: 4 random bytes R (the IV is R repeated four times), then the
// ciphertext of the UTF-8 text followed by 1 to 16 zero bytes up to a whole block, plus one
// full block of PKCS#7 padding. Any program with the same key material reads the strings of
// any other.
#pragma once

#include "ProtectKey.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CZelStringProtector
{
public:
    // Key material comes from the settings (ProtectKey.h) on first use.
    CZelStringProtector() = default;
    // Key material given by the caller (tools and tests that hold their own key).
    explicit CZelStringProtector(const ProtectKey& key);
    ~CZelStringProtector();
    CZelStringProtector(const CZelStringProtector&) = delete;
    CZelStringProtector& operator=(const CZelStringProtector&) = delete;

    // Both return false without output on any failure; an empty text gives an empty result.
    bool Protect(std::u16string_view text, std::u16string& result);
    bool Unprotect(std::u16string_view text, std::u16string& result);

    // UTF-8 forms, for the settings documents.
    bool Protect(std::string_view text, std::string& result);
    bool Unprotect(std::string_view text, std::string& result);

    // Platform status of the last step, for diagnosis only.
    uint32_t LastStatus() const { return m_LastStatus; }

private:
    bool Initialise();

    std::mutex m_Lock;
    std::optional<ProtectKey> m_Key;
    std::optional<ProtectKey> m_GivenKey;
    uint32_t m_LastStatus = 0xC0000001;
};
