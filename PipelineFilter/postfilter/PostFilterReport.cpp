/*
 * Turns a CPostFilterReport into "key=value" lines and back. Format writes five lines in a fixed
 * order (header, code, dialog, page-setup, reason), with each outcome written as the word at its
 * enum value's index in the tables below. Parse reads lines in any order and keeps each field's
 * default when its line is missing or unreadable.
 */
#include "postfilter/PostFilterReport.h"


#include <array>
#include <charconv>

namespace {

// Indexed by HeaderOutcome's value, so the order must match the enum's: NotConnected (4) is
// written "not-connected".
constexpr std::array<std::string_view, 6> kHeaderWords{"stopped",       "written", "not-wanted", "no-ticket",
                                                        "not-connected", "not-made"};
constexpr std::array<std::string_view, 4> kDialogWords{"not-shown", "accepted", "cancelled", "failed"};
constexpr std::array<std::string_view, 3> kPageSetupWords{"not-asked", "expanded", "none-found"};

// The matching word's index becomes the enum value; an unknown word leaves outcome as it was.
template <typename Outcome, size_t N>
bool ParseWord(std::string_view word, const std::array<std::string_view, N>& words, Outcome& outcome)
{
    for (size_t i = 0; i < N; ++i)
        if (words[i] == word)
        {
            outcome = static_cast<Outcome>(i);
            return true;
        }
    return false;
}

// Line breaks inside the reason would start lines of their own.
std::string OneLine(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

} // namespace

std::string CPostFilterReport::Format() const
{
    std::string text;
    text.append("header=").append(kHeaderWords[static_cast<size_t>(m_Header)]).append("\n");
    text.append("code=").append(std::to_string(m_Code)).append("\n");
    text.append("dialog=").append(kDialogWords[static_cast<size_t>(m_Dialog)]).append("\n");
    text.append("page-setup=").append(kPageSetupWords[static_cast<size_t>(m_PageSetup)]).append("\n");
    // Parse splits at every line feed, so a reason of "a\r\nb" is written as "a  b" to come back
    // whole.
    text.append("reason=").append(OneLine(m_Reason)).append("\n");
    return text;
}

CPostFilterReport CPostFilterReport::Parse(std::string_view text)
{
    CPostFilterReport report;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its line feed; npos then ends the loop after that line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Only the first '=' splits the line, so a reason containing '=' keeps it.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        // A repeated key overwrites the earlier value. A code that is not a number, or overflows
        // uint32_t, leaves m_Code unchanged, since from_chars does not write on error.
        if (key == "header")
            ParseWord(value, kHeaderWords, report.m_Header);
        else if (key == "dialog")
            ParseWord(value, kDialogWords, report.m_Dialog);
        else if (key == "page-setup")
            ParseWord(value, kPageSetupWords, report.m_PageSetup);
        else if (key == "code")
            std::from_chars(value.data(), value.data() + value.size(), report.m_Code);
        else if (key == "reason")
            report.m_Reason = value;
    }
    return report;
}
