// Walks and the request tracker against an agent kept in memory, with the faults real agents
// show: answers too long, silence, objects that do not advance.
#include "transport/ZelSnmpWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace ZelSnmp;

namespace {

CBerDataObjIdString Oid(std::u16string_view text)
{
    CBerDataObjIdString oid;
    oid.SetArcsFromText(text);
    return oid;
}

struct OidLess
{
    bool operator()(const std::u16string& a, const std::u16string& b) const { return Oid(a).Compare(Oid(b)) > 0; }
};

// What the walks ask of any agent here besides its answers: a destination, time-out, attempts
// and the version the walk may lower.
class CLocalAgent : public ISnmpRequester
{
public:
    int m_Version = 1;

    bool IsDestinationSet(ZelNetwork::CSocketContext*) const override { return true; }
    uint32_t TimeoutMs() const override { return 500; }
    int Attempts() const override { return 10; }
    int CurrentVersion() const override { return m_Version; }
    void SetCurrentVersion(int version) override { m_Version = version; }
};

class CFakeAgent : public CLocalAgent
{
public:
    std::map<std::u16string, int32_t, OidLess> m_Objects;
    int m_TooLongAbove = 1 << 30;  // GetBulk answers with more repetitions are truncated
    int m_AnswerAtMost = 1 << 30;  // GetBulk answers hold at most this many objects, whatever was asked
    int m_AnswersBeforeSilence = 1 << 30;
    bool m_RepeatAsked = false;    // answer every request with the OID asked for
    int m_RepeatAfterRequests = 1 << 30; // from then on, m_RepeatAsked
    int m_Requests = 0;
    std::vector<int32_t> m_RepetitionsAsked;
    std::vector<uint32_t> m_TimeoutsAsked;

    uint32_t QuerySnmp(ZelNetwork::CSocketContext*, RequestKind, CSnmpMessage& request, CSnmpMessage& response,
                       int, uint32_t timeoutMs) override
    {
        ++m_Requests;
        m_TimeoutsAsked.push_back(timeoutMs);
        const int32_t m = request.GetErrorIndex();
        m_RepetitionsAsked.push_back(m);
        if (m_Requests > m_AnswersBeforeSilence)
            return QueryResult::NoAnswer;
        if (m > m_TooLongAbove)
            return QueryResult::AnswerTruncated;
        if (m_Requests > m_RepeatAfterRequests)
            m_RepeatAsked = true;
        const std::u16string from = request.Varbinds().GetVarbind(0).m_Name.ToText();
        auto it = m_RepeatAsked ? m_Objects.find(from) : m_Objects.upper_bound(from);
        for (int i = 0; i < std::min(m, m_AnswerAtMost); ++i)
        {
            CSnmpVarbind& v = response.Varbinds().AddVarbind(it == m_Objects.end() ? from : it->first);
            if (it == m_Objects.end())
            {
                v.m_Value.SetType(kTypeEndOfMibView);
                break;
            }
            v.m_Value.SetType(kTypeInteger32);
            v.m_Value.SetInteger(it->second);
            if (!m_RepeatAsked)
                ++it;
        }
        return QueryResult::Success;
    }
    uint32_t GetValue(ZelNetwork::CSocketContext*, const CBerDataObjIdString& oid, CSnmpVarbind& result, bool) override
    {
        ++m_Requests;
        if (m_Requests > m_AnswersBeforeSilence)
            return QueryResult::NoAnswer;
        if (m_Requests > m_RepeatAfterRequests)
            m_RepeatAsked = true;
        const std::u16string from = oid.ToDottedText();
        const auto it = m_RepeatAsked ? m_Objects.find(from) : m_Objects.upper_bound(from);
        if (it == m_Objects.end())
            return QueryResult::ErrorStatus; // SNMPv1 noSuchName at the end of the view
        result.m_Name.SetArcsFromText(it->first);
        result.m_Value.SetType(kTypeInteger32);
        result.m_Value.SetInteger(it->second);
        return QueryResult::Success;
    }
};

CFakeAgent SystemGroupAgent()
{
    CFakeAgent agent;
    for (int i = 1; i <= 7; ++i)
        agent.m_Objects[u"1.3.6.1.2.1.1." + std::u16string(1, char16_t(u'0' + i)) + u".0"] = i;
    agent.m_Objects[u"1.3.6.1.2.1.2.1.0"] = 99;
    for (int i = 1; i <= 600; ++i)
    {
        const std::string row = std::to_string(i);
        agent.m_Objects[u"1.3.6.1.4.1.9.1." + std::u16string(row.begin(), row.end())] = i;
    }
    return agent;
}

std::vector<std::u16string> Names(const CSnmpMessage& result)
{
    std::vector<std::u16string> names;
    for (size_t i = 0; i < result.Varbinds().GetCount(); ++i)
        names.push_back(result.Varbinds().GetVarbind(i).m_Name.ToText());
    return names;
}

TEST(WalkTest, BothWalksReadTheSubtreeAndStopAtItsEnd)
{
    for (int version : {0, 1})
    {
        CFakeAgent agent = SystemGroupAgent();
        agent.m_Version = version;
        CSnmpMessage result;
        EXPECT_EQ(Walk(agent, nullptr, Oid(u"1.3.6.1.2.1.1"), result), 0u);
        const auto names = Names(result);
        ASSERT_EQ(names.size(), 7u) << version;
        EXPECT_EQ(names.front(), u"1.3.6.1.2.1.1.1.0");
        EXPECT_EQ(names.back(), u"1.3.6.1.2.1.1.7.0");
        // The last table of the agent ends with the end of its view.
        EXPECT_EQ(Walk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result), 0u);
        EXPECT_EQ(result.Varbinds().GetCount(), 600u);
    }
}

