// Process-wide state of the query library, living from load to unload. Commands touch it
// only under the command lock, except where a command's own header says otherwise.
#pragma once

#include "ZelStringProtector.h"
#include "commands/HelpListing.h"
#include "header/JobHeaderSettings.h"
#include "printerdata/TevPrinterData.h"
#include "transport/ZelSnmpAgent.h"
#include "transport/ZelSnmpManager.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSnmpDllState
{
public:
    CSnmpDllState() = default;
    // Teardown at unload: the SNMP manager (its workers joined), the string protector, then
    // the command lock.
    ~CSnmpDllState();
    CSnmpDllState(const CSnmpDllState&) = delete;
    CSnmpDllState& operator=(const CSnmpDllState&) = delete;

    std::mutex m_CommandLock;

    // Settings of the global commands; they seed a newly selected printer.
    std::u16string m_Community = u"public";
    std::vector<uint8_t> m_MacAddress;

    CHelpListing m_Help;

    // The printer that the printer commands talk to; reset until one is selected.
    ZelSnmp::CSnmpAgent m_CurrentPrinter;
    // What was read from it; reset whenever the current printer changes.
    TevSnmpAgentDataTypes::CTevPrinterDataStore m_PrinterData;
    // The accounting names that "ValidateName" checked last, for "ValidatePassword" (names
    // only: no password is kept).
    std::u16string m_PendingUserName;
    std::u16string m_PendingProjectName;
    std::u16string m_PendingDepartmentName;

    // The job header, set value by value with "TevHeader.Set"; never reset.
    JobHeaderSettings m_JobHeader;

    // Created by the first "Encrypt", "Decrypt" or "EncryptTest".
    CZelStringProtector& Protector();

    // The SNMP manager, created and started on first need: 0 and the manager, or
    // 0x80004005 when it cannot start (it stays for a later attempt). Commands hold the
    // returned reference while they use the manager, so "Shutdown" from another thread never
    // destroys it under them: the last holder destroys it.
    uint32_t EnsureManager(std::shared_ptr<ZelSnmp::CSnmpManager>& manager);
    // The manager if one exists.
    std::shared_ptr<ZelSnmp::CSnmpManager> Manager();
    // Forgets the manager and hands over the reference ("Shutdown").
    std::shared_ptr<ZelSnmp::CSnmpManager> TakeManager();

private:
    std::unique_ptr<CZelStringProtector> m_Protector;
    std::mutex m_ManagerReferenceLock; // guards m_Manager alone
    std::shared_ptr<ZelSnmp::CSnmpManager> m_Manager;
};

CSnmpDllState& DllState();
