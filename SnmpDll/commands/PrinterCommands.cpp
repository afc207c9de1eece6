/*
 * Handles the "Printer"/"Agent" subtree. PrinterCommand routes on the second component. "Set" goes
 * to SelectPrinter, which clears the selection, loads the built-in default data, or parses or
 * resolves a target and connects to it; the new printer takes the global community and MAC
 * address. "Oid", "OidWalk" and "OidWalkAsync" share PrepareOidCommand, then open a connection to
 * DllState().m_CurrentPrinter. The read and the walk close that connection themselves; the async
 * walk leaves it open. Any other single word is read out of the current printer by AgentItemText.
 */
#include "commands/PrinterCommands.h"

#include "ZelTime.h"
#include "base/ResultCodes.h"
#include "base/TextFormat.h"
#include "commands/AgentsCommands.h"
#include "commands/SnmpDllState.h"
#include "printerdata/TevDefaultPrinterData.h"
#include "transport/NetworkString.h"
#include "transport/ZelSnmpConnect.h"

using SnmpKey::ComponentList;
using SnmpKey::KeyHash;
using ZelNetwork::CZelIpAddress;
using ZelSnmp::CSnmpAgent;
using ZelSnmp::CSnmpManager;

namespace {

// Host-name resolution is tried at most this many times, stopping at the first success.
constexpr int kResolveTries = 3;
// The limit is checked only after a varbind has been appended, so the text can exceed it by one
// varbind plus the warning line.
constexpr size_t kLongestWalkText = 1000000;
constexpr int32_t kAsyncWalkRepetitions = 100;

uint32_t Help(const ComponentList& components, std::u16string& text)
{
    auto& help = DllState().m_Help;
    help.BeginHelp(components);
    for (const char16_t* line :
         {u"Set.[IpAddress]", u"Set.[HostName]", u"Set.TevDefaultPrinter", u"Set.Null", u"Info", u"Name",
          u"Description", u"Location", u"IpAddress", u"MacAddress", u"SnmpCommunity", u"Oid.[OID]",
          u"OidWalk.[OID]", u"OidWalkAsync.[OID]"})
        help.AddHelpLine(line);
    text = help.FinishHelp();
    return SnmpResult::Success;
}

uint32_t SelectPrinter(const std::u16string& target, std::u16string& text)
{
    auto& state = DllState();
    // An empty target is refused before the manager is started.
    if (target.empty())
        return SnmpResult::CantConvertIpAddress;
    // "null" in any ASCII case clears both the current printer and its data.
    if (SnmpKey::SameWord(target, u"NULL"))
    {
        state.m_PrinterData.Reset();
        state.m_CurrentPrinter.Reset();
        return SnmpResult::Success;
    }
    if (SnmpKey::SameWord(target, u"TevDefaultPrinter"))
    {
        // The default data is loaded without the network, so this case needs no manager.
        TevSnmpAgentDataTypes::LoadDefaultPrinterData(state.m_CurrentPrinter, state.m_PrinterData);
        text = ZelSnmp::AgentInfoText(state.m_CurrentPrinter);
        return SnmpResult::Success;
    }

    std::shared_ptr<CSnmpManager> manager;
    // The manager's own failure code is replaced by GeneralFailure.
    if (state.EnsureManager(manager) != 0)
        return SnmpResult::GeneralFailure;
    if (manager->IsStopped())
        return SnmpResult::ProcessStopped;

    CZelIpAddress address;
    // A parseable address is used as is; only text that does not parse goes to name resolution.
    if (!ZelNetwork::ParseNetworkString(target, address))
    {
        // Starts nonzero so the loop runs at least once. It ends on the first 0 result, or early
        // with ProcessStopped when the manager stops between tries.
        uint32_t resolved = 1;
        for (int attempt = 0; attempt < kResolveTries && resolved != 0; ++attempt)
        {
            if (manager->IsStopped())
                return SnmpResult::ProcessStopped;
            resolved = ZelNetwork::ResolveHostName(target, address);
        }
        if (resolved != 0)
            return SnmpResult::CantConvertIpAddress;
    }
    if (manager->IsStopped())
        return SnmpResult::ProcessStopped;

    // Both are reset before connecting, so a failed connection leaves no printer selected and no
    // old data.
    state.m_CurrentPrinter.Reset();
    state.m_PrinterData.Reset();
    CSnmpAgent agent;
    agent.m_Address = address;
    // Every connection goes to port 161, whatever port the target named.
    agent.m_Address.SetPort(0);
    agent.m_Community = state.m_Community;
    agent.m_MacAddress = state.m_MacAddress;
    if (!ZelSnmp::ConnectAgent(*manager, agent))
        return SnmpResult::CantConnect;
    // The state takes the agent only after ConnectAgent succeeded.
    state.m_CurrentPrinter = agent;
    text = ZelSnmp::AgentInfoText(agent);
    return SnmpResult::Success;
}

// What the OID commands start with: the object named by the rest of the key and the running
// manager.
uint32_t PrepareOidCommand(const std::u16string& oidText, std::shared_ptr<CSnmpManager>& manager,
                           ZelSnmp::CBerDataObjIdString& oid)
{
    // An empty object text answers MissingFinalKey before any manager is created or started.
    if (oidText.empty())
        return SnmpResult::MissingFinalKey;
    if (DllState().EnsureManager(manager) != 0)
        return SnmpResult::GeneralFailure;
    oid.SetArcsFromText(oidText);
    return SnmpResult::Success;
}

uint32_t ReadOid(const std::u16string& oidText, std::u16string& text)
{
    std::shared_ptr<CSnmpManager> manager;
    ZelSnmp::CBerDataObjIdString oid;
    if (const uint32_t r = PrepareOidCommand(oidText, manager, oid); r != SnmpResult::Success)
        return r;
    ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(*manager, DllState().m_CurrentPrinter);
    if (!socket)
        return SnmpResult::CantConnect;
    ZelSnmp::CSnmpVarbind answer;
    // The socket is closed before the result is checked, so it is closed on both paths.
    const uint32_t r = manager->GetValue(socket, oid, answer, false);
    manager->CloseSocket(*socket);
    // Any nonzero code from GetValue becomes NotAbleToGetOid.
    if (r != 0)
        return SnmpResult::NotAbleToGetOid;
    text = answer.ToText();
    return SnmpResult::Success;
}

uint32_t WalkOid(const std::u16string& oidText, std::u16string& text)
{
    std::shared_ptr<CSnmpManager> manager;
    ZelSnmp::CBerDataObjIdString oid;
    if (const uint32_t r = PrepareOidCommand(oidText, manager, oid); r != SnmpResult::Success)
        return r;
    // The dotted form is built once and used in both the header and the footer line.
    const std::string dotted = Narrow(oid.ToDottedText());
    std::u16string walkText = FormatText("\nOID Walk starting at %s :", dotted.c_str());
    const ZelTime timer;
    // The clock starts before the connection opens, so the elapsed time covers the connect and the
    // whole walk.
    const int64_t start = ZelTime::Now();

    ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(*manager, DllState().m_CurrentPrinter);
    if (!socket)
        return SnmpResult::CantConnect;
    ZelSnmp::CSnmpMessage result;
    const uint32_t r = ZelSnmp::Walk(*manager, socket, oid, result);
    manager->CloseSocket(*socket);
    // A walk that outgrew what it may hold says so; the printer may have answered every request.
    if (r == ZelSnmp::QueryResult::WalkTooLarge)
        return r;
    // Any other failure code of the walk becomes NotAbleToGetOid.
    if (r != 0)
        return SnmpResult::NotAbleToGetOid;

    const auto& varbinds = result.Varbinds();
    const size_t count = varbinds.GetCount();
    for (size_t i = 0; i < count; ++i)
    {
        // A single varbind gets a plain indent; with two or more, each line is numbered from 1, as
        // in "\n   1:   ".
        walkText += count < 2 ? std::u16string(u"\n         ") : FormatText("\n   %u:   ", static_cast<unsigned>(i + 1));
        walkText += varbinds.GetVarbind(i).ToText();
        if (walkText.size() > kLongestWalkText)
        {
            walkText += FormatText("\nWarning: OID Walk suspended. Results exceeded %u characters.",
                                   static_cast<unsigned>(kLongestWalkText));
            break;
        }
    }
    walkText += FormatText("\nEnd of OID Walk starting at %s", dotted.c_str());
    walkText += FormatText("     Elapsed time: %.2f milliseconds", timer.ElapsedMilliseconds(start, ZelTime::Now()));
    text = std::move(walkText);
    return SnmpResult::Success;
}

uint32_t WalkOidAsync(const std::u16string& oidText, std::u16string& text)
{
    std::shared_ptr<CSnmpManager> manager;
    ZelSnmp::CBerDataObjIdString oid;
    if (const uint32_t r = PrepareOidCommand(oidText, manager, oid); r != SnmpResult::Success)
        return r;
    ZelNetwork::CSocketContext* socket = ZelSnmp::OpenConnection(*manager, DllState().m_CurrentPrinter);
    if (!socket)
        return SnmpResult::CantConnect;
    // The socket stays open for the walk, which the response worker carries on.
    const uint32_t r = manager->StartAsyncWalk(socket, &manager->AsyncResults(), oid, oid, kAsyncWalkRepetitions);
    // A nonzero code from StartAsyncWalk is returned unchanged.
    if (r != 0)
        return r;
    text = u"Async Walk started OK. See ZelLog for results.";
    return SnmpResult::Success;
}

} // namespace

uint32_t PrinterCommand(const ComponentList& components, std::u16string& text, uint32_t&)
{
    if (components.size() < 2)
        return SnmpResult::MissingFinalKey;
    const std::u16string rest = SnmpKey::RestOfKey(components, 1);
    switch (KeyHash(components[1]))
    {
    case KeyHash(u"?"): return Help(components, text);
    case KeyHash(u"Set"): return SelectPrinter(rest, text);
    case KeyHash(u"Oid"): return ReadOid(rest, text);
    case KeyHash(u"OidWalk"): return WalkOid(rest, text);
    case KeyHash(u"OidWalkAsync"): return WalkOidAsync(rest, text);
    default: break;
    }

    // The read-outs take no further component.
    if (components.size() > 2)
        return SnmpResult::KeyNotRecognized;
    // The raw second component names the field, as in "Printer.Name". A word AgentItemText does
    // not know gives KeyNotRecognized.
    return AgentItemText(DllState().m_CurrentPrinter, components[1], text) ? SnmpResult::Success
                                                                          : SnmpResult::KeyNotRecognized;
}
