// The pre-filter's document flow: which margin settings each page gets, the pages it rewrites,
// the print ticket snapshot for the post-filter and what it tells about pages it could not
// rewrite.
#include "FilterStage.h"
#include "PipelineHost.h"
#include "XpsPartStore.h"
#include "XpsTestTickets.h"
#include "ZelCStringConversions.h"
#include "frame/FilterModule.h"
#include "prefilter/PreFilter.h"
#include "server/FilterClassObject.h"
#include "server/FilterClasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The initializer runs when the test binary loads, before any test starts. Because setenv is
// called with overwrite 0, a TEV_PROTECT_KEY that is already in the environment is kept.
const bool kKeySet = [] { return setenv("TEV_PROTECT_KEY", "000102030405060708090a0b0c0d0e0f", 0) == 0; }();

// The baseline page is 816 by 1056 with one path filling it. Expect::Unchanged compares a page
// byte for byte against this string.
const std::string kPage = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" "
                          "Height=\"1056\"><Path Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\" Fill=\"#FF000000\"/>"
                          "</FixedPage>";

// The transforms the two methods give this page for MarginSize "12700;6350".
const std::string kShrunk = "RenderTransform=\"0.909,0,0,0.909,37.091,48.000\"";
// Only this prefix of the clip path is checked. Expect::Clipped and Expect::Shrunk search for
// their string inside the page with find, so the rest of the rewritten markup may vary.
const std::string kClipped = "Clip=\"M 24.00,48.00 L 792.00,48.00";

CComRef<IPartPrintTicket> Ticket(const std::string& text)
{
    // Every ticket built here is a separate print ticket part under /Metadata/PT.xml, holding the
    // given text as it stands.
    return CComRef<IPartPrintTicket>(MakeComObject<CPrintTicketPart>(u"/Metadata/PT.xml", text).Get());
}

// Both tickets carry the same margin pair and differ only in the method they name. This lets a
// page's result show which ticket reached it.
const std::string kShrinkTicket = XpsTest::MarginTicket("ShrinkImage", 12700, 6350);
const std::string kClipTicket = XpsTest::MarginTicket("ClipImage", 12700, 6350);

class PreFilterTest : public ::testing::Test
{
protected:
    // Runs the pre-filter over the parts; the consumer's parts afterwards.
    std::vector<CXpsPartConsumer::Sent> Run(std::vector<CComRef<IUnknown>> parts)
    {
        void* object = nullptr;
        // The filter is made through the same class-object entry point the host uses. The Adopt on
        // the next line wraps the pointer that call returned.
        EXPECT_EQ(GetFilterClassObject(CLSID_PreFilter, IID_IPrintPipelineFilter, &object), S_OK);
        auto filter = CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
        auto provider = MakeComObject<CXpsPartProvider>(std::move(parts));
        auto consumer = MakeComObject<CXpsPartConsumer>();
        CFilterStage stage(filter.Get());
        // Everything the filter writes goes into m_Bag, which is shared with Property. This is how
        // a test reads the filter's results after Run returns.
        EXPECT_EQ(stage.Initialize(provider.Get(), consumer.Get(), m_Bag.Get()), S_OK);
        EXPECT_EQ(stage.Run(), S_OK);
        // The consumer must be closed exactly once per run, including runs that stop early.
        EXPECT_EQ(consumer->CloseCount(), 1);
        return consumer->Parts();
    }

    std::string Property(const char16_t* name)
    {
        CVariant value;
        // Property reports a missing value and a non-BSTR value the same way, as "(none)". Tests
        // can therefore check for absence with plain string equality.
        if (FAILED(m_Bag->GetProperty(name, value.Get())) || value->vt != VT_BSTR)
            return "(none)";
        // The length comes from SysStringLen rather than a terminator, so the whole stored BSTR is
        // converted.
        return WtoA(std::u16string_view(value->bstrVal, SysStringLen(value->bstrVal)));
    }

    CComRef<CPipelinePropertyBag> m_Bag = MakeComObject<CPipelinePropertyBag>();
};

CComRef<IUnknown> Sequence(const std::string& ticket)
{
    // An empty ticket string attaches no ticket at all (nullptr). This is a different case from a
    // ticket that is present but has no margin settings.
    return CComRef<IUnknown>(MakeComObject<CFixedDocumentSequencePart>(
                                 u"/FixedDocumentSequence.fdseq", "<FixedDocumentSequence/>",
                                 ticket.empty() ? nullptr : Ticket(ticket).Get())
                                 .Get());
}

CComRef<IUnknown> Document(const std::string& ticket)
{
    return CComRef<IUnknown>(MakeComObject<CFixedDocumentPart>(u"/Documents/1/FixedDocument.fdoc", "<FixedDocument/>",
                                                               ticket.empty() ? nullptr : Ticket(ticket).Get())
                                 .Get());
}

