// Acting as another user on one thread. A user's token is the pair of ids whose file
// permissions apply; impersonating sets the calling thread's file identity (fsuid/fsgid,
// which the kernel keeps per thread) to it, so the thread opens files as that user while
// the other threads of the process keep theirs.
#pragma once

#include <cstdint>

struct UserToken
{
    uint32_t uid;
    uint32_t gid;
};

// Makes the calling thread act as token's user; a null token returns it to its own identity.
// False with ERROR_ACCESS_DENIED when the system refused (then the thread keeps its own
// identity, never a half-changed one).
bool SetThreadToken(const UserToken* token);
// Returns the calling thread to its own identity.
bool RevertToSelf();

// The file identity the calling thread has now.
UserToken CurrentThreadIdentity();
