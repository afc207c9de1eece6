/*
 * Builds a diagnostic line from a system error code: the code in lower-case hexadecimal, then the
 * message table's text for it, if any, with trailing white space trimmed.
 */
#include "base/FormatSystemError.h"

#include "SystemMessages.h"

namespace {

std::u16string LowerHex(uint32_t value)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string hex;
    // The do-while always emits at least one digit, so code 0 gives "0"; 0x1F gives "1f".
    do
    {
        hex.insert(hex.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value);
    return hex;
}

bool IsWhiteSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

} // namespace

std::u16string FormatSystemError(uint32_t code)
{
    std::u16string result = u"Error 0x" + LowerHex(code);
    std::u16string message;
    if (FormatSystemMessage(code, message))
    {
        while (!message.empty() && IsWhiteSpace(message.back()))
            message.pop_back();
        result += u": " + message;
    }
    return result;
}
