// The credential proof that links an accounting password to what the printer publishes, and
// the checks of accounting names and passwords against the printer data store.
//
// The printer publishes per name a client authentication salt and token and a server
// authentication salt, and one session salt for all names; no password travels in the clear.
// proof = SHA-512(session salt || SHA-512(authentication salt || UTF-16LE password)).
// A password is right when the proof made with the client salt equals the client token; the
// job header sends the proof made with the server salt.
#pragma once

#include "printerdata/TevPrinterData.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace TevSnmpAgentDataTypes {

constexpr size_t kSaltSize = 64;
constexpr size_t kProofSize = 64;

using CProofBytes = std::array<uint8_t, kProofSize>;

// False when a salt is not exactly 64 bytes or the hash fails. Nothing of the password is
// kept: the buffers that held it are wiped.
bool CredentialProof(std::u16string_view password, const std::vector<uint8_t>& sessionSalt,
                     const std::vector<uint8_t>& authenticationSalt, CProofBytes& proof);

// The checks of one accounting field with its access mode:
//   none: 0 whatever is given;
//   required: 0x2000000b for an empty name, else 0;
//   dropdown: 0x2000000b unless an entry of the list has exactly this name, else 0;
//   password: as dropdown, then 0x2000000c unless the proof of the password with the first
//             such entry's client salt equals its client token;
//   any other mode: 0x2000000d.
// Every byte of the proof is compared whatever differs first. A token shorter than a proof
// gives 0x2000000c when its bytes differ from the proof's first bytes, else 0x20000001.
uint32_t ValidateUser(const CTevPrinterDataStore& store, int32_t access, std::u16string_view name,
                      std::u16string_view password);
// The same on the project or the department list.
uint32_t ValidateChild(const CTevPrinterDataStore& store, const std::vector<CTevAccountingChildEntry>& list,
                       int32_t access, std::u16string_view name, std::u16string_view password);

} // namespace TevSnmpAgentDataTypes
