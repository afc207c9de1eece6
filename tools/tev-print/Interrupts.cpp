/*
 * Stops a job from two sides. CStopSwitch keeps the running filters under one lock, so a stop
 * reaches each of them and any filter watched later. CInterruptWatch blocks the interrupt signals
 * and waits for them on a thread of its own, throwing the switch on each one.
 */
#include "Interrupts.h"

#include <algorithm>

namespace {

// Ends the watching thread; never sent from outside it.
constexpr int kStopWatching = SIGUSR1;

} // namespace

void CStopSwitch::Watch(IPrintPipelineFilter* filter)
{
    std::lock_guard lock(m_Lock);
    m_Filters.push_back(filter);
    // The flag is read under the lock that Stop holds while it clears it. A filter watched during
    // a stop is therefore shut down either here or by Stop's loop, and is never missed.
    if (!m_Running.load())
        filter->ShutdownOperation();
}

void CStopSwitch::Unwatch(IPrintPipelineFilter* filter)
{
    std::lock_guard lock(m_Lock);
    m_Filters.erase(std::find(m_Filters.begin(), m_Filters.end(), filter));
}

void CStopSwitch::Stop()
{
    std::lock_guard lock(m_Lock);
    m_Running.store(false);
    for (IPrintPipelineFilter* filter : m_Filters)
        filter->ShutdownOperation();
}

CInterruptWatch::CInterruptWatch(CStopSwitch& stop) : m_Stop(stop)
{
    sigemptyset(&m_Signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, kStopWatching})
        sigaddset(&m_Signals, signal);
    pthread_sigmask(SIG_BLOCK, &m_Signals, &m_Previous);
    m_Thread = std::thread([this] {
        while (true)
        {
            int signal = 0;
            if (sigwait(&m_Signals, &signal) != 0 || signal == kStopWatching)
                return;
            m_Interrupted.store(true);
            m_Stop.Stop();
        }
    });
}

CInterruptWatch::~CInterruptWatch()
{
    // The private signal wakes sigwait so the thread returns and can be joined. The old mask is
    // restored only after that.
    pthread_kill(m_Thread.native_handle(), kStopWatching);
    m_Thread.join();
    pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
}
