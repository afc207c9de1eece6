#include "base/TextFormat.h"

#include "ZelCStringConversions.h"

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

} // namespace

std::u16string FormatText(const char* format, ...)
{
    CCLocaleScope cLocale;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::u16string result;
    if (needed < 0)
    {
        va_end(copy);
        return result;
    }
    if (static_cast<size_t>(needed) < sizeof small)
        result = AtoW(std::string_view(small, static_cast<size_t>(needed)));
    else
    {
        std::vector<char> large(static_cast<size_t>(needed) + 1);
        std::vsnprintf(large.data(), large.size(), format, copy);
        result = AtoW(std::string_view(large.data(), static_cast<size_t>(needed)));
    }
    va_end(copy);
    return result;
}

std::string Narrow(std::u16string_view text) { return WtoA(text); }
