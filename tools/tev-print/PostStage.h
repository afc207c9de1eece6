// The post-filter's stage of a job, shared by tev-print post (PostScript from a file or standard
// input) and tev-print job (PostScript from the render stage): the options of such a job, the
// job as the queue store records it, the filter's run with the bag the spooler gives it, and
// what tev-print tells the user about the outcome and the exit status it gives.
#pragma once

#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "JobProgress.h"
#include "SettingOptions.h"
#include "postfilter/PostFilterReport.h"

#include <atomic>
#include <cstdint>
#include <string>

struct CPostOptions
{
    CJobOptions m_Job;
    std::string m_Document;
    std::string m_Machine;
    bool m_Remote = false;
    bool m_PrintToFile = false;
    CSettingOptions m_Settings;
    std::string m_Input;
    std::string m_Output;
};

// The options of a job with an INPUT and an OUTPUT; 0 when they are whole, else the exit
// status of the usage error (after printing usage).
int ParsePostOptions(int argc, char** argv, const char* usage, CPostOptions& options);

// The job's ticket with the --set options applied over its driver settings (over the driver's
// defaults when it has none); a new ticket when there was none. 0, or the exit status.
int ApplySettingOptions(const CPostOptions& options, const char* usage, std::string& ticket);

class CPostStage
{
public:
    // The output must be open.
    CPostStage(CJobContext& context, const CPostOptions& options, CJobOutput& target)
        : m_Context(context), m_Options(options), m_Target(target)
    {
    }

    // Runs the post-filter over input to the output as the spooler would: the job announced
    // to the queue store for the queue, and the bag with the printer handle and, printing to
    // a file, the output's name. stop shuts the filter down. The output is closed after it:
    // a connection to a printer's port is reset unless the job went out whole. progress, when
    // given, shows the bytes sent.
    void Run(IPrintReadStream* input, CStopSwitch& stop, CJobProgress* progress = nullptr);

    // What tev-print says when the run is over, and the exit status: 0 written (the output
    // gets its name), 1 failed, 3 cancelled in the print-time dialog. An earlier stage's
    // failure, when given, is named as the reason in place of the post-filter's.
    int Finish(const CInterruptWatch& interrupts, const std::string& earlierStageFailure = "");

private:
    CJobContext& m_Context;
    const CPostOptions& m_Options;
    CJobOutput& m_Target;
    HRESULT m_Result = E_FAIL;
    bool m_OutputHealthy = false;
    CPostFilterReport m_Report;
    std::atomic<uint64_t> m_Sent{0};
};
