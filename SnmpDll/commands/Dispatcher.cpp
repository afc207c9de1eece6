/*
 * Routes one command key to its handler. The key is split, and the handler is chosen by the
 * KeyHash of the first component; every handler gets all the components plus the text and value
 * outputs. "Shutdown" and "Suspend" run without the command lock. Every other command holds
 * DllState().m_CommandLock for its whole run, so those commands run one at a time. A first
 * component that matches no case gives KeyNotRecognized.
 */
#include "commands/Dispatcher.h"

#include "base/ResultCodes.h"
#include "commands/AgentsCommands.h"
#include "commands/CommandKey.h"
#include "commands/GlobalCommands.h"
#include "commands/PrinterCommands.h"
#include "commands/SnmpDllState.h"
#include "commands/TevCommands.h"
#include "commands/TevHeaderCommands.h"
#include "commands/UtilityCommands.h"

using SnmpKey::KeyHash;

uint32_t Dispatch(std::u16string_view key, std::u16string& text, uint32_t& value)
{
    text.clear();
    value = 0;
    const SnmpKey::ComponentList components = SnmpKey::Split(key);
    // Split drops leading empty components, so a key of dots only ends up here.
    if (components.empty())
        return SnmpResult::KeyNotRecognized;

    // The hash folds ASCII case, so "dllbuild" and "DLLBUILD" reach the same case. It XORs pairs
    // of units, so reordered pairs collide. For example, "Test" gives 0x00650074 ^ 0x00740073 =
    // 0x00110007, and so does "stTe".
    const uint32_t hash = KeyHash(components[0]);

    // These two stop a long command of another thread, so they cannot wait for its lock.
    if (hash == KeyHash(u"Shutdown"))
        return ShutdownCommand(components, text, value);
    if (hash == KeyHash(u"Suspend"))
        return SuspendCommand(components, text, value);

    // The lock_guard lives until the handler returns, so a command's whole run, network waits
    // included, blocks every other locked command.
    std::lock_guard lock(DllState().m_CommandLock);
    switch (hash)
    {
    // "?" is one unit, so its hash is 0x3F with a zero upper half. A new word whose hash equals an
    // existing label fails to compile as a duplicate case.
    case KeyHash(u"?"): return HelpCommand(components, text, value);
    case KeyHash(u"k"): return KeysTestCommand(components, text, value);
    case KeyHash(u"DllBuild"): return DllBuildCommand(components, text, value);
    case KeyHash(u"SnmpCommunity"): return SnmpCommunityCommand(components, text, value);
    case KeyHash(u"Test"): return TestCommand(components, text, value);
    case KeyHash(u"Error"): return ErrorCommand(components, text, value);
    case KeyHash(u"Restart"): return RestartCommand(components, text, value);
    case KeyHash(u"Decrypt"): return DecryptCommand(components, text, value);
    case KeyHash(u"EncryptTest"): return EncryptTestCommand(components, text, value);
    case KeyHash(u"Encrypt"): return EncryptCommand(components, text, value);
    case KeyHash(u"MacAddress"): return MacAddressCommand(components, text, value);
    case KeyHash(u"Timeout"): return TimeoutCommand(components, text, value);
    case KeyHash(u"Host"): return HostCommand(components, text, value);
    // The two spellings share one handler; the same holds for "Printer" and "Agent" below.
    case KeyHash(u"Printers"):
    case KeyHash(u"Agents"): return AgentsCommand(components, text, value);
    case KeyHash(u"Printer"):
    case KeyHash(u"Agent"): return PrinterCommand(components, text, value);
    case KeyHash(u"Tev"): return TevCommand(components, text, value);
    case KeyHash(u"TevHeader"): return TevHeaderCommand(components, text, value);
    case KeyHash(u"Wake"): return WakeCommand(components, text, value);
    case KeyHash(u"WindowNoPinToTaskBar"): return WindowNoPinToTaskBarCommand(components, text, value);
    default: return SnmpResult::KeyNotRecognized;
    }
}
