// The print pipeline's object interfaces between the pipeline host and its filters: the
// filter itself, the per-job property bag, the manager control, the negotiation object that
// hands a filter its reader and writer, and the byte streams. Operations are listed in their
// table order. Identifiers marked "ours" belong to this system's host; the others are fixed
// by the pipeline configuration and by callers that look interfaces up by identifier.
#pragma once

#include "SystemCodes.h"
#include "Unknown.h"
#include "Variant.h"

#include <cstdint>

using BOOL = int32_t;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Seek origins.
constexpr uint32_t STREAM_SEEK_SET = 0;
constexpr uint32_t STREAM_SEEK_CUR = 1;
constexpr uint32_t STREAM_SEEK_END = 2;

class IPrintReadStream : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{BC355E23-4DD5-4417-B61E-8C5B488495F7}"); // ours

    // Moves the read position; newPosition (may be null) receives the position from the start.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    // Reads up to requested bytes; *read gets the count, *endOfFile becomes TRUE once the
    // stream has no more bytes (possibly together with the last bytes).
    virtual HRESULT ReadBytes(void* buffer, ULONG requested, ULONG* read, BOOL* endOfFile) = 0;

protected:
    ~IPrintReadStream() = default;
};

class IPrintWriteStream : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{F82B0F71-9B55-4EA8-82C1-68BEB0D58748}"); // ours

    virtual HRESULT WriteBytes(const void* buffer, ULONG count, ULONG* written) = 0;
    // Ends the stream: the next filter sees its end. Further writes fail.
    virtual void Close() = 0;

protected:
    ~IPrintWriteStream() = default;
};

class IPrintReadStreamFactory : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{ACB971E3-DF8D-4FC2-BEE6-0609D15F3CF9}");

    // Blocks until the stream can be supplied.
    virtual HRESULT GetStream(IPrintReadStream** stream) = 0;

protected:
    ~IPrintReadStreamFactory() = default;
};

// The negotiation object: gives a filter the reader of its input and the writer of its
// output, of whatever kind the pipeline configuration agreed on (byte streams, or XPS part
// provider and consumer).
class IInterFilterCommunicator : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{DD5915BF-BB24-4F17-B6AC-78F71BC89B6E}"); // ours

    virtual HRESULT RequestReader(void** reader) = 0;
    virtual HRESULT RequestWriter(void** writer) = 0;

protected:
    ~IInterFilterCommunicator() = default;
};

// Named values shared by all filters of one job. Values are copied in and out (the caller
// keeps and clears its own VARIANT).
class IPrintPipelinePropertyBag : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{5C5C1B35-212A-4D70-AE4E-4084F4E077EF}"); // ours

    // Adds or replaces the value of name.
    virtual HRESULT AddProperty(const char16_t* name, const VARIANT* value) = 0;
    // Copies the value of name into value (which the caller has initialised); a missing
    // name fails.
    virtual HRESULT GetProperty(const char16_t* name, VARIANT* value) = 0;
    // TRUE when a value was removed.
    virtual BOOL DeleteProperty(const char16_t* name) = 0;

protected:
    ~IPrintPipelinePropertyBag() = default;
};

// Error detail that may accompany a shutdown request; this system passes none.
class IImgErrorInfo;

class IPrintPipelineManagerControl : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{C6302952-A9C3-450C-9E8A-D3D3C8A2F30F}"); // ours

    // Asks the pipeline to stop the job; reason is a plain code, errorInfo may be null.
    virtual HRESULT RequestShutdown(HRESULT reason, IImgErrorInfo* errorInfo) = 0;
    // Tells the pipeline that this filter has sent everything.
    virtual HRESULT FilterFinished() = 0;

protected:
    ~IPrintPipelineManagerControl() = default;
};

class IPrintPipelineFilter : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{CDB62FC0-8BED-434E-86FB-A2CAE55F19EA}");

    virtual HRESULT InitializeFilter(IInterFilterCommunicator* negotiation, IPrintPipelinePropertyBag* propertyBag,
                                     IPrintPipelineManagerControl* pipelineControl) = 0;
    // May arrive from another thread at any time, also while StartOperation runs.
    virtual HRESULT ShutdownOperation() = 0;
    // Runs the filter's work on the calling (pipeline) thread.
    virtual HRESULT StartOperation() = 0;

protected:
    ~IPrintPipelineFilter() = default;
};

inline constexpr IID IID_IPrintPipelineFilter = IPrintPipelineFilter::kIid;
inline constexpr IID IID_IPrintReadStreamFactory = IPrintReadStreamFactory::kIid;
