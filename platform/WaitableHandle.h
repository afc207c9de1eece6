// A handle that a wait can end on: a descriptor that polls readable once it is signalled
// (an event that is set, a process that has ended). The handle is borrowed from its owner.
#pragma once

#include "Event.h"

struct WaitableHandle
{
    int m_Descriptor = -1;
};

inline WaitableHandle WaitableOf(const CEvent& event)
{
    return WaitableHandle{event.Descriptor()};
}
