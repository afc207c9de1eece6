// The 16 bytes of key material of the protected strings, shared by both libraries and by
// every program that reads or writes protected settings. Taken from TEV_PROTECT_KEY
// (32 hexadecimal digits) when that is set; otherwise from the key file named by
// TEV_PROTECT_KEY_FILE (default $TEV_CONFIG_DIR/protect.key, config folder default /etc/tev),
// which is created with random key material and mode 0600 when it does not exist.
// The key material is never shown, logged or returned by any command.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using ProtectKey = std::array<uint8_t, 16>;

// False when the setting is malformed or the key file cannot be read or created; a
// malformed setting is never replaced by a default.
bool LoadProtectKey(ProtectKey& key);

// Where the key file is looked for under the current settings.
std::string ProtectKeyFilePath();

// Parses exactly 32 hexadecimal digits, ignoring white space around them.
bool ParseProtectKey(const std::string& text, ProtectKey& key);
