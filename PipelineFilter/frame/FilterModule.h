// State of the filter library that all filter objects of all jobs in the process share,
// living from load to unload: the ticket-ready event that links a job's pre-filter to its
// post-filter, the control of the wake thread, and the ticket reader threads that outlived
// their filter.
#pragma once

#include "Event.h"
#include "frame/WakeThread.h"

#include <mutex>
#include <thread>
#include <vector>

class CFilterModule
{
public:
    CFilterModule() = default;
    // Waits for the ending threads.
    ~CFilterModule();
    CFilterModule(const CFilterModule&) = delete;
    CFilterModule& operator=(const CFilterModule&) = delete;

    // Manual-reset, unsignalled at load. A pre-filter resets it when it is initialised and
    // sets it once its print ticket snapshot is in the property bag; post-filters wait on it.
    CEvent& TicketReadyEvent() { return m_TicketReadyEvent; }
    CWakeThread& WakeThread() { return m_WakeThread; }

    // A post-filter's ticket reader that released its filter last hands itself over here from
    // the filter's destructor: it still runs the library's code until its thread has ended, so
    // it must be waited for before the library may go.
    void AdoptEndingThread(std::thread thread);
    // Waits until every handed-over thread has ended. Once no filter object lives, they have
    // nothing left to do but end.
    void JoinEndingThreads();

private:
    CEvent m_TicketReadyEvent;
    CWakeThread m_WakeThread;
    std::mutex m_EndingLock;
    std::vector<std::thread> m_EndingThreads;
};

// The library's one module state, made on first use (at the latest at load) and ended by the
// unload.
CFilterModule& FilterModule();

// Called when the library is loaded and unloaded; they never fail. The load records the
// library's own file, from whose folder the query library is loaded, and starts the wake
// thread; the unload waits for the ending ticket readers, stops the wake thread, waits for it, unloads the query library and ends
// the module state and the binding (a later use makes new ones).
void FilterProcessAttach();
void FilterProcessDetach();
