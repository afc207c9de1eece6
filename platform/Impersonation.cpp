#include "Impersonation.h"

#include "SystemCodes.h"
#include "ThreadError.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// setfsuid reports the previous id whatever happens; asking with an invalid id (which
// changes nothing) tells whether the change took.
uint32_t CurrentFsUid()
{
    return static_cast<uint32_t>(setfsuid(static_cast<uid_t>(-1)));
}

uint32_t CurrentFsGid()
{
    return static_cast<uint32_t>(setfsgid(static_cast<gid_t>(-1)));
}

bool SetIdentity(uint32_t uid, uint32_t gid)
{
    // Group first: a thread acting as an unprivileged user may no longer change its group.
    setfsgid(static_cast<gid_t>(gid));
    setfsuid(static_cast<uid_t>(uid));
    return CurrentFsUid() == uid && CurrentFsGid() == gid;
}

} // namespace

bool SetThreadToken(const UserToken* token)
{
    if (!token)
        return RevertToSelf();
    if (SetIdentity(token->uid, token->gid))
        return true;
    RevertToSelf();
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool RevertToSelf()
{
    // The thread's own identity is the process's effective one.
    if (SetIdentity(static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())))
        return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

UserToken CurrentThreadIdentity()
{
    return UserToken{CurrentFsUid(), CurrentFsGid()};
}
