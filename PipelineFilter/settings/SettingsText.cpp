/*
 * Serialises a settings document to its single-line text form and parses it back. The writer and
 * the reader each run the same chained TextChecksum from seed 23 over every identifier token and
 * every plain value, in map order. A text read back therefore matches only when both sides saw the
 * same pairs. ReadSettingsText builds a fresh map and hands it to the document only after that
 * check passes.
 */
#include "settings/SettingsText.h"

#include "settings/DecimalText.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsVocabulary.h"
#include "settings/ZelXmlText.h"

#include <charconv>
#include <vector>

namespace {

constexpr uint32_t kChecksumSeed = 23;
constexpr size_t kMaxNameBytes = 100;

std::string FormatUnsigned(uint32_t value)
{
    // Sixteen bytes hold the longest uint32_t, 4294967295, which has ten digits.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Doubles each "|" and ends the value with one: "a|b" becomes "a||b|", and "" becomes "|".
void AppendDoublingBars(std::string& out, std::string_view value)
{
    for (const char c : value)
    {
        out += c;
        if (c == '|')
            out += '|';
    }
    out += '|';
}

// Every "|" ends a token (empty ones included); what follows the last "|" is a token only
// when there is something.
std::vector<std::string_view> SplitTokens(std::string_view text)
{
    std::vector<std::string_view> tokens;
    size_t begin = 0;
    // "762|1|x|" splits into "762", "1", "x"; "5|a||b|" splits into "5", "a", "", "b".
    while (begin < text.size())
    {
        const size_t bar = text.find('|', begin);
        if (bar == std::string_view::npos)
        {
            tokens.push_back(text.substr(begin));
            break;
        }
        tokens.push_back(text.substr(begin, bar - begin));
        begin = bar + 1;
    }
    return tokens;
}

} // namespace

std::string WriteSettingsText(SettingsDocument& document)
{
    std::string name;
    // The name is normalised only when key 0 is present; SetName writes it back through SetValue.
    if (document.GetValue(0, name))
    {
        std::string_view trimmed = ZelXmlText::Trim(name);
        if (trimmed.size() > kMaxNameBytes)
            trimmed = trimmed.substr(0, kMaxNameBytes);
        document.SetName(trimmed);
    }

    uint32_t checksum = kChecksumSeed;
    std::string body;
    for (const auto& [id, stored] : document.StoredValues())
    {
        const std::string idText = DecimalText::FormatInt32(id);
        body += idText;
        body += '|';
        checksum = ZelXmlText::TextChecksum(idText, checksum);

        // The checksum covers the trimmed value before any coding, which is the same form the
        // reader ends with.
        const std::string_view value = ZelXmlText::Trim(stored);
        checksum = ZelXmlText::TextChecksum(value, checksum);
        if (SettingsVocabulary::WordOfCode(value))
        {
            // A value that looks like a code is repeated, so the reader takes it literally.
            AppendDoublingBars(body, value);
            AppendDoublingBars(body, value);
        }
        else
        {
            // A listed word travels as its code, so "Landscape" under 33 gives "33|l|". Other
            // values, protected ones included, are written as they are.
            AppendDoublingBars(body, SettingsVocabulary::CodeOfWord(value).value_or(value));
        }
    }
    return FormatUnsigned(checksum) + "|" + body;
}

bool ReadSettingsText(std::string_view text, SettingsDocument& document)
{
    const std::vector<std::string_view> tokens = SplitTokens(text);
    if (tokens.empty())
        return false;

    std::map<int, std::string> values;
    uint32_t checksum = kChecksumSeed;
    size_t at = 1;
    while (at + 1 < tokens.size())
    {
        const std::string_view idToken = tokens[at];
        const int id = DecimalText::ParseInt32(ZelXmlText::Trim(idToken));

        std::string value(tokens[at + 1]);
        at += 2;
        // An empty token between two others is a doubled "|" inside the value.
        while (at + 1 < tokens.size() && tokens[at].empty())
        {
            value += '|';
            value += tokens[at + 1];
            at += 2;
        }

        // A lone code expands to its word ("l" to "Landscape"). A code followed by the same token
        // was written doubled and stays the literal "l".
        if (const auto word = SettingsVocabulary::WordOfCode(value))
        {
            if (at < tokens.size() && tokens[at] == value)
                ++at;
            else
                value = *word;
        }

        checksum = ZelXmlText::TextChecksum(idToken, checksum);
        checksum = ZelXmlText::TextChecksum(value, checksum);
        // Negative identifiers still count in the checksum but are not kept.
        if (id >= 0)
            values[id] = std::move(value);
    }

    // The checksum token must equal the decimal text exactly, so "0762" fails where "762" would
    // pass.
    if (FormatUnsigned(checksum) != tokens[0])
        return false;
    document.ReplaceStoredValues(std::move(values), std::string(tokens[0]));
    return true;
}
