/*
 * Runs GetBulk walks of a fetch set's tables ahead of their use. The constructor opens up to
 * kWalksInFlight sockets beside the caller's, each served by a thread that takes the
 * lowest-indexed waiting walk, runs it and marks it done. Take blocks until the walk of its index
 * is done, so a caller taking tables in index order waits only for the next one it needs. Without
 * any extra socket, Take walks on the caller's socket itself.
 */
#include "printerdata/TevTableWalks.h"

#include <algorithm>
#include <system_error>

namespace TevSnmpAgentDataTypes {

uint32_t WalkTable(ISnmpRequester& requester, CSocketContext* socket, const CTableEntryBase& entry,
                   CSnmpMessage& walked)
{
    if (!requester.IsDestinationSet(socket))
        return ZelSnmp::QueryResult::DestinationNotSet;
    ZelSnmp::CBerDataObjIdString root;
    root.SetArcsFromText(entry.BaseOid());
    return ZelSnmp::GetBulkWalk(requester, socket, root, walked, kFirstTableBatch);
}

CTableWalks::CTableWalks(ISnmpRequester& requester, CSocketContext* socket,
                         std::vector<const CTableEntryBase*> tables)
    : m_Requester(requester), m_Socket(socket), m_Tables(std::move(tables)), m_Walks(m_Tables.size())
{
    const size_t threads = std::min(kWalksInFlight, m_Tables.size());
    while (m_Threads.size() < threads)
    {
        CSocketContext* beside = m_Requester.OpenSocketBeside(m_Socket);
        // A requester that cannot open another socket leaves fewer threads, possibly none, and
        // then Take does every walk.
        if (!beside)
            break;
        try
        {
            m_Threads.emplace_back([this, beside] { WalkBeside(beside); });
        }
        catch (const std::system_error&)
        {
            // Fewer walks at once only take longer.
            m_Requester.CloseSocketBeside(beside);
            break;
        }
    }
}

CTableWalks::~CTableWalks()
{
    {
        std::lock_guard lock(m_Lock);
        // Set under the lock so each thread sees it at its next pick; a thread already walking
        // finishes that walk before join returns.
        m_Stopped = true;
    }
    for (std::thread& thread : m_Threads)
        thread.join();
}

uint32_t CTableWalks::Take(size_t index, const CSnmpVarbindList*& walked)
{
    CWalk& walk = m_Walks[index];
    // With no threads, the walk runs here, on the caller's socket, when it is taken.
    if (m_Threads.empty())
    {
        walk.m_Result = WalkTable(m_Requester, m_Socket, *m_Tables[index], walk.m_Walked);
        walk.m_State = CWalk::State::Done;
    }
    else
    {
        std::unique_lock lock(m_Lock);
        m_Done.wait(lock, [&] { return walk.m_State == CWalk::State::Done; });
    }
    // An exception thrown by the walk on its thread reaches the caller here.
    if (walk.m_Failure)
        std::rethrow_exception(walk.m_Failure);
    walked = &walk.m_Walked.Varbinds();
    return walk.m_Result;
}

// Freeing a table's objects once its rows are assembled keeps only walks not yet taken in memory.
void CTableWalks::Release(size_t index) { m_Walks[index].m_Walked.Varbinds().Clear(); }

void CTableWalks::WalkBeside(CSocketContext* socket)
{
    for (;;)
    {
        size_t index = 0;
        {
            std::lock_guard lock(m_Lock);
            while (!m_Stopped && index < m_Walks.size() && m_Walks[index].m_State != CWalk::State::Waiting)
                ++index;
            if (m_Stopped || index == m_Walks.size())
                break;
            // Marked Running under the lock so no other thread takes the same table.
            m_Walks[index].m_State = CWalk::State::Running;
        }
        CWalk& walk = m_Walks[index];
        uint32_t r = 0;
        std::exception_ptr failure;
        try
        {
            // Walked outside the lock, on this thread's own socket, so other threads and Take are
            // not held up.
            r = WalkTable(m_Requester, socket, *m_Tables[index], walk.m_Walked);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_Lock);
            walk.m_Result = r;
            walk.m_Failure = failure;
            walk.m_State = CWalk::State::Done;
        }
        // All waiters are woken because Take waits for one particular index, which may not be this
        // one.
        m_Done.notify_all();
    }
    m_Requester.CloseSocketBeside(socket);
}

} // namespace TevSnmpAgentDataTypes
