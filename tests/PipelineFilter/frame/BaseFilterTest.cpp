/*
 * Tests BaseFilter's property bag and job ticket helpers. CBagUser exposes the protected bag and
 * ticket stream members, CScriptedBag forces fixed read results or exceptions, and the host's real
 * bag and stream factory cover the ordinary path. The tests show that every helper clears its
 * output on failure and turns an exception into E_FAIL.
 */
#include "ComObject.h"
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "frame/BaseFilter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// BaseFilter's operations on a bag of the test's choosing.
class CBagUser : public BaseFilter
{
public:
    CBagUser() : BaseFilter(u"BagUser", false) {}
    // Replaces the bag the BaseFilter helpers read and write, so each test can pick scripted or
    // real behaviour.
    void UseBag(IPrintPipelinePropertyBag* bag) { m_PropertyBag = CComRef<IPrintPipelinePropertyBag>(bag); }
    // Lets a test check that no stream was kept after a failed wait.
    IPrintReadStream* TicketStream() const { return m_JobTicketStream.Get(); }
};

// A bag that answers every read with a fixed result and value, or throws.
class CScriptedBag final : public CComObject<IPrintPipelinePropertyBag>
{
public:
    CScriptedBag(HRESULT result, VARTYPE type, bool throws = false) : m_Result(result), m_Type(type), m_Throws(throws) {}

    HRESULT AddProperty(const char16_t*, const VARIANT*) override
    {
        if (m_Throws)
            throw std::runtime_error("bag broke");
        return m_Result;
    }
    HRESULT GetProperty(const char16_t*, VARIANT* value) override
    {
        if (m_Throws)
            throw std::runtime_error("bag broke");
        // Releases whatever the caller's VARIANT held before it is overwritten.
        VariantClear(value);
        value->vt = m_Type;
        // A string type yields "text"; any other type yields the number 1, which
        // ReadStringProperty must not accept as a string.
        if (m_Type == VT_BSTR)
            value->bstrVal = SysAllocString(u"text");
        else
            value->lVal = 1;
        return m_Result;
    }
    BOOL DeleteProperty(const char16_t*) override
    {
        if (m_Throws)
            throw std::runtime_error("bag broke");
        // The delete result follows the scripted HRESULT, success or failure.
        return SUCCEEDED(m_Result);
    }

private:
    HRESULT m_Result;
    VARTYPE m_Type;
    bool m_Throws;
};

TEST(BaseFilterBagTest, ReadStringPropertyResults)
{
    struct Case
    {
        HRESULT result;
        VARTYPE type;
        HRESULT expected;
        const char16_t* text;
    };
    // S_OK with a non-string value becomes E_FAIL, while S_FALSE and failure codes pass through
    // unchanged. Only a string value fills the text; every other case leaves it empty instead of
    // "stale".
    const Case cases[] = {
        {S_OK, VT_BSTR, S_OK, u"text"},
        {S_FALSE, VT_BSTR, S_FALSE, u"text"},
        {S_OK, VT_I4, E_FAIL, u""},
        {S_FALSE, VT_I4, S_FALSE, u""},
        {E_INVALIDARG, VT_BSTR, E_INVALIDARG, u""},
        {HRESULT_FROM_WIN32(ERROR_NOT_FOUND), VT_EMPTY, HRESULT_FROM_WIN32(ERROR_NOT_FOUND), u""},
    };
    for (const auto& c : cases)
    {
        CBagUser filter;
        filter.UseBag(MakeComObject<CScriptedBag>(c.result, c.type).Get());
        std::u16string text = u"stale";
        EXPECT_EQ(filter.ReadStringProperty(u"PrinterName", text), c.expected);
        EXPECT_EQ(text, c.text);
    }
}

TEST(BaseFilterBagTest, NoBagAndThrowingBag)
{
    CBagUser filter;
    std::u16string text = u"stale";
    // Without a bag each helper returns E_POINTER and clears its output: the text becomes empty
    // and the token null.
    EXPECT_EQ(filter.ReadStringProperty(u"PrinterName", text), E_POINTER);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(filter.WriteStringProperty("a", "b"), E_POINTER);
    EXPECT_EQ(filter.DeleteProperty(u"a"), E_POINTER);
    void* token = &text;
    EXPECT_EQ(filter.GetUserToken(token), E_POINTER);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(filter.GetJobTicketFactory(), E_FAIL);

    filter.UseBag(MakeComObject<CScriptedBag>(S_OK, VT_BSTR, true).Get());
    // An exception thrown by the bag does not leave the helper; it comes back as E_FAIL.
    EXPECT_EQ(filter.ReadStringProperty(u"PrinterName", text), E_FAIL);
    EXPECT_EQ(filter.WriteStringProperty("a", "b"), E_FAIL);
    EXPECT_EQ(filter.DeleteProperty(u"a"), E_FAIL);
}

