// State of the filter library that all filter objects of all jobs in the process share,
// living from load to unload: the ticket-ready event that links a job's pre-filter to its
// post-filter, and the control of the wake thread.
#pragma once

#include "Event.h"
#include "frame/WakeThread.h"

class CFilterModule
{
public:
    CFilterModule() = default;
    CFilterModule(const CFilterModule&) = delete;
    CFilterModule& operator=(const CFilterModule&) = delete;

    // Manual-reset, unsignalled at load. A pre-filter resets it when it is initialised and
    // sets it once its print ticket snapshot is in the property bag; post-filters wait on it.
    CEvent& TicketReadyEvent() { return m_TicketReadyEvent; }
    CWakeThread& WakeThread() { return m_WakeThread; }

private:
    CEvent m_TicketReadyEvent;
    CWakeThread m_WakeThread;
};

// The library's one module state, made on first use (at the latest at load) and ended by the
// unload.
CFilterModule& FilterModule();

// Called when the library is loaded and unloaded; they never fail. The load records the
// library's own file, from whose folder the query library is loaded, and starts the wake
// thread; the unload stops the wake thread, waits for it, unloads the query library and ends
// the module state and the binding (a later use makes new ones).
void FilterProcessAttach();
void FilterProcessDetach();
