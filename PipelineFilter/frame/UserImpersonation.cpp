#include "frame/UserImpersonation.h"

#include "Impersonation.h"
#include "ThreadError.h"
#include "base/FormatSystemError.h"

CImpersonationError::CImpersonationError(uint32_t systemError)
    : CHResultError(HRESULT_FROM_WIN32(systemError)), m_Text(FormatSystemError(systemError))
{
}

void ImpersonateUser(const void* token)
{
    if (!SetThreadToken(static_cast<const UserToken*>(token)))
        throw CImpersonationError(GetLastError());
}

void StopImpersonating()
{
    if (!RevertToSelf())
    {
        // Nothing in the filter shows or logs it; the words are made for a debugger.
        [[maybe_unused]] const std::u16string text = FormatSystemError(GetLastError());
    }
}
