// The 16 bytes of key material of the protected strings, shared by both libraries and by
// every program that reads or writes protected settings. Taken from TEV_PROTECT_KEY
// (32 hexadecimal digits) when that is set; otherwise from the key file named by
// TEV_PROTECT_KEY_FILE (default $TEV_CONFIG_DIR/protect.key, config folder default /etc/tev),
// which is created with random key material and mode 0600 when it does not exist.
//
// Whoever can plant or change the key file can read every protected password, so the file
// is used only when nobody but its user can have written it: a regular file (not a link)
// owned by the effective user, with no permission for group or others, in a folder owned by
// that user or root that neither group nor others may write. A refused file fails the way a
// malformed key does.
//
// The key material is never shown, logged or returned by any command.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using ProtectKey = std::array<uint8_t, 16>;

// False when the setting is malformed or the key file cannot be read, created or trusted; a
// malformed setting is never replaced by a default. problem, when given, receives one line
// naming the setting or the key file and what is wrong with it (never the key).
bool LoadProtectKey(ProtectKey& key, std::string* problem = nullptr);

// Where the key file is looked for under the current settings.
std::string ProtectKeyFilePath();

// Parses exactly 32 hexadecimal digits, ignoring white space around them.
bool ParseProtectKey(std::string_view text, ProtectKey& key);