TEST(WalkTest, EmptySubtree)
{
    for (int version : {0, 1})
    {
        CFakeAgent agent = SystemGroupAgent();
        agent.m_Version = version;
        CSnmpMessage result;
        result.AddVarbind(u"1.2.3"); // a walk starts from an empty list
        EXPECT_EQ(Walk(agent, nullptr, Oid(u"1.3.6.1.2.1.1.3.0"), result), 0u);
        EXPECT_EQ(result.Varbinds().GetCount(), 0u);
        EXPECT_EQ(Walk(agent, nullptr, Oid(u"1.3.6.1.9"), result), 0u);
        EXPECT_EQ(result.Varbinds().GetCount(), 0u);
    }
}

TEST(WalkTest, AgentThatDoesNotAdvanceEndsTheWalkWithAnError)
{
    for (int version : {0, 1})
    {
        CFakeAgent agent = SystemGroupAgent();
        agent.m_Version = version;
        agent.m_TooLongAbove = 100;      // bulk batches of 62 after halving
        agent.m_RepeatAfterRequests = version == 0 ? 3 : 5; // then every answer repeats the OID asked for
        CSnmpMessage result;
        EXPECT_EQ(Walk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result), QueryResult::InvalidAnswer) << version;
        // What came before the agent got stuck stays; the walk did not go round in circles.
        EXPECT_EQ(result.Varbinds().GetCount(), version == 0 ? 3u : 62u);
        EXPECT_EQ(agent.m_Requests, version == 0 ? 4 : 6);
    }
}

TEST(WalkTest, BulkWalkHalvesOnTruncationDownToOne)
{
    CFakeAgent agent = SystemGroupAgent();
    agent.m_TooLongAbove = 0; // every answer is too long
    CSnmpMessage result;
    EXPECT_EQ(GetBulkWalk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result), QueryResult::AnswerTruncated);
    const std::vector<int32_t> expected = {1000, 500, 250, 125, 62, 31, 15, 7, 3, 1};
    EXPECT_EQ(agent.m_RepetitionsAsked, expected);

    CFakeAgent partly = SystemGroupAgent();
    partly.m_TooLongAbove = 200;
    EXPECT_EQ(GetBulkWalk(partly, nullptr, Oid(u"1.3.6.1.4.1.9"), result), 0u);
    EXPECT_EQ(result.Varbinds().GetCount(), 600u);
    EXPECT_EQ(partly.m_RepetitionsAsked[2], 250);
    EXPECT_EQ(partly.m_RepetitionsAsked[3], 125);
}