CComRef<CFixedPagePart> Page(const std::string& ticket, const std::string& markup = kPage)
{
    return MakeComObject<CFixedPagePart>(u"/Documents/1/Pages/1.fpage", markup,
                                         ticket.empty() ? nullptr : Ticket(ticket).Get());
}

enum class Expect
{
    Unchanged,
    Shrunk,
    Clipped
};

// The caller passes __LINE__, so a failure names the check that failed rather than this helper.
void ExpectPage(const CComRef<CFixedPagePart>& page, Expect expect, int line)
{
    const std::string bytes = page->Bytes();
    switch (expect)
    {
    case Expect::Unchanged: EXPECT_EQ(bytes, kPage) << "line " << line; break;
    case Expect::Shrunk: EXPECT_NE(bytes.find(kShrunk), std::string::npos) << "line " << line << ": " << bytes; break;
    case Expect::Clipped: EXPECT_NE(bytes.find(kClipped), std::string::npos) << "line " << line << ": " << bytes; break;
    }
}

TEST_F(PreFilterTest, EachPageTakesTheNearestValidMarginSettings)
{
    // This ticket exists but has no margin settings. The test shows such a page falls back to the
    // nearest ancestor's settings, just as a page with no ticket does.
    const std::string none = XpsTest::TicketWithoutSettings();
    const std::string expand = XpsTest::MarginTicket("ExpandPage", 12700, 6350);
    // These are clip settings with both margins zero. The expectation below shows the page is left
    // unchanged.
    const std::string zeroClip = XpsTest::MarginTicket("ClipImage", 0, 0);
    // Sequence: shrink. Document 1 has no ticket, document 2 asks for clip.
    auto inherited = Page("");
    auto withoutSettings = Page(none);
    auto ownClip = Page(kClipTicket);
    auto ownExpand = Page(expand);
    auto fromDocument = Page("");
    auto fromDocumentToo = Page(none);
    auto zeroMargins = Page(zeroClip);
    // A new sequence without settings forgets everything before it.
    auto afterNewSequence = Page("");
    auto secondSequencePage = Page(kShrinkTicket);
    const std::vector<CComRef<IUnknown>> parts = {
        CComRef<IUnknown>(MakeComObject<CXpsDocumentPart>().Get()),
        Sequence(kShrinkTicket),
        Document(""),
        CComRef<IUnknown>(inherited.Get()),
        CComRef<IUnknown>(withoutSettings.Get()),
        CComRef<IUnknown>(ownClip.Get()),
        CComRef<IUnknown>(ownExpand.Get()),
        Document(kClipTicket),
        CComRef<IUnknown>(fromDocument.Get()),
        CComRef<IUnknown>(fromDocumentToo.Get()),
        CComRef<IUnknown>(zeroMargins.Get()),
        Sequence(""),
        Document(none),
        CComRef<IUnknown>(afterNewSequence.Get()),
        CComRef<IUnknown>(secondSequencePage.Get()),
    };
    // Every part, of every kind, is passed on: nothing is dropped or added.
    EXPECT_EQ(Run(parts).size(), parts.size());
    ExpectPage(inherited, Expect::Shrunk, __LINE__);
    ExpectPage(withoutSettings, Expect::Shrunk, __LINE__);
    ExpectPage(ownClip, Expect::Clipped, __LINE__);
    // ExpandPage is a valid setting of the page's own, so it overrides the sequence's shrink. The
    // test expects the page bytes to stay exactly as they were.
    ExpectPage(ownExpand, Expect::Unchanged, __LINE__);
    // The second document's clip ticket replaces the sequence's shrink for the pages after it,
    // including one whose ticket has no settings.
    ExpectPage(fromDocument, Expect::Clipped, __LINE__);
    ExpectPage(fromDocumentToo, Expect::Clipped, __LINE__);
    ExpectPage(zeroMargins, Expect::Unchanged, __LINE__);
    // The second sequence and its document carry no margin settings. The first sequence's shrink
    // does not carry over to this page.
    ExpectPage(afterNewSequence, Expect::Unchanged, __LINE__);
    ExpectPage(secondSequencePage, Expect::Shrunk, __LINE__);
    // Pages whose settings leave them unchanged are not treated as failures.
    EXPECT_EQ(Property(PreFilter::kPageFailuresProperty), "(none)");
}

TEST_F(PreFilterTest, TheSequenceTicketGoesToThePostFilterWithoutItsSnapshot)
{
    // The event is reset first, so IsSet at the end shows this run set it.
    FilterModule().TicketReadyEvent().Reset();
    Run({Sequence(kShrinkTicket)});
    std::string expected = kShrinkTicket;
    // The snapshot text inside the ticket is replaced with the blanked form. Everything else in
    // the stored ticket must match the sequence ticket exactly.
    expected.replace(expected.find(XpsTest::kDevmodeSnapshot), XpsTest::kDevmodeSnapshot.size(),
                     XpsTest::kBlankedSnapshot);
    EXPECT_EQ(Property(u"PreFilterPrintTicket"), expected);
    EXPECT_TRUE(FilterModule().TicketReadyEvent().IsSet());
}

