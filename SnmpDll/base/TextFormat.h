// printf-style formatting into UTF-16 texts. Arguments for "%s" are UTF-8; use Narrow() to
// pass a UTF-16 text. Numbers are formatted in the C locale whatever the process set.
#pragma once

#include <locale.h>
#include <string>
#include <string_view>

// A locale made once and given back when the library unloads, so that texts and character
// classes never follow the locale a host program chose.
class CLocaleHandle
{
public:
    CLocaleHandle(int categoryMask, const char* name) : m_Locale(newlocale(categoryMask, name, nullptr)) {}
    ~CLocaleHandle()
    {
        if (m_Locale)
            freelocale(m_Locale);
    }
    CLocaleHandle(const CLocaleHandle&) = delete;
    CLocaleHandle& operator=(const CLocaleHandle&) = delete;

    // Zero when the locale is not installed.
    locale_t Get() const { return m_Locale; }

private:
    locale_t m_Locale;
};

std::u16string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same, appended to text: no text of its own is made, which counts where a dump of
// thousands of rows is built line by line.
void AppendFormat(std::u16string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// UTF-8 form of a UTF-16 text, for "%s".
std::string Narrow(std::u16string_view text);
