// Acting as another user on one thread. A user's token is the pair of ids whose file
// permissions apply; impersonating sets the calling thread's file identity (fsuid/fsgid,
// which the kernel keeps per thread) to it, and the thread's supplementary groups to the
// user's own (from the user database; only the token's group for a user it does not know),
// so the thread opens files as that user, and through none of the service's other groups,
// while the other threads of the process keep theirs.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <vector>

struct UserToken
{
    uint32_t uid;
    uint32_t gid;
};

// Makes the calling thread act as token's user; a null token returns it to its own identity.
// A token of the thread's own identity changes nothing. False with ERROR_ACCESS_DENIED when
// the system refused (then the thread keeps its own identity, never a half-changed one).
bool SetThreadToken(const UserToken* token);
// Returns the calling thread to its own identity, its own groups included.
bool RevertToSelf();

// The file identity the calling thread has now.
UserToken CurrentThreadIdentity();

// The user's groups as a login gives them: the token's group, then every group that lists the
// user; only the token's group for a user the user database lacks.
std::vector<gid_t> GroupsOfUser(uint32_t uid, uint32_t gid);
