// Result codes of the export. 0 is success; the library's own codes have bit 29 set.
#pragma once

#include <cstdint>

namespace SnmpResult {

constexpr uint32_t Success = 0;
constexpr uint32_t BadArguments = 160;   // the key pointer is null
constexpr uint32_t InvalidIndex = 1413;  // an index outside its table

constexpr uint32_t LibraryBit = 0x20000000u;
constexpr uint32_t UnspecifiedError = 0x20000001u;
constexpr uint32_t KeyNotRecognized = 0x20000002u;
constexpr uint32_t IndexedKeyNotRecognized = 0x20000003u;
constexpr uint32_t MissingFinalKey = 0x20000004u;
constexpr uint32_t CantConvertIndex = 0x20000005u;
constexpr uint32_t CantConvertIpAddress = 0x20000006u;
constexpr uint32_t CantConvertMacAddress = 0x20000007u;
constexpr uint32_t CantConnect = 0x20000008u;
constexpr uint32_t IpAddressNotInList = 0x20000009u;
constexpr uint32_t NotConnectedToTev = 0x2000000Au;
constexpr uint32_t NameNotValid = 0x2000000Bu;
constexpr uint32_t PasswordNotValid = 0x2000000Cu;
constexpr uint32_t AccountingAccessUnknown = 0x2000000Du;
constexpr uint32_t NotAbleToGetOid = 0x2000000Eu;
constexpr uint32_t AccountingInfoFailure = 0x2000000Fu;
constexpr uint32_t NumberOutOfRange = 0x20000010u;
constexpr uint32_t ProcessStopped = 0x20000011u;

constexpr uint32_t GeneralFailure = 0x80004005u;  // E_FAIL
constexpr uint32_t InvalidArgument = 0x80070057u; // E_INVALIDARG

// The library's message for one of its own codes, or nullptr for any other code.
const char16_t* LibraryMessage(uint32_t code);

} // namespace SnmpResult
