// Manual-reset events: once set, an event stays signalled for every waiter until it is reset.
// Each event is an eventfd, so a wait on several events is one poll.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
// WAIT_TIMEOUT (258) is in SystemCodes.h.

class CEvent
{
public:
    // Creates an unsignalled event; Valid() is false when the system refused.
    CEvent();
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    bool Valid() const { return m_Fd >= 0; }
    // Both return false only for an invalid event.
    bool Set();
    bool Reset();
    bool IsSet() const;

    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    uint32_t Wait(uint32_t milliseconds = INFINITE) const;

    int Descriptor() const { return m_Fd; }

private:
    int m_Fd;
    // Whether the counter is non-zero, so that a Reset of an unset event (the usual one) and a
    // Set of a set one make no system call. Set and Reset change both under the lock.
    std::mutex m_Lock;
    bool m_Signalled = false;
};

// Waits until at least one of the events is signalled and returns WAIT_OBJECT_0 plus the
// index of the lowest signalled one; WAIT_TIMEOUT after the time-out; WAIT_FAILED for an
// empty list, a null or invalid event, or a failed wait. INFINITE waits without limit.
uint32_t WaitForAnyEvent(std::span<const CEvent* const> events, uint32_t milliseconds = INFINITE);
// The same, and also until the descriptor has something to read or an error to report, which
// gives WAIT_OBJECT_0 plus the number of events when no event is signalled. A negative
// descriptor is not watched.
uint32_t WaitForAnyEventOrReadable(std::span<const CEvent* const> events, int descriptor, uint32_t milliseconds);
