#include "Impersonation.h"

#include "SystemCodes.h"
#include "ThreadError.h"

#include <cerrno>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The groups the thread had before it began to impersonate; empty while it acts as itself.
thread_local std::optional<std::vector<gid_t>> t_OwnGroups;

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

// The C library's setgroups changes the groups of every thread of the process; the system
// call itself changes only the calling thread's.
bool SetThreadGroups(const std::vector<gid_t>& groups)
{
    return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

std::optional<std::vector<gid_t>> ThreadGroups()
{
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return std::nullopt;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int filled = getgroups(count, groups.data());
    if (filled < 0)
        return std::nullopt;
    groups.resize(static_cast<size_t>(filled));
    return groups;
}

} // namespace

bool SetThreadToken(const UserToken* token)
{
    if (!token)
        return RevertToSelf();
    if (token->uid == geteuid() && token->gid == getegid())
        return RevertToSelf();
    if (!t_OwnGroups)
    {
        t_OwnGroups = ThreadGroups();
        if (!t_OwnGroups)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
    }
    if (SetThreadGroups(GroupsOfUser(token->uid, token->gid)) && SetIdentity(token->uid, token->gid))
        return true;
    RevertToSelf();
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

bool RevertToSelf()
{
    bool restored = true;
    if (t_OwnGroups)
    {
        restored = SetThreadGroups(*t_OwnGroups);
        if (restored)
            t_OwnGroups.reset();
    }
    // The thread's own identity is the process's effective one.
    if (SetIdentity(static_cast<uint32_t>(geteuid()), static_cast<uint32_t>(getegid())) && restored)
        return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

UserToken CurrentThreadIdentity()
{
    return UserToken{CurrentFsUid(), CurrentFsGid()};
}

std::vector<gid_t> GroupsOfUser(uint32_t uid, uint32_t gid)
{
    std::vector<gid_t> groups{static_cast<gid_t>(gid)};
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (!found)
        return groups;
    int count = 16;
    for (;;)
    {
        groups.resize(static_cast<size_t>(count));
        int asked = count;
        if (getgrouplist(found->pw_name, static_cast<gid_t>(gid), groups.data(), &asked) >= 0)
        {
            groups.resize(static_cast<size_t>(asked));
            return groups;
        }
        if (asked <= count)
            return {static_cast<gid_t>(gid)};
        count = asked;
    }
}
