// What the three filter classes share: their members (name, pipeline references, running
// flag, shutdown event, document names), the property bag operations, the job print ticket
// operations, and the frame of StartOperation. BaseFilter has no virtual operations: a filter
// object's only table is that of IPrintPipelineFilter, which each class derives from first.
#pragma once

#include "ComApartment.h"
#include "Event.h"
#include "PrintPipeline.h"
#include "Unknown.h"
#include "frame/DllLockManager.h"
#include "settings/PrintTicket.h"
#include "settings/SettingsKeyMap.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// Bytes of one copy step from the input stream to the output stream.
constexpr ULONG kCopyBlockBytes = 51200;

class BaseFilter : public DllLockManager
{
public:
    BaseFilter(const BaseFilter&) = delete;
    BaseFilter& operator=(const BaseFilter&) = delete;

    // The shared QueryInterface of the filter classes: IUnknown and IPrintPipelineFilter.
    static HRESULT QueryFilterInterface(IPrintPipelineFilter* self, REFIID riid, void** out);

    // Property bag operations; each gives E_POINTER when the filter has no bag (except where
    // said), and E_FAIL for an exception.

    // S_OK with the text of a string property; the call's failure, or E_FAIL when the
    // value is not a non-null string (a positive success code other than S_OK is returned
    // as it came). text is empty unless a string was read.
    HRESULT ReadStringProperty(const char16_t* name, std::u16string& text);
    // Stores a UTF-8 value as a string property under a UTF-8 name.
    HRESULT WriteStringProperty(std::string_view name, std::string_view value);
    // S_OK when a property was removed, E_FAIL otherwise.
    HRESULT DeleteProperty(const char16_t* name);
    // The submitting user's token ("UserSecurityToken" given by reference); token stays null
    // unless the property has that type.
    HRESULT GetUserToken(void*& token);
    // Keeps the job print ticket stream factory ("JobPrintTicket"); E_FAIL without a bag.
    HRESULT GetJobTicketFactory();
    // Blocks in the factory until the job print ticket stream is available and keeps it;
    // S_OK when a stream is kept, E_FAIL otherwise, E_POINTER without a factory.
    HRESULT WaitForJobTicketStream();
    // The whole kept job print ticket stream; E_POINTER without one.
    HRESULT ReadJobTicketText(std::string& text);

protected:
    // withShutdownEvent: the post and test filters wait on a shutdown event; the pre-filter
    // checks only the running flag.
    BaseFilter(std::u16string filterName, bool withShutdownEvent);
    ~BaseFilter();

    // The part of InitializeFilter common to all filters: E_POINTER for a missing argument,
    // the negotiation's failure unchanged; otherwise reader and writer are kept (as Reader
    // and Writer interfaces), so are bag and control, and the writer request's result is
    // returned in writerResult.
    template <typename Reader, typename Writer>
    HRESULT TakePipeline(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                         IPrintPipelineManagerControl* pipelineControl, CComRef<Reader>& reader,
                         CComRef<Writer>& writer, HRESULT& writerResult);

    // Clears the running flag and signals the shutdown event.
    void SignalShutdown();
    // Sets the running flag and makes the shutdown event unsignalled.
    void StartRunning();

    // The frame of StartOperation: the thread joins the multithreaded apartment for the
    // operation (or keeps the other apartment it has; any other failure to join is returned
    // before any work), then work, closeOutput and finish run in turn. work may return an
    // HRESULT: a failure is the operation's result. An exception from any of them makes the
    // result E_FAIL and does not stop the later steps; one from work also runs
    // onWorkException.
    template <typename Work, typename OnWorkException, typename CloseOutput, typename Finish>
    HRESULT RunOperation(Work&& work, OnWorkException&& onWorkException, CloseOutput&& closeOutput, Finish&& finish);

    // The job's data. A read or write that fails, or a write that takes less than it was
    // given, has lost job bytes: nothing after it may follow, the pipeline is asked to stop
    // the job (JobDataFailed) and the failure is returned, to become the operation's result.

    // Copies the input stream from its start to the output stream in blocks, until the input
    // ends or the running flag is cleared (S_OK), or reading or writing fails. Each block goes
    // to `copy` first when there is one; what becomes of it there does not affect the job.
    HRESULT CopyInputToOutput(IPrintWriteStream* copy = nullptr);
    // Writes all count bytes to the output stream.
    HRESULT WriteOutput(const void* bytes, ULONG count);
    // Asks the pipeline to stop the job for failure (the stream's code; E_FAIL for a stream that
    // reported success while losing bytes) and returns the failure as the result to report.
    HRESULT JobDataFailed(HRESULT failure);

    std::u16string m_FilterName;
    CComRef<IPrintPipelineManagerControl> m_PipelineControl;
    CComRef<IPrintPipelinePropertyBag> m_PropertyBag;
    CComRef<IPrintReadStreamFactory> m_JobTicketFactory;
    CComRef<IPrintReadStream> m_JobTicketStream;
    CComRef<IPrintReadStream> m_InputStream;
    CComRef<IPrintWriteStream> m_OutputStream;
    // Written by ShutdownOperation on any thread, read by the work loops.
    std::atomic<bool> m_Running{false};
    // Made with the object, so that a shutdown racing the initialisation finds it whole.
    std::unique_ptr<CEvent> m_ShutdownEvent;
    SettingsDocumentNames m_DocumentNames;
    PrintTicketTokens m_TicketTokens;
};

template <typename Reader, typename Writer>
HRESULT BaseFilter::TakePipeline(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                                 IPrintPipelineManagerControl* pipelineControl, CComRef<Reader>& reader,
                                 CComRef<Writer>& writer, HRESULT& writerResult)
{
    if (!negotiation || !propertyBag || !pipelineControl)
        return E_POINTER;
    CComRef<Reader> newReader;
    HRESULT result = negotiation->RequestReader(newReader.PutVoid());
    if (FAILED(result))
        return result;
    CComRef<Writer> newWriter;
    writerResult = negotiation->RequestWriter(newWriter.PutVoid());
    if (FAILED(writerResult))
        return writerResult;
    reader = std::move(newReader);
    writer = std::move(newWriter);
    m_PropertyBag = CComRef<IPrintPipelinePropertyBag>(propertyBag);
    m_PipelineControl = CComRef<IPrintPipelineManagerControl>(pipelineControl);
    return S_OK;
}

template <typename Work, typename OnWorkException, typename CloseOutput, typename Finish>
HRESULT BaseFilter::RunOperation(Work&& work, OnWorkException&& onWorkException, CloseOutput&& closeOutput,
                                 Finish&& finish)
{
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A thread that already lives in another apartment runs the operation there.
    if (FAILED(joined) && joined != RPC_E_CHANGED_MODE)
        return joined;
    const bool leave = joined == S_OK || joined == S_FALSE;

    HRESULT result = S_OK;
    try
    {
        if constexpr (std::is_void_v<decltype(work())>)
            work();
        else
            result = work();
    }
    catch (...)
    {
        result = E_FAIL;
        try
        {
            onWorkException();
        }
        catch (...)
        {
        }
    }
    try
    {
        closeOutput();
    }
    catch (...)
    {
        result = E_FAIL;
    }
    try
    {
        finish();
    }
    catch (...)
    {
        result = E_FAIL;
    }

    if (leave)
        CoUninitialize();
    return result;
}
