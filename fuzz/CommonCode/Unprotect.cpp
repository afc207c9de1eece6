// Arbitrary texts through Unprotect, and arbitrary bytes as ciphertext of a real format.
#include "ZelBase64.h"
#include "ZelStringProtector.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CZelStringProtector protector(ProtectKey{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    std::string plain;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!protector.Unprotect(text, plain) && !plain.empty())
        std::abort(); // no partial text on failure
    // The same bytes as a decoded protected string.
    const std::string encoded = ZelBase64::Encode(data, size);
    if (!protector.Unprotect(encoded, plain) && !plain.empty())
        std::abort();
    return 0;
}
