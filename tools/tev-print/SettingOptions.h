// The options with which a user of tev-print changes the driver settings of a job, as a print
// dialog would: over the print ticket's settings, or over the driver's defaults without one.
//
//   --set KEY=VALUE    any settings key (protected keys, the passwords, are stored protected)
//   --set-stdin KEY    the value from standard input, so that it stays out of the process list
//
// They apply in the order given; a later one for the same key wins.
#pragma once

#include <optional>
#include <string>
#include <vector>

class SettingsDocument;

extern const char* const kSettingOptionsUsage;

class CSettingOptions
{
public:
    // Takes argv[i] (and its value, moving i past it) when it is one of the options above.
    // False when it is not; a malformed one sets error (and returns true).
    bool Take(int argc, char** argv, int& i, std::string& error);

    bool Empty() const { return m_Options.empty(); }
    bool ReadsStandardInput() const;
    // The keys given, in order.
    std::vector<std::string> Keys() const;

    // False, with a message naming the key, for a key that is not a settings key or a value it
    // does not take; standard input is read here.
    bool Apply(SettingsDocument& settings, std::string& error) const;

private:
    struct Option
    {
        std::string m_Key;
        std::optional<std::string> m_Value;  // none: from standard input
    };
    std::vector<Option> m_Options;
};
