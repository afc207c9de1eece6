// The host's side of one filter's pipeline: the property bag of the job, the negotiation
// object that hands the filter its reader and writer, and the manager control that hears
// the filter's shutdown request and its "finished".
#pragma once

#include "ComObject.h"
#include "PrintPipeline.h"
#include "Variant.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CPipelinePropertyBag final : public CComObject<IPrintPipelinePropertyBag>
{
public:
    CPipelinePropertyBag() = default;

    // Copies the value in (a new text, a new reference). A null name or value: E_POINTER.
    HRESULT AddProperty(const char16_t* name, const VARIANT* value) override;
    // Copies the value out into the caller's (cleared first); a missing name gives
    // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) and leaves value empty.
    HRESULT GetProperty(const char16_t* name, VARIANT* value) override;
    BOOL DeleteProperty(const char16_t* name) override;

    // Host conveniences over AddProperty.
    HRESULT AddString(const char16_t* name, std::u16string_view text);
    HRESULT AddNumber(const char16_t* name, uint32_t number);
    HRESULT AddPointer(const char16_t* name, void* pointer);
    HRESULT AddInterface(const char16_t* name, IUnknown* object);

private:
    ~CPipelinePropertyBag() override;

    std::mutex m_Lock;
    std::map<std::u16string, VARIANT> m_Values;
};

// Hands out the reader and writer given at creation; either may be null, and asking for a
// missing one gives E_NOINTERFACE.
class CFilterCommunicator final : public CComObject<IInterFilterCommunicator>
{
public:
    CFilterCommunicator(IUnknown* reader, IUnknown* writer);

    HRESULT RequestReader(void** reader) override;
    HRESULT RequestWriter(void** writer) override;

private:
    CComRef<IUnknown> m_Reader;
    CComRef<IUnknown> m_Writer;
};

class CPipelineManagerControl final : public CComObject<IPrintPipelineManagerControl>
{
public:
    CPipelineManagerControl() = default;

    HRESULT RequestShutdown(HRESULT reason, IImgErrorInfo* errorInfo) override;
    HRESULT FilterFinished() override;

    // What the filter told the host so far.
    std::vector<HRESULT> ShutdownRequests() const;
    int FinishedCount() const { return m_Finished.load(); }

private:
    mutable std::mutex m_Lock;
    std::vector<HRESULT> m_ShutdownRequests;
    std::atomic<int> m_Finished{0};
};
