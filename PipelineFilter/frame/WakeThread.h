// The wake thread: while the process waits for its first filter, it wakes the driver's printers
// with wake-on-LAN through the query library. It starts when the filter library is loaded and
// wakes them only when no filter was initialised or shut down within half a second; the first
// filter that is, or the unload, tells it to stop. It never outlives the library: the unload
// waits for it before the query library is freed.
#pragma once

#include "Event.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class CQueryLibrary;

// The driver whose queues the wake thread wakes.
inline constexpr char16_t kWakeDriverName[] = u"TEV Orlo V4";
// How long the thread waits for a filter before it wakes the printers.
constexpr uint32_t kWakeDelayMilliseconds = 500;

class CWakeThread
{
public:
    CWakeThread() = default;
    // Stops and waits for a thread that is still running.
    ~CWakeThread();
    CWakeThread(const CWakeThread&) = delete;
    CWakeThread& operator=(const CWakeThread&) = delete;

    // Clears the stop flag and makes the wake event unsignalled.
    void Arm();
    // Arms and starts the thread, which then wakes the printers through query. Without a wake
    // event, or when the system refuses a thread, nothing runs.
    void Start(CQueryLibrary& query);
    // Sets the stop flag and signals the wake event; the thread ends at its next look.
    void RequestStop();
    // Stops the thread and waits until it has ended.
    void Join();

    bool StopRequested() const { return m_Stop.load(); }
    const CEvent& WakeEvent() const { return m_WakeEvent; }

private:
    std::atomic<bool> m_Stop{false};
    CEvent m_WakeEvent;
    std::thread m_Thread;
};

// The work of the thread: waits up to delay for the wake event; when it stays unsignalled,
// sends "Wake.<MAC>" for every address of DriverPrinterMacAddresses, in order, stopping early
// once stop is set. The query library is loaded only when there is an address to wake.
void WakeDriverPrinters(const CEvent& wakeEvent, const std::atomic<bool>& stop, CQueryLibrary& query,
                        uint32_t delayMilliseconds = kWakeDelayMilliseconds);

// The stored MAC addresses ("TevV4DriverMacAddress") of the local queues whose driver is the
// driver's own (in any case), in the spooler's order; queues without one are left out.
std::vector<std::u16string> DriverPrinterMacAddresses();
