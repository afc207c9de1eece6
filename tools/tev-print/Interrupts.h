// Ends a job cleanly when it must stop: the user interrupts tev-print (Ctrl-C, a termination
// signal, a closed terminal), or one stage of a job ends and the others must not go on. A stop
// shuts the running filters down, as the spooler does for a job that is cancelled, and clears
// the running flag that stages of our own read (the render stage), so the job stops at its
// next check and nothing half-written gets the output's name.
#pragma once

#include "PrintPipeline.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <thread>
#include <vector>

// The filters and stages that one stop ends.
class CStopSwitch
{
public:
    // A filter running now, which the caller keeps alive until Unwatch; one watched after the
    // stop is shut down at once.
    void Watch(IPrintPipelineFilter* filter);
    void Unwatch(IPrintPipelineFilter* filter);
    void Stop();
    // Set until the stop.
    const std::atomic<bool>& Running() const { return m_Running; }

private:
    std::mutex m_Lock;
    std::vector<IPrintPipelineFilter*> m_Filters;
    std::atomic<bool> m_Running{true};
};

// A thread that takes the user's interrupts and throws a stop switch.
class CInterruptWatch
{
public:
    // Takes the signals away from this thread and every thread made after it (the filter
    // library's threads among them): make it before the filter library is loaded.
    explicit CInterruptWatch(CStopSwitch& stop);
    ~CInterruptWatch();
    CInterruptWatch(const CInterruptWatch&) = delete;
    CInterruptWatch& operator=(const CInterruptWatch&) = delete;

    bool Interrupted() const { return m_Interrupted.load(); }

private:
    CStopSwitch& m_Stop;
    sigset_t m_Signals;
    sigset_t m_Previous;
    std::atomic<bool> m_Interrupted{false};
    std::thread m_Thread;
};
