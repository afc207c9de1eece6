// The parts of an XPS document as the pipeline hands them from filter to filter, and the
// provider and consumer a filter reads and writes them with. A filter learns what a part is
// by asking it for one of the part interfaces. Operations are listed in their table order.
#pragma once

#include "Bstr.h"
#include "PrintPipeline.h"
#include "SystemCodes.h"
#include "Unknown.h"

// What every stored part offers: its address inside the package and its bytes.
class IPartBase : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{87B87C5E-BC1E-4324-9317-2A85814485A2}"); // ours

    // The caller frees the text.
    virtual HRESULT GetUri(BSTR* uri) = 0;
    virtual HRESULT GetStream(IPrintReadStream** stream) = 0;

protected:
    ~IPartBase() = default;
};

class IPartPrintTicket : public IPartBase
{
public:
    static constexpr IID kIid = MakeGuid("{E31DB3DC-A322-4E6C-B1EE-A246B490E5BF}"); // ours

protected:
    ~IPartPrintTicket() = default;
};

class IXpsDocument : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{E8D907DB-62A9-4A95-ABE7-E01763DD30F8}");

protected:
    ~IXpsDocument() = default;
};

class IFixedDocumentSequence : public IPartBase
{
public:
    static constexpr IID kIid = MakeGuid("{8028D181-2C32-4249-8493-1BFB22045574}");

    // Fails when the sequence has no print ticket of its own.
    virtual HRESULT GetPrintTicket(IPartPrintTicket** ticket) = 0;

protected:
    ~IFixedDocumentSequence() = default;
};

class IFixedDocument : public IPartBase
{
public:
    static constexpr IID kIid = MakeGuid("{F222CA9F-9968-4DB9-81BD-ABAEBF15F93F}");

    virtual HRESULT GetPrintTicket(IPartPrintTicket** ticket) = 0;

protected:
    ~IFixedDocument() = default;
};

class IFixedPage : public IPartBase
{
public:
    static constexpr IID kIid = MakeGuid("{3D9F6448-7E95-4CB5-94FB-0180C2883A57}");

    virtual HRESULT GetPrintTicket(IPartPrintTicket** ticket) = 0;
    // A stream that replaces the page's markup once closed.
    virtual HRESULT GetWriteStream(IPrintWriteStream** stream) = 0;

protected:
    ~IFixedPage() = default;
};

class IXpsDocumentProvider : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{6FF22211-82B2-4BF8-9B50-025C0892FEAD}"); // ours

    // The next part in document order; S_OK with a null part (or a failure) when there is
    // none left.
    virtual HRESULT GetXpsPart(IUnknown** part) = 0;

protected:
    ~IXpsDocumentProvider() = default;
};

class IXpsDocumentConsumer : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{CB2B3FA9-5C18-4BEB-B3A5-AAA9C90EE180}"); // ours

    virtual HRESULT SendXpsUnknown(IUnknown* part) = 0;
    virtual HRESULT SendXpsDocument(IXpsDocument* document) = 0;
    virtual HRESULT SendFixedDocumentSequence(IFixedDocumentSequence* sequence) = 0;
    virtual HRESULT SendFixedDocument(IFixedDocument* document) = 0;
    virtual HRESULT SendFixedPage(IFixedPage* page) = 0;
    // No part follows.
    virtual HRESULT CloseSender() = 0;

protected:
    ~IXpsDocumentConsumer() = default;
};
