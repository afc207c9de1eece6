// Result codes of the platform the system was designed for: system error codes (32-bit
// unsigned) and HRESULTs (32-bit signed, failure when negative). Only the values the
// libraries use are named here.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

// An HRESULT fails only when its top bit is set, so S_FALSE (1) counts as success just like S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Keeps the bits unchanged, so a value written as 0x8xxxxxxx becomes a negative, failing HRESULT.
constexpr HRESULT MakeHResult(uint32_t bits) { return static_cast<HRESULT>(bits); }

// HRESULT for a system error code (facility 7), as the platform forms it.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code)
{
    // Zero stays 0 (S_OK) and a code whose top bit is already set passes through unchanged;
    // otherwise the low 16 bits are kept and marked as a failure of facility 7, e.g.
    // ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    return code == 0 || (code & 0x80000000u) ? static_cast<HRESULT>(code)
                                               : MakeHResult((code & 0x0000FFFFu) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
// Equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), since 87 is 0x57.
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);

// System error codes are plain unsigned numbers, not HRESULTs; they go through HRESULT_FROM_WIN32
// wherever an HRESULT is expected.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_INVALID_DATA = 13;
constexpr uint32_t ERROR_GEN_FAILURE = 31;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_BUFFER_OVERFLOW = 111;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_INVALID_LEVEL = 124;
constexpr uint32_t ERROR_BAD_ARGUMENTS = 160;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223;
constexpr uint32_t ERROR_PIPE_BUSY = 231;
constexpr uint32_t ERROR_NO_DATA = 232;
constexpr uint32_t ERROR_MORE_DATA = 234;
// Numbered among the system error codes, so HRESULT_FROM_WIN32 turns it into 0x80070102.
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ERROR_IO_PENDING = 997;
constexpr uint32_t ERROR_DLL_INIT_FAILED = 1114;
constexpr uint32_t ERROR_DELAY_LOAD_FAILED = 1285;
constexpr uint32_t ERROR_CANCELLED = 1223;
constexpr uint32_t ERROR_NOT_FOUND = 1168;
constexpr uint32_t ERROR_INVALID_INDEX = 1413;
constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
