/*
 * Builds a help answer on the shared instance in three steps: BeginHelp records the level's prefix
 * and clears the lines, AddHelpLine appends each command, and FinishHelp wraps them in a header.
 * For "Tev.Media.?" the prefix is "Tev.Media". Each listing must start with BeginHelp, or the
 * lines of the last listing stay.
 */
#include "commands/HelpListing.h"

void CHelpListing::BeginHelp(const SnmpKey::ComponentList& components)
{
    std::u16string prefix = SnmpKey::JoinAll(components);
    auto trimmed = [](char16_t c) { return c == u'.' || c == u'?'; };
    size_t start = 0;
    while (start < prefix.size() && trimmed(prefix[start]))
        ++start;
    size_t end = prefix.size();
    while (end > start && trimmed(prefix[end - 1]))
        --end;
    m_Prefix = prefix.substr(start, end - start);
    m_Lines.clear();
}

void CHelpListing::AddHelpLine(std::u16string_view line)
{
    m_Lines += u"\n\t\t\t";
    m_Lines += line;
}

std::u16string CHelpListing::FinishHelp() const
{
    if (m_Prefix.empty())
        return u"\n\tCommands:  " + m_Lines + u"\n";
    return u"\n\tSub-Commands for:  " + m_Prefix + m_Lines + u"\n";
}
