// Reads a job's context into its job settings document at the start of a post-filter job:
// printer, job number and output file from the property bag; document, user, machine and
// submission time from the spooler's job record; port, host address and SNMP settings from
// the queue (PortInformation). The spooler is asked as the submitting user.
#pragma once

#include "PrintPipeline.h"
#include "SystemTime.h"
#include "Unknown.h"
#include "settings/SettingsDocument.h"

#include <cstdint>
#include <string>

// Takes the bag reference over and releases it when done; a null bag changes nothing.
// Throws CImpersonationError when the submitting user cannot be impersonated (the thread
// keeps its own identity).
void ReadJobContext(CComRef<IPrintPipelinePropertyBag> bag, JobDataDocument& document);

// Whether a job from machineName came from another machine than localName: both are trimmed
// of backslashes, slashes and spaces at both ends, then compared exactly.
bool IsRemoteMachine(std::u16string_view machineName, std::u16string_view localName);

// The job's submission time (UTC) as local time "YYYY-MM-DDThh:mm:ss"; empty when the time
// is not a valid date.
std::u16string FormatCreationDate(const SYSTEMTIME& submittedUtc);
