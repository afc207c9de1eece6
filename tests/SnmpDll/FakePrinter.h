// A printer kept in memory for the printer data tests: typed objects in OID order, answering
// GetRequests as an SNMPv1 agent (noSuchName and the request's NULLs when an object is
// missing) or an SNMPv2c agent (noSuchInstance per missing object), and GetBulkRequests.
// It counts what it is asked and can fall silent after some answers.
#pragma once

#include "ZelCStringConversions.h"
#include "transport/ZelSnmpWalk.h"

#include <map>
#include <string>
#include <vector>

// Stands in as the requester for the printer data code. Requests arrive through QuerySnmp (whole
// messages) or GetValue (a single Get or GetNext); both are counted in m_Requests, and both fall
// silent together once m_AnswersBeforeSilence is passed.
class CFakePrinter : public ZelSnmp::ISnmpRequester
{
public:
    using Arcs = std::vector<uint32_t>;

    // One stored object. m_Number holds Integer32 and Gauge32 alike, since the int64 range covers
    // both, and m_Bytes holds octet strings; any other type is sent with its type only.
    struct Value
    {
        uint8_t m_Type = ZelSnmp::kTypeNull;
        int64_t m_Number = 0;
        std::vector<uint8_t> m_Bytes;
    };

    // 0 selects SNMPv1 answers (noSuchName for the first missing object); any other value, 1 by
    // default, answers each missing object with noSuchInstance.
    int m_Version = 1;
    // The request whose number exceeds this value gets NoAnswer, and so does every later one; with
    // 2, the third request is the first one unanswered. The default in effect keeps the printer
    // answering.
    int m_AnswersBeforeSilence = 1 << 30;
    // Silenced requests are counted too.
    int m_Requests = 0;
    std::vector<uint8_t> m_PduTypes;            // of every request
    std::vector<size_t> m_RequestBindingCounts; // of every request

    // Converts dotted OID text into the arc vector used as the map key.
    static Arcs ArcsOf(const std::u16string& oid)
    {
        ZelSnmp::CBerDataObjIdString parsed;
        parsed.SetArcsFromText(oid);
        return Arcs(parsed.m_Arcs.begin(), parsed.m_Arcs.end());
    }

    static Value IntegerValue(int32_t value) { return {ZelSnmp::kTypeInteger32, value, {}}; }
    static Value GaugeValue(uint32_t value) { return {ZelSnmp::kTypeGauge32, value, {}}; }
    static Value TextValue(const std::u16string& text)
    {
        const std::string utf8 = WtoA(text);
        return {ZelSnmp::kTypeOctetString, 0, std::vector<uint8_t>(utf8.begin(), utf8.end())};
    }
    static Value BytesValue(std::vector<uint8_t> bytes) { return {ZelSnmp::kTypeOctetString, 0, std::move(bytes)}; }

    // Setting an OID again replaces its value.
    void Set(const std::u16string& oid, Value value) { m_Objects[ArcsOf(oid)] = std::move(value); }
    void Integer(const std::u16string& oid, int32_t value) { Set(oid, IntegerValue(value)); }
    void Gauge(const std::u16string& oid, uint32_t value) { Set(oid, GaugeValue(value)); }
    void Text(const std::u16string& oid, const std::u16string& text) { Set(oid, TextValue(text)); }
    void Bytes(const std::u16string& oid, std::vector<uint8_t> bytes) { Set(oid, BytesValue(std::move(bytes))); }
    void Remove(const std::u16string& oid) { m_Objects.erase(ArcsOf(oid)); }
    size_t ObjectCount() const { return m_Objects.size(); }

    // Sets a binding to the object.
    static void Fill(ZelSnmp::CSnmpVarbind& varbind, const Arcs& arcs, const Value& value)
    {
        // The name is encoded right after its arcs are assigned, so its coded bytes match them.
        varbind.m_Name.SetType(ZelSnmp::kTypeObjId);
        auto* name = static_cast<ZelSnmp::CBerDataObjIdString*>(varbind.m_Name.GetData());
        name->m_Arcs.assign(arcs.data(), arcs.size());
        name->Encode();
        varbind.m_Value.SetType(value.m_Type);
        ZelSnmp::CBerCodedData* data = varbind.m_Value.GetData();
        switch (value.m_Type)
        {
        case ZelSnmp::kTypeInteger32: varbind.m_Value.SetInteger(static_cast<int32_t>(value.m_Number)); break;
        // A Gauge32 is written into the unsigned integer object and then encoded. An Integer32
        // goes through SetInteger, and an octet string's bytes are copied unchanged as its coded
        // bytes.
        case ZelSnmp::kTypeGauge32:
        {
            auto* number = static_cast<ZelSnmp::CBerDataUnInteger32*>(data);
            number->m_Value = static_cast<uint32_t>(value.m_Number);
            number->Encode();
            break;
        }
        case ZelSnmp::kTypeOctetString: data->m_CodedBytes.assign(value.m_Bytes.data(), value.m_Bytes.size()); break;
        // Null and other types need no content beyond the type.
        default: break;
        }
    }

    // Counts only requests that came through QuerySnmp, since GetValue records no PDU type.
    size_t CountRequests(uint8_t pduType) const
    {
        size_t count = 0;
        for (uint8_t type : m_PduTypes)
            count += type == pduType;
        return count;
    }

