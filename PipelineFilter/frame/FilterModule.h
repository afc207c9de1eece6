// State of the filter library that all filter objects of all jobs in the process share,
// living from load to unload: the ticket-ready event that links a job's pre-filter to its
// post-filter, and the control of the wake thread.
#pragma once

#include "Event.h"

#include <atomic>

// The wake thread wakes the driver's printers while the process waits for its first filter;
// the first filter that is initialised or shut down, or the unload, tells it to stop.
class CWakeThreadControl
{
public:
    CWakeThreadControl() = default;
    CWakeThreadControl(const CWakeThreadControl&) = delete;
    CWakeThreadControl& operator=(const CWakeThreadControl&) = delete;

    // At load: the stop flag is cleared and the wake event unsignalled.
    void Arm();
    // Sets the stop flag and signals the wake event.
    void RequestStop();

    bool StopRequested() const { return m_Stop.load(); }
    const CEvent& WakeEvent() const { return m_WakeEvent; }

private:
    std::atomic<bool> m_Stop{false};
    CEvent m_WakeEvent;
};

class CFilterModule
{
public:
    CFilterModule() = default;
    CFilterModule(const CFilterModule&) = delete;
    CFilterModule& operator=(const CFilterModule&) = delete;

    // Manual-reset, unsignalled at load. A pre-filter resets it when it is initialised and
    // sets it once its print ticket snapshot is in the property bag; post-filters wait on it.
    CEvent& TicketReadyEvent() { return m_TicketReadyEvent; }
    CWakeThreadControl& WakeThread() { return m_WakeThread; }

private:
    CEvent m_TicketReadyEvent;
    CWakeThreadControl m_WakeThread;
};

// The library's one module state, made on first use (at the latest at load).
CFilterModule& FilterModule();

// Called when the library is loaded and unloaded; they never fail.
void FilterProcessAttach();
void FilterProcessDetach();
