#include "base/TextFormat.h"

#include "ZelCStringConversions.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>
#include <vector>

namespace {

// A C locale for this thread while formatting, so that a host program's numeric locale
// never changes the texts.
class CCLocaleScope
{
public:
    CCLocaleScope()
    {
        static const CLocaleHandle cLocale(LC_ALL_MASK, "C");
        m_Previous = cLocale.Get() ? uselocale(cLocale.Get()) : nullptr;
    }
    ~CCLocaleScope()
    {
        if (m_Previous)
            uselocale(m_Previous);
    }

private:
    locale_t m_Previous;
};

// Formats into a buffer of the stack when the result fits, else into one of the heap, and
// appends the UTF-16 form to text.
void AppendFormatted(std::u16string& text, const char* format, va_list args)
{
    CCLocaleScope cLocale;
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    if (needed < 0)
    {
        va_end(copy);
        return;
    }
    const auto size = static_cast<size_t>(needed);
    std::vector<char> large;
    const char* formatted = small;
    if (size >= sizeof small)
    {
        large.resize(size + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        formatted = large.data();
    }
    va_end(copy);
    const std::string_view bytes(formatted, size);
    // ASCII widens as it stands; anything else (and a zero, where the text ends) is converted.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0; }))
        text.append(bytes.begin(), bytes.end());
    else
        text += AtoW(bytes);
}

} // namespace

std::u16string FormatText(const char* format, ...)
{
    std::u16string result;
    va_list args;
    va_start(args, format);
    AppendFormatted(result, format, args);
    va_end(args);
    return result;
}

void AppendFormat(std::u16string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    AppendFormatted(text, format, args);
    va_end(args);
}

std::string Narrow(std::u16string_view text) { return WtoA(text); }