TEST(WalkTest, BulkWalkGoesOnAfterShortAnswersWithoutHalving)
{
    // Agents may answer fewer repetitions than asked (the rig's simulator stops at 64): a short
    // batch neither ends the walk nor shrinks the next request, and every batch holds only its
    // own objects.
    for (int atMost : {1, 64, 599})
    {
        CFakeAgent agent = SystemGroupAgent();
        agent.m_AnswerAtMost = atMost;
        CSnmpMessage result;
        EXPECT_EQ(GetBulkWalk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result), 0u) << atMost;
        const auto names = Names(result);
        ASSERT_EQ(names.size(), 600u) << atMost;
        for (size_t i = 0; i < names.size(); ++i)
        {
            const std::string row = std::to_string(i + 1);
            ASSERT_EQ(names[i], u"1.3.6.1.4.1.9.1." + std::u16string(row.begin(), row.end())) << atMost;
        }
        // 600 objects, then the answer that leaves the subtree.
        EXPECT_EQ(agent.m_Requests, (600 + atMost - 1) / atMost + (600 % atMost == 0 ? 1 : 0)) << atMost;
        EXPECT_EQ(agent.m_RepetitionsAsked, std::vector<int32_t>(agent.m_Requests, 1000)) << atMost;
    }
}

TEST(WalkTest, BulkWalkFromASmallBatchGrowsUntilAnAnswerIsTooLong)
{
    CFakeAgent agent = SystemGroupAgent();
    CSnmpMessage result;
    EXPECT_EQ(GetBulkWalk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result, 16), 0u);
    EXPECT_EQ(result.Varbinds().GetCount(), 600u);
    EXPECT_EQ(agent.m_RepetitionsAsked, (std::vector<int32_t>{16, 32, 64, 128, 256, 512}));

    // After an answer too long the batch only shrinks: no request is asked twice too much.
    CFakeAgent limited = SystemGroupAgent();
    limited.m_TooLongAbove = 100;
    EXPECT_EQ(GetBulkWalk(limited, nullptr, Oid(u"1.3.6.1.4.1.9"), result, 16), 0u);
    EXPECT_EQ(result.Varbinds().GetCount(), 600u);
    std::vector<int32_t> expected = {16, 32, 64, 128};
    expected.resize(expected.size() + 8, 64); // the 488 objects left, and the subtree's end
    EXPECT_EQ(limited.m_RepetitionsAsked, expected);

    // A batch beyond any walk's is the walk's own.
    CFakeAgent large = SystemGroupAgent();
    EXPECT_EQ(GetBulkWalk(large, nullptr, Oid(u"1.3.6.1.4.1.9"), result, 5000), 0u);
    EXPECT_EQ(large.m_RepetitionsAsked, std::vector<int32_t>{1000});
}

TEST(WalkTest, BulkWalkGivesUpAfterItsRequestBudgetKeepingWhatItRead)
{
    CFakeAgent agent = SystemGroupAgent();
    agent.m_TooLongAbove = 200; // batches of 125 after halving
    agent.m_AnswersBeforeSilence = 5; // three truncated, two answered, then silence
    CSnmpMessage result;
    EXPECT_EQ(GetBulkWalk(agent, nullptr, Oid(u"1.3.6.1.4.1.9"), result), QueryResult::NoAnswer);
    EXPECT_EQ(agent.m_Requests, 11);
    EXPECT_EQ(result.Varbinds().GetCount(), 250u);
    // Silence grows the time-out as a request's retries do and halves the batch.
    const std::vector<uint32_t> timeouts(agent.m_TimeoutsAsked.begin() + 5, agent.m_TimeoutsAsked.begin() + 9);
    EXPECT_EQ(timeouts, (std::vector<uint32_t>{500, 630, 794, 1000}));
    EXPECT_EQ(agent.m_RepetitionsAsked[6], 62);
}

TEST(WalkTest, GetNextWalkPassesOtherErrorsOn)
{
    CFakeAgent agent = SystemGroupAgent();
    agent.m_Version = 0;
    agent.m_AnswersBeforeSilence = 3;
    CSnmpMessage result;
    EXPECT_EQ(GetNextWalk(agent, nullptr, Oid(u"1.3.6.1.2.1.1"), result), QueryResult::NoAnswer);
    EXPECT_EQ(result.Varbinds().GetCount(), 3u);
}

// An agent whose objects below 1.3.6.1.4.1.9 are named 1.3.6.1.4.1.9.K followed by 40 arcs
// of 1, so each holds hundreds of bytes once decoded; after m_Last objects its view ends, and
// with the default it never does.
class CLongNamesAgent : public CLocalAgent
{
public:
    static constexpr const char16_t* kRoot = u"1.3.6.1.4.1.9";
    uint32_t m_Last = UINT32_MAX;
    size_t m_Answered = 0; // objects sent

