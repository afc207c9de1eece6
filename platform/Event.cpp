#include "Event.h"

#include "SystemCodes.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

CEvent::CEvent() : m_Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

CEvent::~CEvent()
{
    if (m_Fd >= 0)
        close(m_Fd);
}

bool CEvent::Set()
{
    if (m_Fd < 0)
        return false;
    std::lock_guard lock(m_Lock);
    if (m_Signalled)
        return true;
    // The counter only has to be non-zero; a full counter (EAGAIN) is signalled already.
    const uint64_t one = 1;
    while (write(m_Fd, &one, sizeof one) < 0)
    {
        if (errno == EAGAIN)
            break;
        if (errno != EINTR)
            return false;
    }
    m_Signalled = true;
    return true;
}

bool CEvent::Reset()
{
    if (m_Fd < 0)
        return false;
    std::lock_guard lock(m_Lock);
    if (!m_Signalled)
        return true;
    // One read takes the whole counter back to zero; EAGAIN means it was zero already.
    uint64_t value;
    while (read(m_Fd, &value, sizeof value) < 0)
    {
        if (errno == EAGAIN)
            break;
        if (errno != EINTR)
            return false;
    }
    m_Signalled = false;
    return true;
}

bool CEvent::IsSet() const
{
    if (m_Fd < 0)
        return false;
    pollfd entry{m_Fd, POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

uint32_t CEvent::Wait(uint32_t milliseconds) const
{
    const CEvent* self = this;
    return WaitForAnyEvent(std::span<const CEvent* const>(&self, 1), milliseconds);
}

uint32_t WaitForAnyEvent(std::span<const CEvent* const> events, uint32_t milliseconds)
{
    return WaitForAnyEventOrReadable(events, -1, milliseconds);
}

uint32_t WaitForAnyEventOrReadable(std::span<const CEvent* const> events, int descriptor, uint32_t milliseconds)
{
    if (events.empty())
        return WAIT_FAILED;
    // Waits are on a few events, once per request: their entries live on the stack. The last
    // entry is the descriptor's (poll passes over a negative one).
    pollfd onStack[4];
    const size_t count = events.size() + 1;
    std::vector<pollfd> onHeap(count > std::size(onStack) ? count : 0);
    const std::span<pollfd> entries(onHeap.empty() ? onStack : onHeap.data(), count);
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (!events[i] || !events[i]->Valid())
            return WAIT_FAILED;
        entries[i] = {events[i]->Descriptor(), POLLIN, 0};
    }
    entries[events.size()] = {descriptor, POLLIN, 0};
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        int timeout = -1;
        if (milliseconds != INFINITE)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeout = left > 0 ? static_cast<int>(std::min<int64_t>(left, INT32_MAX)) : 0;
        }
        const int ready = poll(entries.data(), entries.size(), timeout);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return WAIT_FAILED;
        }
        if (ready == 0)
            return WAIT_TIMEOUT;
        for (size_t i = 0; i < events.size(); ++i)
        {
            if (entries[i].revents & POLLIN)
                return WAIT_OBJECT_0 + static_cast<uint32_t>(i);
            if (entries[i].revents & (POLLERR | POLLNVAL))
                return WAIT_FAILED;
        }
        // Whatever the descriptor reports, reading it is what tells.
        if (entries[events.size()].revents != 0)
            return WAIT_OBJECT_0 + static_cast<uint32_t>(events.size());
    }
}
