// Process-wide state of the query library, living from load to unload. Commands touch it
// only under the command lock, except where a command's own header says otherwise.
#pragma once

#include "HelpListing.h"
#include "ZelStringProtector.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSnmpDllState
{
public:
    CSnmpDllState() = default;
    // Teardown at unload: the string protector, then the command lock.
    ~CSnmpDllState();
    CSnmpDllState(const CSnmpDllState&) = delete;
    CSnmpDllState& operator=(const CSnmpDllState&) = delete;

    std::mutex m_CommandLock;

    // Settings of the global commands; they seed a newly selected printer.
    std::u16string m_Community = u"public";
    std::vector<uint8_t> m_MacAddress;

    CHelpListing m_Help;

    // Created by the first "Encrypt", "Decrypt" or "EncryptTest".
    CZelStringProtector& Protector();

private:
    std::unique_ptr<CZelStringProtector> m_Protector;
};

CSnmpDllState& DllState();
