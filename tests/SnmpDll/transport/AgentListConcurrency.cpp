// Discovery answers arrive on several I/O workers while the command thread reads the list:
// every side goes through the list's lock (run under ThreadSanitizer too).
#include "transport/ZelSnmpAgentList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace ZelSnmp;
using ZelNetwork::CZelIpAddress;

// Four workers each add 50 agents twice while this thread reads the list's text 200 times and then
// filters it; every step goes through the list's lock.
TEST(AgentListConcurrency, WorkersAddWhileTheCommandThreadReadsAndFilters)
{
    constexpr int kWorkers = 4;
    constexpr int kAgentsPerWorker = 50;
    CSnmpAgentList list;
    // Collecting is switched on before any worker starts, so every add below happens while it is
    // set.
    list.SetCollecting(true);

    // Workers spin on this flag so they all start adding at once, while the reading loop below is
    // already running.
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
    {
        workers.emplace_back([&list, &go, w] {
            while (!go.load())
                std::this_thread::yield();
            // The second round sends the same answers from the same addresses, so the final count
            // of 200 holds only if AddOrUpdateAgent updates existing entries rather than adding
            // duplicates.
            for (int round = 0; round < 2; ++round)
            {
                for (int i = 0; i < kAgentsPerWorker; ++i)
                {
                    CSnmpMessage answer;
                    answer.SetPduType(kPduGetResponse);
                    CSnmpVarbind& v = answer.AddVarbind(CSnmpAgentSysInfo::kSysDescr);
                    v.m_Value.SetType(kTypeOctetString);
                    // Odd i gives "Plotter", so 25 of each worker's 50 agents are plotters.
                    v.m_Value.SetText(i % 2 ? u"Plotter" : u"Laser");
                    const uint8_t address[4] = {10, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(i + 1)};
                    const uint8_t adapter[4] = {10, static_cast<uint8_t>(w), 0, 254};
                    list.AddOrUpdateAgent(answer, CZelIpAddress::FromIpv4(address, 161),
                                          CZelIpAddress::FromIpv4(adapter, 40000));
                }
            }
        });
    }
    go = true;
    for (int i = 0; i < 200; ++i)
    {
        // A text read while agents are added still agrees with itself: its count heads as
        // many entries as it lists.
        const std::u16string info = list.InfoText();
        const std::u16string head = u"\nSnmp Agent List: count = ";
        ASSERT_EQ(info.compare(0, head.size(), head), 0);
        // The count is the text between the header and the next newline; searching from index 1
        // skips the header's own leading newline.
        const int count = std::stoi(std::string(info.begin() + head.size(), info.begin() + info.find(u'\n', 1)));
        int entries = 0;
        // Counts the "SysName:" markers, one per listed agent.
        for (size_t at = info.find(u"SysName:"); at != std::u16string::npos; at = info.find(u"SysName:", at + 1))
            ++entries;
        EXPECT_EQ(entries, count);
        // AgentAt returns null while the list is still empty, so the check runs only once an agent
        // exists.
        if (CSnmpAgent* first = list.AgentAt(0))
        {
            EXPECT_TRUE(first->m_Address.IsSet());
        }
    }
    for (auto& worker : workers)
        worker.join();

    // 4 workers × 50 distinct addresses = 200; the repeated round added none.
    EXPECT_EQ(list.GetCount(), kWorkers * kAgentsPerWorker);
    // The lower-case filter still keeps the "Plotter" agents, leaving 100 of 200.
    list.FilterAgents(u"plot");
    EXPECT_EQ(list.GetCount(), kWorkers * kAgentsPerWorker / 2);
}
