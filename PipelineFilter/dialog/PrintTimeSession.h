// The print-time dialog: the post-filter starts the dialog program TevV4Win-extension (beside
// the filter library) as the job's submitting user, hands it the job's settings over a
// PipeChannel, and waits for the user's answer: the job's new settings, or a cancellation.
//
//   filter -> dialog   "<MessageGroupStart>N"    dialog -> filter   a reply (any text)
//   filter -> dialog   each of the N messages    dialog -> filter   a reply to each
//   filter -> dialog   "<MessageGroupEnd>N"      dialog -> filter   a reply
//                                                dialog -> filter   the answer: a settings text,
//                                                                   or "<Cancel>" near its start
//   filter -> dialog   "<CloseApp>"              (only after an answer that is not a cancellation)
//
// The group is the job settings in the settings text form, then the ticket's templates: the
// driver parameters "JobData<n>" from n = 0 on, while one exists and is not empty.
//
// A cancellation and a failed exchange are told apart: the user's cancellation drops the job,
// a failure (no program, no connection in time, the program gone, a broken channel, an answer
// that is not a valid settings text) fails it with its reason.
#pragma once

#include "Event.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class AllSettingsDocument;

enum class PrintTimeResult
{
    Accepted,  // the job settings now hold the dialog's answer
    Cancelled, // the user cancelled: the job produces nothing
    Failed,    // the exchange failed: the job fails; m_Reason says why
};

struct PrintTimeOutcome
{
    PrintTimeResult m_Result = PrintTimeResult::Failed;
    std::string m_Reason;
};

struct PrintTimeSessionSetup
{
    // The submitting user's token (the property bag's "UserSecurityToken", a UserToken);
    // without one the dialog program cannot be started.
    const void* m_UserToken = nullptr;
    // The post-filter's shutdown event; once set, every wait of the exchange ends.
    const CEvent* m_ShutdownEvent = nullptr;
    // The dialog program; the filter passes DialogProgramPath().
    std::string m_ProgramPath;
};

// Time-outs of the exchange, in milliseconds.
constexpr uint32_t kDialogConnectTimeout = 5000;
constexpr uint32_t kDialogMessageTimeout = 60000;
constexpr uint32_t kDialogAnswerTimeout = 300000;
constexpr uint32_t kDialogCloseTimeout = 5000;

// TevV4Win-extension in the folder of the filter library (of whatever holds this code); ""
// when that folder is unknown.
std::string DialogProgramPath();

// The messages of the group, in order.
std::vector<std::string> BuildDialogMessageGroup(std::string_view ticket, AllSettingsDocument& settings);

// "<Cancel>" starting at one of the answer's first 20 bytes.
bool IsCancelAnswer(std::string_view answer);

// Reads an answer into the job settings: every earlier value is replaced by the answer's.
// An answer that is not a valid settings text leaves the settings as they were: false.
bool ApplyDialogAnswer(std::string_view answer, AllSettingsDocument& settings);

// Runs the exchange on the calling thread, acting as the submitting user throughout; on every
// way out the channel is closed, the program ended and reaped, and the thread's own identity
// restored. Throws CImpersonationError when the token cannot be put on the thread.
PrintTimeOutcome RunPrintTimeSession(const PrintTimeSessionSetup& setup, std::string_view ticket,
                                     AllSettingsDocument& settings);