    uint32_t QuerySnmp(ZelNetwork::CSocketContext*, RequestKind, CSnmpMessage& request, CSnmpMessage& response,
                       int, uint32_t) override
    {
        uint32_t number = NumberOf(request.Varbinds().GetVarbind(0).m_Name);
        for (int32_t i = 0; i < std::min(request.GetErrorIndex(), 500); ++i)
            Next(number, response.Varbinds().AddVarbind());
        return QueryResult::Success;
    }
    uint32_t GetValue(ZelNetwork::CSocketContext*, const CBerDataObjIdString& oid, CSnmpVarbind& result, bool) override
    {
        uint32_t number = NumberOf(oid);
        if (number >= m_Last)
            return QueryResult::ErrorStatus;
        Next(number, result);
        return QueryResult::Success;
    }

private:
    static uint32_t NumberOf(const CBerTripleWithData& name) { return NumberOf(*name.AsObjId()); }
    static uint32_t NumberOf(const CBerDataObjIdString& oid) { return oid.m_Arcs.size() > 7 ? oid.m_Arcs[7] : 0; }
    void Next(uint32_t& number, CSnmpVarbind& varbind)
    {
        ++number;
        std::u16string name = kRoot + (u"." + std::u16string(Text(number)));
        for (int arc = 0; arc < 40; ++arc)
            name += u".1";
        varbind.m_Name.SetArcsFromText(name);
        if (number > m_Last)
        {
            varbind.m_Value.SetType(kTypeEndOfMibView);
            return;
        }
        varbind.m_Value.SetType(kTypeInteger32);
        varbind.m_Value.SetInteger(static_cast<int32_t>(number));
        ++m_Answered;
    }
    static std::u16string Text(uint32_t number)
    {
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }
};

TEST(WalkTest, AWalkWhoseObjectsOutgrowTheirMemoryFailsAndLetsGoOfThem)
{
    for (int version : {0, 1})
    {
        SCOPED_TRACE(version);
        // 50,000 such objects hold less than the bound and are read whole.
        CLongNamesAgent finite;
        finite.m_Version = version;
        finite.m_Last = 50000;
        CSnmpMessage result;
        ASSERT_EQ(Walk(finite, nullptr, Oid(CLongNamesAgent::kRoot), result), QueryResult::Success);
        EXPECT_EQ(result.Varbinds().GetCount(), 50000u);

        // Without end, the walk fails once its objects would hold more than the bound, long
        // before the object limit, and keeps none of them.
        CLongNamesAgent endless;
        endless.m_Version = version;
        EXPECT_EQ(Walk(endless, nullptr, Oid(CLongNamesAgent::kRoot), result), QueryResult::WalkTooLarge);
        EXPECT_EQ(result.Varbinds().GetCount(), 0u);
        EXPECT_GT(endless.m_Answered, 50000u);
        EXPECT_LT(endless.m_Answered, kMaxWalkObjects / 4);
    }

    // The asynchronous walk takes its own objects out of the shared list and leaves the rest.
    CVarbindListThreadSafe results;
    results.AddVarbind(u"1.3.6.1.2.1.1.5.0");
    AsyncWalkState state;
    state.m_Root = Oid(CLongNamesAgent::kRoot);
    state.m_Current = Oid(CLongNamesAgent::kRoot);
    state.m_MaxRepetitions = 500;
    state.m_ResultList = &results;
    CLongNamesAgent endless;
    for (bool more = true; more;)
    {
        CSnmpMessage request, response;
        BuildAsyncWalkRequest(state, request);
        endless.QuerySnmp(nullptr, RequestKind::AsyncWalk, request, response, 1, 500);
        more = ContinueAsyncWalk(state, response);
        ASSERT_LT(endless.m_Answered, kMaxWalkObjects / 4);
    }
    EXPECT_GT(endless.m_Answered, 50000u);
    ASSERT_EQ(results.GetCount(), 1u);
    EXPECT_EQ(results.GetVarbind(0).m_Name.ToText(), u"1.3.6.1.2.1.1.5.0");
}

