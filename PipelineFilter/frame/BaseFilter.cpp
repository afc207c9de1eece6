/*
 * Shared filter plumbing: property bag calls that wrap VARIANTs and turn exceptions into E_FAIL,
 * and the job print ticket chain, which needs GetJobTicketFactory, then WaitForJobTicketStream,
 * then ReadJobTicketText in that order. It also copies job data from input to output, with every
 * data failure passing through JobDataFailed, which asks the pipeline control to stop the job
 * before returning the failure. StartRunning and SignalShutdown change the running flag and the
 * optional shutdown event together.
 */
#include "frame/BaseFilter.h"

#include "Variant.h"
#include "ZelCStringConversions.h"
#include "base/PrintStreamText.h"

#include <vector>

BaseFilter::BaseFilter(std::u16string filterName, bool withShutdownEvent)
    : m_FilterName(std::move(filterName)), m_ShutdownEvent(withShutdownEvent ? std::make_unique<CEvent>() : nullptr)
{
}

// The members go in reverse order of declaration: output stream, input stream, job ticket
// stream, its factory, property bag, manager control.
BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::QueryFilterInterface(IPrintPipelineFilter* self, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // One pointer serves both interfaces; the AddRef accounts for the reference handed out.
    if (riid == IUnknown::kIid || riid == IPrintPipelineFilter::kIid)
    {
        *out = self;
        self->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

void BaseFilter::SignalShutdown()
{
    // The flag is cleared before the event is set, so a loop woken by the event also finds the
    // flag cleared.
    m_Running.store(false);
    if (m_ShutdownEvent)
        m_ShutdownEvent->Set();
}

void BaseFilter::StartRunning()
{
    m_Running.store(true);
    if (m_ShutdownEvent)
        m_ShutdownEvent->Reset();
}

HRESULT BaseFilter::ReadStringProperty(const char16_t* name, std::u16string& text)
{
    text.clear();
    if (!m_PropertyBag)
        return E_POINTER;
    try
    {
        CVariant value;
        const HRESULT result = m_PropertyBag->GetProperty(name, value.Get());
        if (SUCCEEDED(result) && value->vt == VT_BSTR && value->bstrVal)
        {
            text.assign(value->bstrVal, SysStringLen(value->bstrVal));
            return result;
        }
        // Only S_OK without a usable string becomes E_FAIL; for example, S_FALSE with an empty
        // variant is returned as S_FALSE while text stays empty.
        return result == S_OK ? E_FAIL : result;
    }
    catch (...)
    {
        text.clear();
        return E_FAIL;
    }
}

HRESULT BaseFilter::WriteStringProperty(std::string_view name, std::string_view value)
{
    if (!m_PropertyBag)
        return E_POINTER;
    try
    {
        const std::u16string wideName = AtoW(name);
        const std::u16string wideValue = AtoW(value);
        CVariant variant;
        // The length-taking allocation keeps any embedded zero characters; a null result means the
        // string could not be allocated.
        variant->bstrVal = SysAllocStringLen(wideValue.data(), static_cast<uint32_t>(wideValue.size()));
        if (!variant->bstrVal)
            return E_FAIL;
        variant->vt = VT_BSTR;
        return m_PropertyBag->AddProperty(wideName.c_str(), variant.Get());
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT BaseFilter::DeleteProperty(const char16_t* name)
{
    if (!m_PropertyBag)
        return E_POINTER;
    try
    {
        return m_PropertyBag->DeleteProperty(name) ? S_OK : E_FAIL;
    }
    catch (...)
    {
        return E_FAIL;
    }
}

HRESULT BaseFilter::GetUserToken(void*& token)
{
    token = nullptr;
    if (!m_PropertyBag)
        return E_POINTER;
    CVariant value;
    const HRESULT result = m_PropertyBag->GetProperty(u"UserSecurityToken", value.Get());
    // A success whose value is not VT_BYREF still returns that success with token null, so callers
    // check token as well as the result.
    if (SUCCEEDED(result) && value->vt == VT_BYREF)
        token = value->byref;
    return result;
}

HRESULT BaseFilter::GetJobTicketFactory()
{
    if (!m_PropertyBag)
        return E_FAIL;
    CVariant value;
    HRESULT result = m_PropertyBag->GetProperty(u"JobPrintTicket", value.Get());
    if (SUCCEEDED(result))
    {
        // When the variant holds no interface, the property's success is returned while
        // m_JobTicketFactory stays empty; WaitForJobTicketStream then gives E_POINTER.
        if (IUnknown* object = VariantInterface(*value.Get()))
            result = object->QueryInterface(IPrintReadStreamFactory::kIid, m_JobTicketFactory.PutVoid());
    }
    return result;
}

HRESULT BaseFilter::WaitForJobTicketStream()
{
    if (!m_JobTicketFactory)
        return E_POINTER;
    try
    {
        // The GetStream result and any exception are ignored; only whether the stream reference is
        // set afterwards decides the result.
        m_JobTicketFactory->GetStream(m_JobTicketStream.Put());
    }
    catch (...)
    {
    }
    return m_JobTicketStream ? S_OK : E_FAIL;
}

HRESULT BaseFilter::ReadJobTicketText(std::string& text)
{
    text.clear();
    if (!m_JobTicketStream)
        return E_POINTER;
    return ReadWholeStream(m_JobTicketStream.Get(), text);
}

HRESULT BaseFilter::CopyInputToOutput(IPrintWriteStream* copy)
{
    if (!m_InputStream || !m_OutputStream)
        return S_OK;
    std::vector<uint8_t> block(kCopyBlockBytes);
    // A stream that cannot seek (a pipe) is copied from where it stands.
    m_InputStream->Seek(0, STREAM_SEEK_SET, nullptr);
    BOOL endOfFile = FALSE;
    // The flag is checked once per block, so a shutdown lets at most one more 51200-byte block
    // through.
    while (!endOfFile && m_Running.load())
    {
        ULONG read = 0;
        const HRESULT result = m_InputStream->ReadBytes(block.data(), kCopyBlockBytes, &read, &endOfFile);
        if (FAILED(result))
            return JobDataFailed(result);
        if (read > kCopyBlockBytes)
            return JobDataFailed(E_FAIL);
        // A read that gives nothing ends the input, whether or not the stream said so.
        if (read == 0)
            return S_OK;
        if (copy)
        {
            ULONG copied = 0;
            // The side copy's result and count are ignored, so a failing copy never affects the
            // job.
            copy->WriteBytes(block.data(), read, &copied);
        }
        const HRESULT written = WriteOutput(block.data(), read);
        if (FAILED(written))
            return written;
    }
    return S_OK;
}

HRESULT BaseFilter::WriteOutput(const void* bytes, ULONG count)
{
    if (!m_OutputStream)
        return JobDataFailed(E_POINTER);
    ULONG written = 0;
    const HRESULT result = m_OutputStream->WriteBytes(bytes, count, &written);
    if (FAILED(result))
        return JobDataFailed(result);
    // A short write, for example 30 of 100 bytes reported with S_OK, still becomes E_FAIL through
    // JobDataFailed.
    return written == count ? S_OK : JobDataFailed(E_FAIL);
}

HRESULT BaseFilter::JobDataFailed(HRESULT failure)
{
    // Without pipeline control, before TakePipeline has run, the failure is only returned.
    if (m_PipelineControl)
        m_PipelineControl->RequestShutdown(failure, nullptr);
    return failure;
}
