/*
 * Collects --set and --set-stdin options in command-line order while arguments are parsed, and
 * applies them to a settings document later. A --set-stdin value is not read until Apply, so
 * parsing never touches standard input. Apply stops at the first key or value the settings refuse.
 */
#include "SettingOptions.h"

#include "settings/PrintTicketWriter.h"

#include <cstring>
#include <unistd.h>

const char* const kSettingOptionsUsage =
    "      --set KEY=VALUE sets a driver settings key; --set-stdin KEY reads its value from\n"
    "      standard input (for passwords)\n";

namespace {

// A value on standard input is one line; more than this is no settings value.
constexpr size_t kMaxStandardInputValue = 64 * 1024;

// Reads standard input to its end as one value, then drops one final newline and then one carriage
// return, so "secret\r\n" gives "secret". A failed read, even one cut short by a signal, is an
// error. The size is checked after each append, so up to one buffer past the limit is read before
// the value is refused.
bool ReadStandardInputValue(std::string& value, std::string& error)
{
    value.clear();
    char buffer[4096];
    while (true)
    {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0)
        {
            error = std::string("standard input cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        value.append(buffer, static_cast<size_t>(got));
        if (value.size() > kMaxStandardInputValue)
        {
            error = "standard input holds more than one settings value";
            return false;
        }
    }
    if (value.ends_with('\n'))
        value.pop_back();
    if (value.ends_with('\r'))
        value.pop_back();
    return true;
}

} // namespace

bool CSettingOptions::Take(int argc, char** argv, int& i, std::string& error)
{
    const bool fromStandardInput = std::strcmp(argv[i], "--set-stdin") == 0;
    if (!fromStandardInput && std::strcmp(argv[i], "--set") != 0)
        return false;
    if (i + 1 >= argc)
    {
        error = std::string(argv[i]) + " needs " + (fromStandardInput ? "a key" : "KEY=VALUE");
        return true;
    }
    const std::string argument = argv[++i];
    if (fromStandardInput)
    {
        // Take still returns true with error set, so a second --set-stdin is recorded and also
        // reported.
        if (ReadsStandardInput())
            error = "--set-stdin can be given once only";
        m_Options.push_back({argument, std::nullopt});
        return true;
    }
    const size_t equals = argument.find('=');
    // equals == 0 refuses an empty key such as "=on"; an empty value, as in "Key=", is kept.
    if (equals == std::string::npos || equals == 0)
    {
        error = "--set needs KEY=VALUE: '" + argument + "'";
        return true;
    }
    m_Options.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    return true;
}

bool CSettingOptions::ReadsStandardInput() const
{
    for (const Option& option : m_Options)
        if (!option.m_Value)
            return true;
    return false;
}

std::vector<std::string> CSettingOptions::Keys() const
{
    std::vector<std::string> keys;
    for (const Option& option : m_Options)
        keys.push_back(option.m_Key);
    return keys;
}

bool CSettingOptions::Apply(SettingsDocument& settings, std::string& error) const
{
    for (const Option& option : m_Options)
    {
        std::string value;
        // Standard input is read here, in the option's place in the order, so a later --set for
        // the same key still wins over it.
        if (option.m_Value)
            value = *option.m_Value;
        else if (!ReadStandardInputValue(value, error))
            return false;
        if (!SetSettingFromText(settings, option.m_Key, value, error))
            return false;
    }
    return true;
}
