/*
 * Runs the diagnostic pass-through filter. InitializeFilter takes the pipeline's streams and
 * starts the filter. StartOperation runs CopyWithTestOutput through the base filter, with a
 * callback that closes the output stream. CopyWithTestOutput creates the test file as the job's
 * user under a process-wide lock, then copies input to output with that file as an extra target.
 */
#include "prefilter/TestFilter.h"

#include "PrintStreams.h"
#include "frame/FilterModule.h"
#include "frame/UserImpersonation.h"
#include "prefilter/MarginTestOutput.h"

#include <mutex>

namespace {

// Test filters running at once take it while they choose and create their files, so that no
// two pick the same number.
std::mutex& TestOutputLock()
{
    static std::mutex lock;
    return lock;
}

// Sends what the copy gathered on every way out.
class CClosingStream
{
public:
    explicit CClosingStream(CComRef<IPrintWriteStream> stream) : m_Stream(std::move(stream)) {}
    // Closing in the destructor means the test file is closed even when the copy throws.
    ~CClosingStream()
    {
        if (m_Stream)
            m_Stream->Close();
    }
    CClosingStream(const CClosingStream&) = delete;
    CClosingStream& operator=(const CClosingStream&) = delete;
    IPrintWriteStream* Get() const { return m_Stream.Get(); }

private:
    CComRef<IPrintWriteStream> m_Stream;
};

} // namespace

TestFilter::TestFilter() : BaseFilter(u"TestFilter", true)
{
}

TestFilter::~TestFilter() = default;

HRESULT TestFilter::QueryInterface(REFIID riid, void** out)
{
    return QueryFilterInterface(this, riid, out);
}

ULONG TestFilter::AddRef()
{
    return m_RefCount.fetch_add(1) + 1;
}

ULONG TestFilter::Release()
{
    // Deletion depends on the decremented value, so only the call that reaches zero deletes the
    // object.
    const ULONG count = m_RefCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT TestFilter::InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                                     IPrintPipelineManagerControl* pipelineControl)
{
    FilterModule().WakeThread().RequestStop();
    try
    {
        HRESULT writerResult = S_OK;
        // A failure of TakePipeline ends here; otherwise the filter starts and the writer's
        // result, which may itself be a failure, is returned.
        const HRESULT result =
            TakePipeline(negotiation, propertyBag, pipelineControl, m_InputStream, m_OutputStream, writerResult);
        if (FAILED(result))
            return result;
        StartRunning();
        return writerResult;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT TestFilter::ShutdownOperation()
{
    SignalShutdown();
    FilterModule().WakeThread().RequestStop();
    return S_OK;
}

HRESULT TestFilter::StartOperation()
{
    return RunOperation([this] { return CopyWithTestOutput(); }, [] {},
                        [this] {
                            if (m_OutputStream)
                                m_OutputStream->Close();
                        },
                        [] {});
}

HRESULT TestFilter::CopyWithTestOutput()
{
    void* token = nullptr;
    GetUserToken(token);
    const CUserImpersonation asUser(token);
    int fd;
    {
        // The lock covers only choosing and creating the file, not the copy.
        const std::lock_guard lock(TestOutputLock());
        fd = CreateMarginTestFile();
    }
    CComRef<IPrintWriteStream> file;
    // A negative descriptor means no test file was made; the copy then gets a null stream.
    if (fd >= 0)
        file = CComRef<IPrintWriteStream>(MakeComObject<CDescriptorWriteStream>(fd, true).Get());
    // Declared after asUser, so it is destroyed first and the file is closed while the user is
    // still impersonated.
    const CClosingStream copy(std::move(file));
    return CopyInputToOutput(copy.Get());
}
