// Ends a job cleanly when the user interrupts tev-print (Ctrl-C, a termination signal, a closed
// terminal): a thread of its own takes those signals and shuts the running filter down, as the
// spooler does for a job that is cancelled, so the job stops at its filter's next check and
// nothing half-written gets the output's name.
#pragma once

#include "PrintPipeline.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>

class CInterruptWatch
{
public:
    // Takes the signals away from this thread and every thread made after it (the filter
    // library's threads among them): make it before the filter library is loaded.
    CInterruptWatch();
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    // The filter an interrupt shuts down (null: none); the caller keeps it alive meanwhile.
    void Watch(IPrintPipelineFilter* filter);
    bool Interrupted() const { return m_Interrupted.load(); }

private:
    sigset_t m_Signals;
    sigset_t m_Previous;
    std::mutex m_Lock;
    IPrintPipelineFilter* m_Filter = nullptr;
    std::atomic<bool> m_Interrupted{false};
    std::thread m_Thread;
};
