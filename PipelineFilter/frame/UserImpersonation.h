// Acting as the job's submitting user on the calling thread while the spooler and the user's
// files are touched. The token is the one the property bag carries by reference; without one
// the thread keeps its own identity.
#pragma once

#include "base/HResultError.h"

#include <cstdint>
#include <string>

// Abandons the work that needed the user's identity; carries the system error's words.
class CImpersonationError : public CHResultError
{
public:
    explicit CImpersonationError(uint32_t systemError);
    const std::u16string& Text() const { return m_Text; }

private:
    std::u16string m_Text;
};

// Makes the calling thread act as token's user (null: its own identity); throws
// CImpersonationError when the system refuses.
void ImpersonateUser(const void* token);
// Returns the calling thread to its own identity; a failure is only put into words.
void StopImpersonating();

// Impersonates for its lifetime, and stops on every way out.
class CUserImpersonation
{
public:
    explicit CUserImpersonation(const void* token) { ImpersonateUser(token); }
    ~CUserImpersonation() { StopImpersonating(); }
    CUserImpersonation(const CUserImpersonation&) = delete;
    CUserImpersonation& operator=(const CUserImpersonation&) = delete;
};
