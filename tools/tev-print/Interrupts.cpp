#include "Interrupts.h"

namespace {

// Ends the watching thread; never sent from outside it.
constexpr int kStopWatching = SIGUSR1;

} // namespace

CInterruptWatch::CInterruptWatch()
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
            std::lock_guard lock(m_Lock);
            if (m_Filter)
                m_Filter->ShutdownOperation();
        }
    });
}

CInterruptWatch::~CInterruptWatch()
{
    pthread_kill(m_Thread.native_handle(), kStopWatching);
    m_Thread.join();
    pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
}

void CInterruptWatch::Watch(IPrintPipelineFilter* filter)
{
    std::lock_guard lock(m_Lock);
    m_Filter = filter;
    // An interrupt before the filter was there stops it at once.
    if (m_Filter && m_Interrupted.load())
        m_Filter->ShutdownOperation();
}
