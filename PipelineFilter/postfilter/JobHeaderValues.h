// The job header values the post-filter hands the query library before it asks for the XML job
// ticket: every value of the job settings the header is made from, each sent as a
// "TevHeader.Set" command. The query library keeps header values between jobs, so every value
// is sent for every job and nothing of an earlier job survives.
#pragma once

#include <string>
#include <string_view>

class AllSettingsDocument;
class CQueryLibrary;

// Sends the header values of the settings in their fixed order (results are not looked at):
// the accounting names expanded with the job's user name, the passwords as stored, the
// finishing, media and colour values, then the job's source, name and creation time.
void SendJobHeaderValues(CQueryLibrary& query, AllSettingsDocument& settings);

// "TEV Windows V4 Driver", then " : " and the machine name without the backslashes and
// slashes at its ends (when anything is left), then " : " and the user name (when there is one).
std::string JobSourceText(std::string_view machineName, std::string_view userName);
