#include "dialog/PrintTimeSession.h"

#include "ModulePath.h"
#include "ThreadError.h"
#include "UserProcess.h"
#include "dialog/PipeChannel.h"
#include "frame/UserImpersonation.h"
#include "settings/DecimalText.h"
#include "settings/PrintTicket.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"
#include "settings/SettingsText.h"

#include <cstdlib>
#include <optional>

namespace {

constexpr std::string_view kProgramName = "TevV4Win-extension";
constexpr std::string_view kCancel = "<Cancel>";
constexpr size_t kCancelReach = 20;
// A program may close its channel well before it ends (its exit handlers run in between).
constexpr uint32_t kEndNoticeMilliseconds = 3000;

// Settings of the caller that the dialog program reads; nothing else of the filter's
// environment reaches it.
constexpr const char* kPassedSettings[] = {
    "LANG",          "LC_ALL",         "LC_CTYPE",             "LC_MESSAGES",    "TERM",
    "TEV_PIPE_DIR",  "TEV_DIALOG_TERMINAL", "TEV_DIALOG_ANSWERS", "TEV_CONFIG_DIR", "TEV_PROTECT_KEY_FILE",
    "TEV_PROTECT_KEY",
};

std::vector<std::string> DialogEnvironment(const UserToken& user)
{
    std::vector<std::string> environment = UserAccountEnvironment(user);
    for (const char* name : kPassedSettings)
    {
        if (const char* value = std::getenv(name))
            environment.push_back(std::string(name) + "=" + value);
    }
    return environment;
}

std::string Seconds(uint32_t milliseconds)
{
    return DecimalText::FormatInt32(static_cast<int32_t>(milliseconds / 1000)) + " seconds";
}

PrintTimeOutcome Failure(std::string reason)
{
    return {PrintTimeResult::Failed, std::move(reason)};
}

// One exchange with the dialog program: the channel and the program it runs.
class CDialogExchange
{
public:
    explicit CDialogExchange(const PrintTimeSessionSetup& setup) : m_Setup(setup) {}
    ~CDialogExchange() { End(); }
    CDialogExchange(const CDialogExchange&) = delete;
    CDialogExchange& operator=(const CDialogExchange&) = delete;

    // Up to the answer; `answer` holds it when the result is Accepted.
    PrintTimeOutcome Run(std::string_view ticket, AllSettingsDocument& settings, std::string& answer)
    {
        const std::string name = "TevV4WinPipe" + DecimalText::FormatInt32(settings.GetListElement("JobId", 0));
        if (!m_Channel.Create(name, m_Setup.m_UserToken))
            return Failure("the channel to the print-time dialog (" + PipeFolder() + "/" + name + ") cannot be made" +
                           (GetLastError() == ERROR_PIPE_BUSY ? ": a dialog of the same job number is open" : ""));

        const std::string& path = m_Setup.m_ProgramPath;
        if (path.empty())
            return Failure("the folder of the print-time dialog program is unknown");
        if (!m_Setup.m_UserToken)
            return Failure("the job has no user to show the print-time dialog to");
        const UserToken& user = *static_cast<const UserToken*>(m_Setup.m_UserToken);
        if (!m_Process.Start(path, {path, "<PrintTime>", name}, user, DialogEnvironment(user)))
            return Failure("the print-time dialog program " + path + " cannot be started: " + m_Process.Error());
        m_Extras.push_back(m_Process.Handle());
        if (m_Setup.m_ShutdownEvent)
            m_Extras.push_back(WaitableOf(*m_Setup.m_ShutdownEvent));

        if (!m_Channel.Connect(m_Process.ProcessId(), m_Extras, kDialogConnectTimeout))
            return Failure(Describe("connection", kDialogConnectTimeout));

        const std::vector<std::string> group = BuildDialogMessageGroup(ticket, settings);
        const std::string count = DecimalText::FormatInt32(static_cast<int32_t>(group.size()));
        if (!Exchange("<MessageGroupStart>" + count))
            return Failure(Describe("reply", kDialogMessageTimeout));
        for (const std::string& message : group)
        {
            if (!Exchange(message))
                return Failure(Describe("reply", kDialogMessageTimeout));
        }
        if (!Exchange("<MessageGroupEnd>" + count))
            return Failure(Describe("reply", kDialogMessageTimeout));

        if (!m_Channel.ReadMessage(answer, m_Extras, kDialogAnswerTimeout))
            return Failure(Describe("answer", kDialogAnswerTimeout));
        m_Answered = true;
        if (IsCancelAnswer(answer))
            return {PrintTimeResult::Cancelled, {}};
        // The program may be gone by now; the answer is what counts.
        m_Channel.WriteMessage("<CloseApp>", m_Extras, kDialogCloseTimeout);
        return {PrintTimeResult::Accepted, {}};
    }

