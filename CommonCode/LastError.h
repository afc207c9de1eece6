// Error holder: the text and code of the last failure of an object (0 = no error).
#pragma once

#include <cstdint>
#include <string>

class CLastError
{
public:
    void ClearError()
    {
        m_ErrorText.clear();
        m_ErrorCode = 0;
    }
    void SetError(int32_t code, std::u16string text)
    {
        m_ErrorCode = code;
        m_ErrorText = std::move(text);
    }
    int32_t ErrorCode() const { return m_ErrorCode; }
    const std::u16string& ErrorText() const { return m_ErrorText; }

protected:
    std::u16string m_ErrorText;
    int32_t m_ErrorCode = 0;
};