TEST(ResultListTest, EachOidOnceInOrderOfItsLastArrival)
{
    CSnmpVarbindList list;
    auto add = [&list](std::u16string_view oid, int32_t value) {
        CSnmpVarbind v;
        v.m_Name.SetArcsFromText(oid);
        v.m_Value.SetType(kTypeInteger32);
        v.m_Value.SetInteger(value);
        AddToResultList(list, v);
    };
    add(u"1.3.1", 1);
    add(u"1.3.2", 2);
    add(u"1.3.3", 3);
    add(u"1.3.1", 4);
    ASSERT_EQ(list.GetCount(), 3u);
    EXPECT_EQ(list.GetVarbind(0).m_Name.ToText(), u"1.3.2");
    EXPECT_EQ(list.GetVarbind(2).m_Name.ToText(), u"1.3.1");
    EXPECT_EQ(list.GetVarbind(2).m_Value.GetInteger(), 4);
}

TEST(AsyncWalkTest, ContinuationAddsUntilTheSubtreeEnds)
{
    CVarbindListThreadSafe results;
    AsyncWalkState state;
    state.m_Root = Oid(u"1.3.6.1.2.1.1");
    state.m_Current = Oid(u"1.3.6.1.2.1.1");
    state.m_MaxRepetitions = 3;
    state.m_Community = u"walkers";
    state.m_ResultList = &results;

    CFakeAgent agent = SystemGroupAgent();
    int steps = 0;
    for (bool more = true; more && steps < 10; ++steps)
    {
        CSnmpMessage request, response;
        BuildAsyncWalkRequest(state, request);
        EXPECT_EQ(request.GetPduType(), kPduGetBulkRequest);
        EXPECT_EQ(request.GetVersion(), 1);
        EXPECT_EQ(request.GetCommunity(), u"walkers");
        agent.QuerySnmp(nullptr, RequestKind::AsyncWalk, request, response, 1, 500);
        more = ContinueAsyncWalk(state, response);
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(results.GetCount(), 7u);

    // An answer that goes backwards ends the walk.
    CSnmpMessage backwards;
    backwards.AddVarbind(u"1.3.6.1.2.1.1.1.0");
    state.m_Current = Oid(u"1.3.6.1.2.1.1.5.0");
    EXPECT_FALSE(ContinueAsyncWalk(state, backwards));
}

int64_t g_Now = 0;
int64_t FakeNow() { return g_Now; }

TEST(RequestTrackerTest, IdsWrapAndKindsComplete)
{
    CRequestTracker tracker(&FakeNow);
    EXPECT_EQ(tracker.Register(RequestKind::SingleQuery, nullptr, 500), 101);
    int32_t id = 0;
    for (int i = 0; i < 65518 - 101; ++i)
        id = tracker.Register(RequestKind::BulkQuery, nullptr, 500);
    EXPECT_EQ(id, 65518);
    tracker.Clear();
    EXPECT_EQ(tracker.Register(RequestKind::SingleQuery, nullptr, 500), 101);

    std::unique_ptr<AsyncWalkState> state;
    EXPECT_EQ(tracker.Complete(101, state), RequestKind::SingleQuery);
    EXPECT_EQ(tracker.Complete(101, state), RequestKind::None); // answered once only
    const int32_t removed = tracker.Register(RequestKind::SingleQuery, nullptr, 500);
    tracker.Remove(removed);
    EXPECT_EQ(tracker.Complete(removed, state), RequestKind::None);

    AsyncWalkState walk;
    walk.m_MaxRepetitions = 7;
    const int32_t walkId = tracker.Register(RequestKind::AsyncWalk, &walk, 0);
    EXPECT_EQ(tracker.Complete(walkId, state), RequestKind::AsyncWalk);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->m_MaxRepetitions, 7);
}

TEST(RequestTrackerTest, DiscoveryCollectsUntilItExpiresAndExpiredEntriesArePurged)
{
    g_Now = 0;
    CRequestTracker tracker(&FakeNow);
    std::unique_ptr<AsyncWalkState> state;
    const int32_t discovery = tracker.Register(RequestKind::Discovery, nullptr, 1000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tracker.Complete(discovery, state), RequestKind::Discovery);
    g_Now = 1001 * 1000000LL; // 1001 ms later
    EXPECT_EQ(tracker.Complete(discovery, state), RequestKind::None);

    for (int i = 0; i < 50; ++i)
        tracker.Register(RequestKind::SingleQuery, nullptr, 10);
    EXPECT_EQ(tracker.PendingCount(), 50u);
    g_Now += 20 * 1000000LL;
    for (int i = 0; i < 101; ++i)
        tracker.Complete(1, state); // unknown id: only counts towards the purge
    EXPECT_EQ(tracker.PendingCount(), 0u);
}

} // namespace
