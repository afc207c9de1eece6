// What the print-time dialog shows and lets the user change: the job's accounting fields
// (user, project, department and their passwords) and its main settings, over the job
// settings the filter sent; and the answers file that fills them in without a terminal.
#pragma once

#include <span>
#include <string>
#include <string_view>

class AllSettingsDocument;

struct DialogField
{
    std::string_view m_Key;   // settings key
    std::string_view m_Label; // what the user reads
    bool m_Secret;            // a password: never shown, read without echo
};

// In the order the dialog asks for them.
std::span<const DialogField> DialogFields();

// The value as the dialog shows it; a password only as "set" or "not set".
std::string ShownValue(const AllSettingsDocument& settings, const DialogField& field);

enum class DialogDecision
{
    Print,  // the settings hold the user's answers
    Cancel, // the user cancelled the job
    Error,  // the answers cannot be taken; the reason is in `error`
};

// Answers file: one "Key=Value" a line (any key of the settings catalogue; blanks around the
// key and the value do not count, as the settings text form drops them too), or a line
// "cancel". Blank lines and lines starting with "#" are skipped.
DialogDecision ApplyAnswersFile(std::string_view text, AllSettingsDocument& settings, std::string& error);

// Sets one value as the user typed it; false with the reason when it cannot be stored (a
// password without the key material to protect it).
bool SetFieldValue(AllSettingsDocument& settings, std::string_view key, std::string_view value, std::string& error);
