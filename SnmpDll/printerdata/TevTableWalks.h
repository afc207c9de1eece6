// The walks of a fetch's tables over SNMPv2c: one table's GetBulk walk, and the walks of
// several tables read beside each other.
#pragma once

#include "printerdata/TevPrinterData.h"
#include "transport/ZelSnmpWalk.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace TevSnmpAgentDataTypes {

using ZelNetwork::CSocketContext;
using ZelSnmp::CSnmpMessage;
using ZelSnmp::ISnmpRequester;

// A printer's tables mostly hold a few rows of a few columns: a table's walk starts with this
// many objects a request and grows from there, so that the printer is not asked for a thousand
// objects, most of them past the table, to give a dozen.
constexpr int32_t kFirstTableBatch = 16;

// The GetBulk walk of the entry's table (its base OID).
uint32_t WalkTable(ISnmpRequester& requester, CSocketContext* socket, const CTableEntryBase& entry,
                   CSnmpMessage& walked);

// The walks of a fetch's tables, read beside each other: a printer answers a walk's requests
// one after the other, so a fetch of several tables waits for the sum of their exchanges unless
// their walks overlap. Up to kWalksInFlight walks run at once, each on a thread and a socket of
// its own (ISnmpRequester::OpenSocketBeside), taking the tables in the fetch's order. Nothing is
// stored here: the fetch takes each walk's objects in its own order, so the store ends up as if
// the tables had been read one after the other. A requester without sockets to spare has the
// walks made one after the other on the fetch's socket, as each is taken.
class CTableWalks
{
public:
    static constexpr size_t kWalksInFlight = 4;

    // The tables stay the caller's and must outlive the walks.
    CTableWalks(ISnmpRequester& requester, CSocketContext* socket, std::vector<const CTableEntryBase*> tables);
    // Takes no further table and waits for the walks in flight.
    ~CTableWalks();
    CTableWalks(const CTableWalks&) = delete;
    CTableWalks& operator=(const CTableWalks&) = delete;

    // The walk of table `index` once it is done: its code, and its objects in `walked` until
    // Release. What a walk threw is thrown here.
    uint32_t Take(size_t index, const CSnmpVarbindList*& walked);
    // Lets go of a taken walk's objects.
    void Release(size_t index);

private:
    struct CWalk
    {
        enum class State
        {
            Waiting,
            Running,
            Done
        };
        State m_State = State::Waiting;
        uint32_t m_Result = 0;
        CSnmpMessage m_Walked;
        std::exception_ptr m_Failure;
    };

    // A thread's part: the next table no walk has taken yet, until none is left or the walks
    // are stopped; then its socket is closed.
    void WalkBeside(CSocketContext* socket);

    ISnmpRequester& m_Requester;
    CSocketContext* m_Socket;
    const std::vector<const CTableEntryBase*> m_Tables;
    std::vector<CWalk> m_Walks;
    std::mutex m_Lock;
    std::condition_variable m_Done;
    bool m_Stopped = false;
    std::vector<std::thread> m_Threads;
};

} // namespace TevSnmpAgentDataTypes