    // The channel closed, the program ended and reaped. A program that answered still tells its
    // user what became of the job and then ends by itself once the channel closes: it is given
    // the time for that before it is made to end.
    void End()
    {
        m_Channel.Close();
        if (m_Answered)
            m_Process.WaitForEnd(kEndNoticeMilliseconds);
        m_Process.Terminate();
    }

private:
    // One message of the group and the program's reply to it.
    bool Exchange(std::string_view message)
    {
        std::string reply;
        return m_Channel.WriteMessage(message, m_Extras, kDialogMessageTimeout) &&
               m_Channel.ReadMessage(reply, m_Extras, kDialogMessageTimeout);
    }

    // Why the last channel operation failed while the filter waited for the program's `awaited`.
    std::string Describe(std::string_view awaited, uint32_t milliseconds)
    {
        const PipeWait& wait = m_Channel.LastWait();
        if (wait.m_Result == PipeWaitResult::ExtraHandle && wait.m_ExtraIndex == 1)
            return "the job was shut down while the filter waited for the print-time dialog";
        const std::string program = "the print-time dialog program";
        const std::string waiting = " while the filter waited for its " + std::string(awaited);
        // A program that ends closes its channel too; which of the two the wait saw first does
        // not matter, and the end may reach the filter a moment after the channel closed.
        if ((wait.m_Result == PipeWaitResult::Broken || wait.m_Result == PipeWaitResult::ExtraHandle) &&
            m_Process.WaitForEnd(kEndNoticeMilliseconds))
        {
            m_Process.Terminate();
            return program + " ended (exit status " + DecimalText::FormatInt32(m_Process.ExitStatus().value_or(-1)) +
                   ")" + waiting;
        }
        switch (wait.m_Result)
        {
        case PipeWaitResult::TimedOut: {
            std::string reason = "no " + std::string(awaited) + " from " + program + " within " + Seconds(milliseconds);
            if (const int refused = m_Channel.RefusedClients())
                reason += " (" + DecimalText::FormatInt32(refused) + " connection(s) of other processes refused)";
            return reason;
        }
        case PipeWaitResult::TooLong:
            return program + " sent a message longer than 1 MiB";
        case PipeWaitResult::Broken:
        case PipeWaitResult::ExtraHandle:
            return program + " closed the channel" + waiting;
        default:
            return "the channel to " + program + " failed" + waiting;
        }
    }

    const PrintTimeSessionSetup& m_Setup;
    PipeChannel m_Channel;
    CUserProcess m_Process;
    std::vector<WaitableHandle> m_Extras;
    bool m_Answered = false;
};

} // namespace

std::string DialogProgramPath()
{
    const std::string library = ModuleFilePath(reinterpret_cast<const void*>(&DialogProgramPath));
    const size_t slash = library.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    return library.substr(0, slash + 1) + std::string(kProgramName);
}

std::vector<std::string> BuildDialogMessageGroup(std::string_view ticket, AllSettingsDocument& settings)
{
    std::vector<std::string> group{WriteSettingsText(settings)};
    const SettingsDocumentNames names;
    const PrintTicketTokens tokens;
    for (int number = names.Lookup("FirstTemplate").value_or(0);; ++number)
    {
        std::string templateText;
        if (!ReadDriverParameter(tokens, ticket, "JobData" + DecimalText::FormatInt32(number), templateText) ||
            templateText.empty())
            break;
        group.push_back(std::move(templateText));
    }
    return group;
}

bool IsCancelAnswer(std::string_view answer)
{
    return answer.substr(0, kCancelReach - 1 + kCancel.size()).find(kCancel) != std::string_view::npos;
}

bool ApplyDialogAnswer(std::string_view answer, AllSettingsDocument& settings)
{
    return ReadSettingsText(answer, settings);
}

PrintTimeOutcome RunPrintTimeSession(const PrintTimeSessionSetup& setup, std::string_view ticket,
                                     AllSettingsDocument& settings)
{
    const CUserImpersonation impersonation(setup.m_UserToken);
    std::string answer;
    PrintTimeOutcome outcome;
    {
        CDialogExchange exchange(setup);
        outcome = exchange.Run(ticket, settings, answer);
        exchange.End();
    }
    if (outcome.m_Result != PrintTimeResult::Accepted)
        return outcome;
    try
    {
        if (!ApplyDialogAnswer(answer, settings))
            return Failure("the print-time dialog answered with settings that do not read as valid");
    }
    catch (const std::exception&)
    {
        return Failure("the print-time dialog's answer could not be read into the job settings");
    }
    return outcome;
}