TEST(BaseFilterBagTest, WriteReadAndDeleteThroughARealBag)
{
    CBagUser filter;
    auto bag = MakeComObject<CPipelinePropertyBag>();
    filter.UseBag(bag.Get());
    // UTF-8 in, UTF-16 in the bag.
    ASSERT_EQ(filter.WriteStringProperty("PreFilterPrintTicket", "<psf:PrintTicket>\xE2\x82\xAC</psf:PrintTicket>"), S_OK);
    std::u16string text;
    ASSERT_EQ(filter.ReadStringProperty(u"PreFilterPrintTicket", text), S_OK);
    EXPECT_EQ(text, u"<psf:PrintTicket>\u20ac</psf:PrintTicket>");
    EXPECT_EQ(filter.DeleteProperty(u"PreFilterPrintTicket"), S_OK);
    // The second delete finds nothing, and a read after it reports ERROR_NOT_FOUND.
    EXPECT_EQ(filter.DeleteProperty(u"PreFilterPrintTicket"), E_FAIL);
    EXPECT_EQ(filter.ReadStringProperty(u"PreFilterPrintTicket", text), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST(BaseFilterBagTest, UserTokenIsTakenOnlyByReference)
{
    CBagUser filter;
    auto bag = MakeComObject<CPipelinePropertyBag>();
    filter.UseBag(bag.Get());
    void* token = nullptr;
    EXPECT_EQ(filter.GetUserToken(token), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    // A number under the key still reads as S_OK but yields no token: only a pointer value is
    // taken, and it comes back as the same address.
    bag->AddNumber(u"UserSecurityToken", 5);
    EXPECT_EQ(filter.GetUserToken(token), S_OK);
    EXPECT_EQ(token, nullptr);
    int user = 0;
    bag->AddPointer(u"UserSecurityToken", &user);
    EXPECT_EQ(filter.GetUserToken(token), S_OK);
    EXPECT_EQ(token, &user);
}

TEST(BaseFilterTicketTest, FactoryStreamAndText)
{
    CBagUser filter;
    auto bag = MakeComObject<CPipelinePropertyBag>();
    filter.UseBag(bag.Get());
    // Before any factory has been obtained, waiting reports E_POINTER and reading clears the text.
    EXPECT_EQ(filter.WaitForJobTicketStream(), E_POINTER);
    std::string text = "stale";
    EXPECT_EQ(filter.ReadJobTicketText(text), E_POINTER);
    EXPECT_EQ(text, "");

    // Something that is no factory.
    bag->AddInterface(u"JobPrintTicket", MakeComObject<CMemoryReadStream>("x").Get());
    EXPECT_EQ(filter.GetJobTicketFactory(), E_NOINTERFACE);

    auto factory = MakeComObject<CReadStreamFactory>();
    bag->AddInterface(u"JobPrintTicket", factory.Get());
    ASSERT_EQ(filter.GetJobTicketFactory(), S_OK);
    HRESULT waited = E_NOTIMPL;
    // The wait blocks on another thread until the factory supplies a stream.
    std::thread reader([&] { waited = filter.WaitForJobTicketStream(); });
    factory->Supply(MakeComObject<CMemoryReadStream>("<ticket/>").Get());
    reader.join();
    EXPECT_EQ(waited, S_OK);
    ASSERT_EQ(filter.ReadJobTicketText(text), S_OK);
    EXPECT_EQ(text, "<ticket/>");
}

TEST(BaseFilterTicketTest, AStreamThatNeverComesIsAFailure)
{
    CBagUser filter;
    auto bag = MakeComObject<CPipelinePropertyBag>();
    filter.UseBag(bag.Get());
    auto factory = MakeComObject<CReadStreamFactory>();
    bag->AddInterface(u"JobPrintTicket", factory.Get());
    ASSERT_EQ(filter.GetJobTicketFactory(), S_OK);
    // A cancelled factory never delivers, so the wait fails and no stream is kept.
    factory->Cancel();
    EXPECT_EQ(filter.WaitForJobTicketStream(), E_FAIL);
    EXPECT_EQ(filter.TicketStream(), nullptr);
}

TEST(BaseFilterTicketTest, AnEmptyTicketIsAnEmptyText)
{
    CBagUser filter;
    auto bag = MakeComObject<CPipelinePropertyBag>();
    filter.UseBag(bag.Get());
    auto factory = MakeComObject<CReadStreamFactory>();
    // The stream is supplied before the wait begins, so the wait returns at once; an empty stream
    // is a success with empty text.
    factory->Supply(MakeComObject<CMemoryReadStream>("").Get());
    bag->AddInterface(u"JobPrintTicket", factory.Get());
    ASSERT_EQ(filter.GetJobTicketFactory(), S_OK);
    ASSERT_EQ(filter.WaitForJobTicketStream(), S_OK);
    std::string text = "stale";
    EXPECT_EQ(filter.ReadJobTicketText(text), S_OK);
    EXPECT_EQ(text, "");
}

} // namespace