    uint32_t QuerySnmp(ZelNetwork::CSocketContext*, ZelSnmp::RequestKind, ZelSnmp::CSnmpMessage& request,
                       ZelSnmp::CSnmpMessage& response, int, uint32_t) override
    {
        ++m_Requests;
        // Recorded before the silence check, so unanswered requests appear here too.
        m_PduTypes.push_back(request.GetPduType());
        m_RequestBindingCounts.push_back(request.Varbinds().GetCount());
        if (m_Requests > m_AnswersBeforeSilence)
            return ZelSnmp::QueryResult::NoAnswer;
        response.SetPduType(ZelSnmp::kPduGetResponse);
        // The response takes the request's id and drops any bindings the response message held
        // before.
        response.SetRequestId(request.GetRequestId());
        response.Varbinds().Clear();
        if (request.GetPduType() == ZelSnmp::kPduGetBulkRequest)
            AnswerBulk(request, response);
        else
            AnswerGet(request, response);
        return ZelSnmp::QueryResult::Success;
    }

    uint32_t GetValue(ZelNetwork::CSocketContext*, const ZelSnmp::CBerDataObjIdString& oid, ZelSnmp::CSnmpVarbind& result,
                      bool next) override
    {
        ++m_Requests;
        if (m_Requests > m_AnswersBeforeSilence)
            return ZelSnmp::QueryResult::NoAnswer;
        const Arcs arcs(oid.m_Arcs.begin(), oid.m_Arcs.end());
        // For GetNext, upper_bound returns the first object strictly after the asked OID in arc
        // order; for Get, the OID must match exactly. Either way, finding nothing returns
        // ErrorStatus.
        const auto it = next ? m_Objects.upper_bound(arcs) : m_Objects.find(arcs);
        if (it == m_Objects.end())
            return ZelSnmp::QueryResult::ErrorStatus;
        Fill(result, it->first, it->second);
        return ZelSnmp::QueryResult::Success;
    }

    bool IsDestinationSet(ZelNetwork::CSocketContext*) const override { return true; }
    uint32_t TimeoutMs() const override { return 500; }
    int Attempts() const override { return 10; }
    int CurrentVersion() const override { return m_Version; }
    void SetCurrentVersion(int version) override { m_Version = version; }

private:
    // Answers the asked bindings in their order.
    void AnswerGet(const ZelSnmp::CSnmpMessage& request, ZelSnmp::CSnmpMessage& response)
    {
        const auto& asked = request.Varbinds();
        for (size_t i = 0; i < asked.GetCount(); ++i)
        {
            const auto* oid = asked.GetVarbind(i).m_Name.AsObjId();
            const Arcs arcs(oid->m_Arcs.begin(), oid->m_Arcs.end());
            const auto it = m_Objects.find(arcs);
            // Under SNMPv1 the first missing object ends the answer with error status 2
            // (noSuchName).
            if (it == m_Objects.end() && m_Version == 0)
            {
                // noSuchName: the request's bindings come back unchanged.
                response.Varbinds().CopyFrom(asked);
                response.SetErrorStatus(2);
                // The index is 1-based, so a missing third binding gives 3.
                response.SetErrorIndex(static_cast<int32_t>(i + 1));
                return;
            }
            ZelSnmp::CSnmpVarbind& answer = response.Varbinds().AddVarbind();
            if (it == m_Objects.end())
            {
                answer.m_Name.CopyFrom(asked.GetVarbind(i).m_Name);
                answer.m_Value.SetType(ZelSnmp::kTypeNoSuchInstance);
            }
            else
                Fill(answer, it->first, it->second);
        }
    }

    // Only the first binding is used, as the start. The request's error-index field is read as
    // max-repetitions, which is where a GetBulk PDU carries it, and the walk returns up to that
    // many objects following the start.
    void AnswerBulk(const ZelSnmp::CSnmpMessage& request, ZelSnmp::CSnmpMessage& response)
    {
        const auto* from = request.Varbinds().GetVarbind(0).m_Name.AsObjId();
        auto it = m_Objects.upper_bound(Arcs(from->m_Arcs.begin(), from->m_Arcs.end()));
        for (int32_t i = 0; i < request.GetErrorIndex(); ++i, ++it)
        {
            ZelSnmp::CSnmpVarbind& answer = response.Varbinds().AddVarbind();
            if (it == m_Objects.end())
            {
                answer.m_Name.CopyFrom(request.Varbinds().GetVarbind(0).m_Name);
                // Past the last object, an endOfMibView binding carrying the start's name is added
                // and the walk stops; with 2 objects left and 5 repetitions, the answer holds 3
                // bindings.
                answer.m_Value.SetType(ZelSnmp::kTypeEndOfMibView);
                break;
            }
            Fill(answer, it->first, it->second);
        }
    }

    // std::vector compares arcs lexicographically, so iteration follows OID order, with a prefix
    // before its extensions.
    std::map<Arcs, Value> m_Objects;
};

// Appends one object to a binding list.
inline void AddObject(ZelSnmp::CSnmpVarbindList& list, const std::u16string& oid, const CFakePrinter::Value& value)
{
    // Uses the same encoding as the fake's own answers, so a test can build expected binding
    // lists.
    CFakePrinter::Fill(list.AddVarbind(), CFakePrinter::ArcsOf(oid), value);
}