TEST_F(PreFilterTest, NoSnapshotWithoutASequenceTicket)
{
    // The loop covers two cases: a sequence with no ticket, and a sequence whose ticket text is
    // empty.
    for (const bool emptyTicket : {false, true})
    {
        auto bag = MakeComObject<CPipelinePropertyBag>();
        // A fresh bag for each pass keeps the first pass's properties from being read in the
        // second.
        m_Bag = bag;
        auto sequence = MakeComObject<CFixedDocumentSequencePart>(u"/s.fdseq", "<FixedDocumentSequence/>",
                                                                  emptyTicket ? Ticket("").Get() : nullptr);
        // A document ticket that follows does not produce a snapshot in place of the sequence's.
        Run({CComRef<IUnknown>(sequence.Get()), Document(kShrinkTicket)});
        EXPECT_EQ(Property(u"PreFilterPrintTicket"), "(none)");
        // Initialising the pre-filter reset the event, and nothing set it again.
        EXPECT_FALSE(FilterModule().TicketReadyEvent().IsSet());
    }
}

TEST_F(PreFilterTest, PagesThatCannotBeRewrittenGoOnUnchangedAndAreNamed)
{
    const std::string noWidth = "<FixedPage Height=\"1056\"/>";
    // The Path element has no closing FixedPage tag, so the markup is not well-formed.
    const std::string broken = "<FixedPage Width=\"816\" Height=\"1056\"><Path/>";
    auto first = MakeComObject<CFixedPagePart>(u"/Documents/1/Pages/1.fpage", noWidth, nullptr);
    auto second = MakeComObject<CFixedPagePart>(u"/Documents/1/Pages/2.fpage", broken, nullptr);
    auto good = Page("");
    const auto sent = Run({Sequence(kShrinkTicket), CComRef<IUnknown>(first.Get()), CComRef<IUnknown>(second.Get()),
                           CComRef<IUnknown>(good.Get())});
    // Both unreadable pages are still sent, with their bytes untouched. The good page after them
    // is still rewritten.
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(first->Bytes(), noWidth);
    EXPECT_EQ(second->Bytes(), broken);
    ExpectPage(good, Expect::Shrunk, __LINE__);
    // One line is written per failed page, in the order the pages came, and each line ends with a
    // newline.
    EXPECT_EQ(Property(PreFilter::kPageFailuresProperty),
              "page /Documents/1/Pages/1.fpage was not rewritten (its Width or Height is missing or not a positive "
              "number, or the margins leave no room for its content); it goes on unchanged\n"
              "page /Documents/1/Pages/2.fpage was not rewritten (its markup is not well-formed XML); it goes on "
              "unchanged\n");
}

// A part whose QueryInterface fails for every part interface with the given result.
class CUnanswerablePart final : public CComObject<IPartBase>
{
public:
    explicit CUnanswerablePart(HRESULT answer) : m_Answer(answer) {}
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        // The part refuses only the four interfaces the pre-filter probes to learn a part's kind.
        // Other interfaces, IUnknown among them, go to the base class, so the part can still be
        // reference-counted and passed on.
        if (riid == IXpsDocument::kIid || riid == IFixedDocumentSequence::kIid || riid == IFixedDocument::kIid ||
            riid == IFixedPage::kIid)
        {
            *out = nullptr;
            return m_Answer;
        }
        return CComObject<IPartBase>::QueryInterface(riid, out);
    }
    HRESULT GetUri(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetStream(IPrintReadStream**) override { return E_NOTIMPL; }

private:
    HRESULT m_Answer;
};

TEST_F(PreFilterTest, APartThatCannotSayWhatItIsEndsTheJob)
{
    auto page = Page("");
    // The part's own failure ends the loop: nothing after it is taken.
    const auto sent = Run({CComRef<IUnknown>(MakeComObject<CUnanswerablePart>(E_OUTOFMEMORY).Get()),
                           CComRef<IUnknown>(page.Get())});
    EXPECT_TRUE(sent.empty());
    // E_NOINTERFACE only means "not this kind": the part goes on as one of unknown kind.
    const auto unknown = Run({CComRef<IUnknown>(MakeComObject<CUnanswerablePart>(E_NOINTERFACE).Get()),
                              CComRef<IUnknown>(page.Get())});
    ASSERT_EQ(unknown.size(), 2u);
    // Only the first part is checked; the page after it is expected to pass through as well.
    EXPECT_EQ(unknown[0].kind, CXpsPartConsumer::Kind::Unknown);
}

} // namespace
