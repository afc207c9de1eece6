// The spooler calls the filter makes: open and close printers, read a printer's level-2
// information, enumerate printers, read a job's level-1 record, read and write typed printer
// data values, and ask a port's configuration ("GetConfigInfo") through its port monitor
// handle (opened by the name ", XcvPort <port>" or "<server>\, XcvPort <port>").
//
// Calls that return records fill a caller's buffer: the record(s) first, then the texts they
// point at. Asked with too small a buffer (or none) they fail with ERROR_INSUFFICIENT_BUFFER
// and give the size needed, so callers ask twice. The buffer must be aligned for pointers.
// An empty text is given as a null pointer. Failures set the thread's last error
// (ThreadError.h); the printer data calls return their status instead.
//
// One spooler serves the process, as one spooler serves every module of a process on the
// platform the filters were made for: a printer handle or a job that the host announces means
// the same to the filter library. Each module (the host program, the filter library) carries its
// own copy of this layer, so the host offers its spooler by exporting the C function
// TevProcessSpooler, and Spooler() of every module uses that one when it exists; otherwise a
// module uses its own (ModuleSpooler(): the queue store of QueueStoreSpooler.h, unless a test
// puts another in its place).
#pragma once

#include "SystemTime.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using HANDLE = void*;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

// Desired access.
constexpr uint32_t SERVER_READ = 0x20002;
constexpr uint32_t PRINTER_READ = 0x20008;
constexpr uint32_t PRINTER_ALL_ACCESS = 0xF000C;
// Printer options of an open.
constexpr uint32_t PRINTER_OPTION_NO_CACHE = 1;
constexpr uint32_t PRINTER_OPTION_CACHE = 2;
// Which printers to enumerate.
constexpr uint32_t PRINTER_ENUM_LOCAL = 2;

// Types of printer data values.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;

// Level-2 printer information.
struct PRINTER_INFO_2
{
    char16_t* pServerName;  // null for a queue of this machine
    char16_t* pPrinterName;
    char16_t* pPortName;
    char16_t* pDriverName;
    char16_t* pComment;
};

// Level-1 job record.
struct JOB_INFO_1
{
    uint32_t JobId;
    char16_t* pPrinterName;
    char16_t* pMachineName;
    char16_t* pUserName;
    char16_t* pDocument;
    SYSTEMTIME Submitted;  // UTC
};

// Port configuration call "GetConfigInfo": its input (version 1) and output.
struct CONFIG_INFO_DATA_1
{
    uint8_t Reserved[128];
    uint32_t dwVersion;
};
static_assert(sizeof(CONFIG_INFO_DATA_1) == 132);

struct PORT_DATA_1
{
    char16_t sztPortName[64];
    uint32_t dwVersion;
    uint32_t dwProtocol;
    uint32_t cbSize;
    uint32_t dwReserved;
    char16_t sztHostAddress[49];
    char16_t sztSNMPCommunity[33];
    uint32_t dwDoubleSpool;
    char16_t sztQueue[33];
    char16_t sztIPAddress[16];
    uint8_t Reserved[540];
    uint32_t dwPortNumber;
    uint32_t dwSNMPEnabled;
    uint32_t dwSNMPDevIndex;
};
static_assert(sizeof(PORT_DATA_1) == 964);
static_assert(offsetof(PORT_DATA_1, sztHostAddress) == 144);

constexpr uint32_t PROTOCOL_RAWTCP_TYPE = 1;

class CSpooler
{
public:
    virtual ~CSpooler() = default;

    // optionFlags: PRINTER_OPTION_NO_CACHE or PRINTER_OPTION_CACHE.
    virtual bool OpenPrinter(const char16_t* name, HANDLE* printer, uint32_t desiredAccess, uint32_t optionFlags) = 0;
    virtual bool ClosePrinter(HANDLE printer) = 0;
    // Level 2 only: one PRINTER_INFO_2.
    virtual bool GetPrinter(HANDLE printer, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed) = 0;
    // Level 2 only: *returned PRINTER_INFO_2 records.
    virtual bool EnumPrinters(uint32_t flags, uint32_t level, uint8_t* buffer, uint32_t size, uint32_t* needed,
                              uint32_t* returned) = 0;
    // Level 1 only: one JOB_INFO_1.
    virtual bool GetJob(HANDLE printer, uint32_t jobId, uint32_t level, uint8_t* buffer, uint32_t size,
                        uint32_t* needed) = 0;
    // ERROR_SUCCESS; ERROR_MORE_DATA with *needed (and *type) when size is too small;
    // ERROR_FILE_NOT_FOUND when there is no such value; ERROR_INVALID_HANDLE.
    virtual uint32_t GetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName,
                                      uint32_t* type, uint8_t* data, uint32_t size, uint32_t* needed) = 0;
    // Needs a handle opened with PRINTER_ALL_ACCESS (else ERROR_ACCESS_DENIED).
    virtual uint32_t SetPrinterDataEx(HANDLE printer, const char16_t* keyName, const char16_t* valueName,
                                      uint32_t type, const uint8_t* data, uint32_t size) = 0;
    // A port monitor call on a handle of ", XcvPort <port>". The call's own failure is the
    // false result; the monitor's answer is *status (0 = done).
    virtual bool XcvData(HANDLE xcv, const char16_t* dataName, const uint8_t* input, uint32_t inputSize,
                         uint8_t* output, uint32_t outputSize, uint32_t* needed, uint32_t* status) = 0;
};

// The spooler the filter code calls: a test's replacement in this module, else the process's
// (the host's) when the host offers one, else this module's own.
CSpooler& Spooler();
// This module's own spooler: the replacement, or the queue store.
CSpooler& ModuleSpooler();
// Puts spooler in place of the queue store (null: the queue store again). The caller keeps
// it alive while it is in place.
void SetSpooler(CSpooler* spooler);

// The function a host exports (with C linkage) to offer its spooler to the process.
inline constexpr char kProcessSpoolerSymbol[] = "TevProcessSpooler";
using ProcessSpoolerFunction = CSpooler* (*)();

// Record building shared by the spooler implementations.
struct PrinterRecord
{
    std::u16string server;
    std::u16string name;
    std::u16string port;
    std::u16string driver;
    std::u16string comment;
};

struct JobRecord
{
    uint32_t id = 0;
    std::u16string printer;
    std::u16string machine;
    std::u16string user;
    std::u16string document;
    SYSTEMTIME submitted{};
};

// Fill buffer as described above; false with ERROR_INSUFFICIENT_BUFFER (and *needed) when
// it is too small, ERROR_INVALID_PARAMETER when it is misaligned.
bool PackPrinterInfo2(std::span<const PrinterRecord> records, uint8_t* buffer, uint32_t size, uint32_t* needed);
bool PackJobInfo1(const JobRecord& record, uint8_t* buffer, uint32_t size, uint32_t* needed);
// The printer data bytes of a text value: UTF-16 units and one zero unit.
std::vector<uint8_t> TextValueBytes(std::u16string_view text);
