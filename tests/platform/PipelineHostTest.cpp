/*
 * Tests the COM-style objects that the pipeline host builds on. These are read and write streams
 * over descriptors, files and memory, a factory that hands a stream across threads, a property
 * bag, the filter communicator and the XPS part objects. Read streams flag the end on the first
 * read that returns fewer bytes than asked for, even when that read returns none. Objects come
 * from MakeComObject and are held in CComRef, whose Put and PutVoid serve as out-parameters and
 * whose As asks for another interface.
 */
#include "PipelineHost.h"
#include "PrintStreams.h"
#include "TempFile.h"
#include "XpsPartStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <thread>

namespace {

// Reads in blocks of the given size; the reads and whether each reported the end.
std::vector<std::pair<ULONG, BOOL>> ReadAll(IPrintReadStream* stream, ULONG block)
{
    std::vector<std::pair<ULONG, BOOL>> reads;
    std::vector<char> buffer(block);
    BOOL end = FALSE;
    while (!end)
    {
        ULONG read = 0;
        EXPECT_EQ(stream->ReadBytes(buffer.data(), block, &read, &end), S_OK);
        reads.emplace_back(read, end);
        // Stopping after 101 reads makes a stream that never reports its end fail the test instead
        // of looping forever.
        if (reads.size() > 100)
            break;
    }
    return reads;
}

TEST(PrintStreamsTest, TheEndIsReportedByTheFirstShortRead)
{
    const CTempFile exact(std::string(100, 'x'));
    const int fd = open(exact.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto file = MakeComObject<CDescriptorReadStream>(fd, true);
    auto memory = MakeComObject<CMemoryReadStream>(std::string(100, 'x'));
    for (IPrintReadStream* stream : {static_cast<IPrintReadStream*>(file.Get()), static_cast<IPrintReadStream*>(memory.Get())})
    {
        using Reads = std::vector<std::pair<ULONG, BOOL>>;
        // A full 100-byte read cannot flag the end, so an empty read that sets the flag follows
        // it.
        EXPECT_EQ(ReadAll(stream, 100), (Reads{{100, FALSE}, {0, TRUE}}));
        // position starts at 1 so the check below proves that Seek wrote 0.
        uint64_t position = 1;
        ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, &position), S_OK);
        EXPECT_EQ(position, 0u);
        // With 60-byte blocks, the second read gets the remaining 40 bytes and, being short,
        // reports the end itself.
        EXPECT_EQ(ReadAll(stream, 60), (Reads{{60, FALSE}, {40, TRUE}}));
        ASSERT_EQ(stream->Seek(-10, STREAM_SEEK_END, &position), S_OK);
        // Ten bytes back from the end of 100 bytes lands at 90.
        EXPECT_EQ(position, 90u);
        // An origin outside the defined ones gives E_INVALIDARG, and a null position pointer is
        // accepted.
        EXPECT_EQ(stream->Seek(0, 3, nullptr), E_INVALIDARG);
    }
    // The memory stream refuses a seek before its start.
    EXPECT_EQ(memory->Seek(-1, STREAM_SEEK_SET, nullptr), E_INVALIDARG);
}

TEST(PrintStreamsTest, WriteStreamWritesUntilClosed)
{
    const CTempFile out;
    auto stream = MakeComObject<CFileWriteStream>(out.Path());
    ULONG written = 0;
    ASSERT_EQ(stream->WriteBytes("abc", 3, &written), S_OK);
    EXPECT_EQ(written, 3u);
    stream->Close();
    // After Close, writes fail and report 0 bytes written, while the bytes written before Close
    // stay in the file.
    EXPECT_EQ(stream->CloseCount(), 1);
    EXPECT_TRUE(FAILED(stream->WriteBytes("d", 1, &written)));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(out.Content(), "abc");
}

TEST(PrintStreamsTest, FactoryHandsOutTheStreamOnceSupplied)
{
    auto factory = MakeComObject<CReadStreamFactory>();
    auto stream = MakeComObject<CMemoryReadStream>("ticket");
    CComRef<IPrintReadStream> received;
    HRESULT result = E_FAIL;
    // The waiter may call GetStream before or after Supply, and either way it must get the
    // supplied stream.
    std::thread waiter([&] { result = factory->GetStream(received.Put()); });
    factory->Supply(stream.Get());
    waiter.join();
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(received.Get(), stream.Get());

    auto cancelled = MakeComObject<CReadStreamFactory>();
    std::thread other([&] { result = cancelled->GetStream(received.Put()); });
    // Cancel makes GetStream fail with HRESULT_FROM_WIN32(ERROR_CANCELLED) and leaves received
    // empty.
    cancelled->Cancel();
    other.join();
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_FALSE(received);
}

