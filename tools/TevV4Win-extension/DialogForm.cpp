/*
 * Turns a job's settings into dialog fields, and an answers text back into settings. kFields pairs
 * each setting key with a label and marks the passwords. ShownValue shows plain fields by value
 * and password fields only as set or not set, and SetFieldValue writes one value through
 * SetByName, turning any std::exception into a message. ApplyAnswersFile feeds Key=Value lines
 * through SetFieldValue in order and stops at the first cancel word or bad line, leaving earlier
 * lines' settings applied.
 */
#include "DialogForm.h"

#include "settings/SettingsDocument.h"

#include <exception>

namespace {

constexpr DialogField kFields[] = {
    {"User", "User", false},
    {"UserPassword", "User password", true},
    {"Project", "Project", false},
    {"ProjectPassword", "Project password", true},
    {"Department", "Department", false},
    {"DepartmentPassword", "Department password", true},
    {"Copies", "Copies", false},
    {"ColorMode", "Color mode", false},
    {"MediaType", "Media", false},
    {"Quality", "Quality", false},
    {"Orientation", "Orientation", false},
    {"Collation", "Collation", false},
    {"Scaling", "Scaling (%)", false},
    {"Stamp", "Stamp", false},
};

std::string_view Trim(std::string_view text)
{
    // Only ASCII space, tab, carriage return and line feed count as blank; any other whitespace
    // stays.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsCancelWord(std::string_view text)
{
    constexpr std::string_view kCancel = "cancel";
    // An exact, ASCII case-blind match: "Cancel" and "CANCEL" match, while "cancel now" already
    // fails on its length.
    if (text.size() != kCancel.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kCancel[i])
            return false;
    }
    return true;
}

} // namespace

std::span<const DialogField> DialogFields()
{
    return kFields;
}

std::string ShownValue(const AllSettingsDocument& settings, const DialogField& field)
{
    if (!field.m_Secret)
        return settings.GetByName(field.m_Key);
    // The protected form of an empty password is empty, so the stored form tells without
    // unprotecting anything.
    const auto& stored = settings.StoredValues();
    const auto value = stored.find(settings.KeyId(field.m_Key));
    return value != stored.end() && !value->second.empty() ? "set" : "not set";
}

bool SetFieldValue(AllSettingsDocument& settings, std::string_view key, std::string_view value, std::string& error)
{
    try
    {
        settings.SetByName(key, value);
        return true;
    }
    catch (const std::exception&)
    {
        error = "the password cannot be protected (no key material: TEV_PROTECT_KEY, TEV_PROTECT_KEY_FILE)";
        return false;
    }
}

DialogDecision ApplyAnswersFile(std::string_view text, AllSettingsDocument& settings, std::string& error)
{
    int lineNumber = 0;
    while (!text.empty())
    {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline: with no '\n' left, the rest is one line and the loop
        // ends after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Numbering counts every line from 1, blank and comment lines included.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        // The word is checked on the trimmed line before any '=' is looked for, so "  Cancel "
        // cancels.
        if (IsCancelWord(trimmed))
            return DialogDecision::Cancel;
        const size_t equals = line.find('=');
        const std::string_view key = Trim(line.substr(0, equals));
        if (equals == std::string_view::npos || settings.KeyId(key) < 0)
        {
            error = "answers line " + std::to_string(lineNumber) + ": not a setting of the job (Key=Value or cancel)";
            return DialogDecision::Error;
        }
        if (!SetFieldValue(settings, key, Trim(line.substr(equals + 1)), error))
        {
            error = "answers line " + std::to_string(lineNumber) + ": " + error;
            return DialogDecision::Error;
        }
    }
    return DialogDecision::Print;
}
