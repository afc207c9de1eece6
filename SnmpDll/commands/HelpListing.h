// The "?" answer of every command level: a header naming the level, then one line per
// command, each after "\n\t\t\t".
#pragma once

#include "commands/CommandKey.h"

#include <string>
#include <string_view>

class CHelpListing
{
public:
    // The prefix is the whole key with '.' and '?' removed from both ends.
    void BeginHelp(const SnmpKey::ComponentList& components);
    void AddHelpLine(std::u16string_view line);
    std::u16string FinishHelp() const;

private:
    std::u16string m_Prefix;
    std::u16string m_Lines;
};