TEST(PipelinePropertyBagTest, ValuesAreCopiedInAndOut)
{
    auto bag = MakeComObject<CPipelinePropertyBag>();
    ASSERT_EQ(bag->AddString(u"PrinterName", u"Plotter"), S_OK);
    ASSERT_EQ(bag->AddNumber(u"PrintJobId", 7), S_OK);
    CVariant value;
    ASSERT_EQ(bag->GetProperty(u"PrinterName", value.Get()), S_OK);
    // Strings come back as VT_BSTR and numbers as VT_UI4.
    ASSERT_EQ(value->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(value->bstrVal), u"Plotter");
    // A second read gives a copy of its own; replacing keeps the others.
    ASSERT_EQ(bag->AddString(u"PrinterName", u"Other"), S_OK);
    EXPECT_EQ(std::u16string(value->bstrVal), u"Plotter");
    ASSERT_EQ(bag->GetProperty(u"PrintJobId", value.Get()), S_OK);
    EXPECT_EQ(value->vt, VT_UI4);
    EXPECT_EQ(value->ulVal, 7u);
    // A missing name gives HRESULT_FROM_WIN32(ERROR_NOT_FOUND) and leaves value VT_EMPTY,
    // replacing what it held before.
    EXPECT_EQ(bag->GetProperty(u"Missing", value.Get()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
    EXPECT_EQ(value->vt, VT_EMPTY);
    // DeleteProperty returns a BOOL, not an HRESULT: TRUE when it removed the name, FALSE when the
    // name was already gone.
    EXPECT_EQ(bag->DeleteProperty(u"PrintJobId"), TRUE);
    EXPECT_EQ(bag->DeleteProperty(u"PrintJobId"), FALSE);
    EXPECT_EQ(bag->AddProperty(nullptr, value.Get()), E_POINTER);
}

TEST(FilterCommunicatorTest, HandsOutWhatItWasGiven)
{
    auto stream = MakeComObject<CMemoryReadStream>("x");
    // The communicator gets a read stream and no write stream. RequestReader therefore returns
    // that same object, and RequestWriter returns E_NOINTERFACE.
    auto negotiation = MakeComObject<CFilterCommunicator>(stream.Get(), nullptr);
    CComRef<IPrintReadStream> reader;
    EXPECT_EQ(negotiation->RequestReader(reader.PutVoid()), S_OK);
    EXPECT_EQ(reader.Get(), stream.Get());
    CComRef<IPrintWriteStream> writer;
    EXPECT_EQ(negotiation->RequestWriter(writer.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(negotiation->RequestReader(nullptr), E_POINTER);
}

TEST(XpsPartStoreTest, PartsAnswerTheirKindAndPagesCanBeRewritten)
{
    auto ticket = MakeComObject<CPrintTicketPart>(u"/ticket.xml", "<ticket/>");
    auto page = MakeComObject<CFixedPagePart>(u"/page1.fpage", "<FixedPage/>", ticket.Get());
    CComRef<IPartBase> base;
    // A fixed page also answers as IPartBase, but not as IFixedDocument.
    EXPECT_EQ(CComRef<IFixedPage>(page.Get()).As(base), S_OK);
    CComRef<IFixedDocument> notADocument;
    EXPECT_EQ(CComRef<IFixedPage>(page.Get()).As(notADocument), E_NOINTERFACE);
    CComRef<IPartPrintTicket> pageTicket;
    ASSERT_EQ(page->GetPrintTicket(pageTicket.Put()), S_OK);
    // The page's print ticket is the very part given to its constructor.
    EXPECT_EQ(pageTicket.Get(), ticket.Get());

    CComRef<IPrintWriteStream> rewrite;
    ASSERT_EQ(page->GetWriteStream(rewrite.Put()), S_OK);
    ULONG written = 0;
    rewrite->WriteBytes("<Canvas/>", 9, &written);
    // Bytes written to the page stay apart from it until the write stream is closed, and the close
    // then replaces the content whole.
    EXPECT_EQ(page->Bytes(), "<FixedPage/>");
    rewrite->Close();
    EXPECT_EQ(page->Bytes(), "<Canvas/>");

    auto sequence = MakeComObject<CFixedDocumentSequencePart>(u"/seq.fdseq", "", nullptr);
    // A part created without a ticket reports HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when asked for
    // one.
    EXPECT_EQ(sequence->GetPrintTicket(pageTicket.Put()), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

} // namespace
