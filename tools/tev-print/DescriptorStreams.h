// Pipeline byte streams over file descriptors, for the pipeline host: a file or a pipe (standard
// input and output included). A read fills the request unless the input ends, so a pipe that
// delivers its bytes in small pieces is read the same way as a file.
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"

class CDescriptorReadStream final : public CComObject<IPrintReadStream>
{
public:
    // Closes the descriptor when done only if it owns it.
    CDescriptorReadStream(int fd, bool owned) : m_Fd(fd), m_Owned(owned) {}

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override;
    HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) override;

private:
    ~CDescriptorReadStream() override;
    int m_Fd;
    bool m_Owned;
};

class CDescriptorWriteStream final : public CComObject<IPrintWriteStream>
{
public:
    CDescriptorWriteStream(int fd, bool owned) : m_Fd(fd), m_Owned(owned) {}

    HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) override;
    void Close() override;

    // False when a write or the closing failed (a full disk shows up only at the close).
    bool Healthy() const { return m_Healthy; }

private:
    ~CDescriptorWriteStream() override;
    int m_Fd;
    bool m_Owned;
    bool m_Healthy = true;
};
