/*
 * Maps between settings words and their one-letter codes. A table built at compile time answers
 * code-to-word in one step, while word-to-code scans the list.
 */
#include "settings/SettingsVocabulary.h"

#include <array>

namespace SettingsVocabulary {

namespace {

struct VocabularyEntry
{
    char m_Code;
    std::string_view m_Word;
};

// Codes run over a to z and A to Y, and no code or word occurs twice, so the two directions are
// inverses of each other.
constexpr std::array<VocabularyEntry, 51> kVocabulary{{
    {'a', "Off"},          {'b', "On"},          {'c', "Default"},    {'d', "None"},
    {'e', "Auto"},         {'f', "Administrator"}, {'g', "Service"},  {'h', "User"},
    {'i', "No Stamp"},     {'j', "Confidential"}, {'k', "Demo"},      {'l', "Landscape"},
    {'m', "Portrait"},     {'n', "ReverseLandscape"}, {'o', "ReversePortrait"},
    {'p', "BlackWhite"},   {'q', "Gray"},        {'r', "Color"},      {'s', "CAD"},
    {'t', "Line"},         {'u', "Quality"},     {'v', "Draft"},      {'w', "Photo"},
    {'x', "Graphics"},     {'y', "TrailingEdge"}, {'z', "AllEdges"},  {'A', "Bond"},
    {'B', "Film"},         {'C', "Vellum"},      {'D', "Roll"},       {'E', "ByPass"},
    {'F', "Cassette"},     {'G', "Left"},        {'H', "Center"},     {'I', "Right"},
    {'J', "Top"},          {'K', "Rear"},        {'L', "Front"},      {'M', "Below"},
    {'N', "Reverse"},      {'O', "Job"},         {'P', "Set"},        {'Q', "JobSet"},
    {'R', "&Custom&"},     {'S', "%USERNAME%"},  {'T', "No Folder"},  {'U', "Folding"},
    {'V', "public"},       {'W', "ShrinkImage"}, {'X', "ClipImage"},  {'Y', "ExpandPage"},
}};

// Codes sit in ASCII letters only, so one slot per byte value finds a code's word directly.
constexpr std::array<std::string_view, 256> BuildWordsByCode()
{
    // Slots for bytes that are not codes stay as empty views, which WordOfCode reads as no word.
    std::array<std::string_view, 256> words{};
    for (const VocabularyEntry& entry : kVocabulary)
        words[static_cast<unsigned char>(entry.m_Code)] = entry.m_Word;
    return words;
}

constexpr std::array<std::string_view, 256> kWordsByCode = BuildWordsByCode();

} // namespace

std::optional<std::string_view> WordOfCode(std::string_view code)
{
    // Only one-byte strings can be codes: "l" gives "Landscape", while "ll" and "" give nullopt.
    if (code.size() != 1)
        return std::nullopt;
    const std::string_view word = kWordsByCode[static_cast<unsigned char>(code[0])];
    if (word.empty())
        return std::nullopt;
    return word;
}

std::optional<std::string_view> CodeOfWord(std::string_view word)
{
    for (const VocabularyEntry& entry : kVocabulary)
        if (entry.m_Word == word)
            return std::string_view(&entry.m_Code, 1);
    return std::nullopt;
}

} // namespace SettingsVocabulary
