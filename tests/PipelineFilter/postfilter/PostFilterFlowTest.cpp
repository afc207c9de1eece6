// The post-filter's whole job flow on the code the library is made of, driven through its
// lifecycle with a job context from a fake spooler, a print ticket written by the ticket writer,
// and a stand-in query library that records every key: the keys in their order, the header
// written once ahead of the page data, and each way a job goes out without a header or not at
// all. What the filter reports to the host is read back from the bag.
#include "PostFilterJobHarness.h"
#include "frame/JobContextReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr const char* kPages = kPostFilterPages;

class PostFilterFlowTest : public ::testing::Test, public CPostFilterJobHarness
{
protected:
    Outcome Run(std::optional<std::string> ticket, const std::string& input = kPostFilterPages,
                const std::function<void(CPipelinePropertyBag&)>& prepare = {})
    {
        return CPostFilterJobHarness::Run(std::move(ticket), input, Hooks{prepare, {}});
    }
};

TEST_F(PostFilterFlowTest, AJobForAReachablePrinterGetsItsHeaderAheadOfThePages)
{
    const Outcome outcome = Run(TicketWith({{"User", "%USERNAME%"},
                                        {"Project", "Survey 2"},
                                        {"ProjectPassword", "pw.1"},
                                        {"ColorAdjustments", "1;-2;3"},
                                        {"Copies", "2"},
                                        {"CurrentPageSize", "914400;1219200"},
                                        {"Stamp", "Confidential"}}));
    EXPECT_EQ(outcome.start, S_OK);
    // The carriage return of the header's last line stays; one line feed ends it.
    EXPECT_EQ(outcome.output, "<?xml version=\"1.0\"?>\r\n<PrintJob>\r\n</PrintJob>\r\n" + std::string(kPages));
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::NotShown);

    const Keys keys = m_Fake.Keys();
    const Keys access{"Tev.User.Access", "Tev.Project.Access", "Tev.Department.Access"};
    Keys expected{"SnmpCommunity.public", "MacAddress.00-1A-2B-3C-4D-5E", "Printer.Set.10.77.0.5",
                  "Printer.MacAddress",   "Tev.Fetch.Basic",              "Tev.ClearAccountingInfo"};
    expected.insert(expected.end(), access.begin(), access.end());
    expected.insert(expected.end(), {"Printer.IpAddress", "Printer.Name"});
    expected.insert(expected.end(), access.begin(), access.end());
    const std::string created = WtoA(FormatCreationDate(m_Job->submitted));
    const Keys header{"UserName.anna",
                      "AcctInfo0Name.Survey 2",
                      "AcctInfo1Name.",
                      "UserValidPassword.",
                      "AcctInfo0ValidPassword.pw.1",
                      "AcctInfo1ValidPassword.",
                      "Alignment.Default",
                      "Collation.Default",
                      "ColorShiftBrightness.1",
                      "ColorShiftGreenRed.-2",
                      "ColorShiftBlueYellow.3",
                      "ColorMode.Color",
                      "Copies.2",
                      "ExitTray.Default",
                      "FolderPresetName.",
                      "MediaSource.Auto",
                      "MediaName.",
                      "Mirror.false",
                      "Orientation.Portrait",
                      "PsPresetName.0",
                      "QualityPresetName.",
                      "RemoveBorder.None",
                      "Scaling.100",
                      "SecurePrint.",
                      "Separator.None",
                      "StampName.Confidential",
                      "CurrentMediaSizeShortExtent.914400",
                      "CurrentMediaSizeLongExtent.1219200",
                      "JobSource.TEV Windows V4 Driver : " + WtoA(LocalComputerName()) + " : anna",
                      "JobName.site plan.pdf",
                      "JobCreationDateTime." + created};
    for (const std::string& key : header)
        expected.push_back("TevHeader.Set." + key);
    expected.push_back("TevHeader.Get");
    EXPECT_EQ(keys, expected);
}

TEST_F(PostFilterFlowTest, WithoutATicketThePagesGoOutAlone)
{
    for (const std::optional<std::string>& ticket : {std::optional<std::string>(""), std::optional<std::string>()})
    {
        m_Fake.ClearKeys();
        const Outcome outcome = Run(ticket);
        EXPECT_EQ(outcome.start, S_OK);
        EXPECT_EQ(outcome.output, kPages);
        EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::NoTicket);
        EXPECT_EQ(KeysStarting(m_Fake.Keys(), "TevHeader."), Keys{});
    }
}

// Nothing but the header is missing: the pages go out whole, and the report says why.
void ExpectPagesAlone(const CPostFilterJobHarness::Outcome& outcome, HeaderOutcome header, uint32_t code)
{
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, kPages);
    EXPECT_EQ(outcome.report.m_Header, header);
    EXPECT_EQ(outcome.report.m_Code, code);
}

TEST_F(PostFilterFlowTest, AnUnreachablePrinterLeavesTheJobWithoutItsHeader)
{
    m_Fake.On("Printer.Set.10.77.0.5", 0x20000003);
    m_Fake.On("Printer.IpAddress", 0x2000000a);
    ExpectPagesAlone(Run(TicketWith({})), HeaderOutcome::NotConnected, 0x20000003u);
    // Tried early and again for the header; no accounting and no dialog without the printer.
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer.Set."), (Keys{"Printer.Set.10.77.0.5", "Printer.Set.10.77.0.5"}));
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Tev.").size(), 0u);
}

TEST_F(PostFilterFlowTest, WithSnmpOffTheDefaultPrinterMakesTheHeader)
{
    m_Spooler.m_Queues[u"Plotter"].values[kSnmpEnabledValue] = CFakeSpooler::Number(1);
    const Outcome outcome = Run(TicketWith({}));
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer."),
              (Keys{"Printer.Set.TevDefaultPrinter", "Printer.Set.TevDefaultPrinter"}));
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Tev.").size(), 0u);
    EXPECT_EQ(outcome.output.substr(0, 21), "<?xml version=\"1.0\"?>");
}

TEST_F(PostFilterFlowTest, AFailingHeaderLeavesTheJobWithoutOne)
{
    m_Fake.On("TevHeader.Get", 0x2000000a);
    ExpectPagesAlone(Run(TicketWith({})), HeaderOutcome::NotMade, 0x2000000au);
}

TEST_F(PostFilterFlowTest, PrintingToAFileContactsThePrinterOnlyForItsHeader)
{
    struct Case
    {
        const char* uiFlags;
        HeaderOutcome header;
        size_t printerKeys;
    } cases[] = {{"0;0;0;1", HeaderOutcome::NotWanted, 0}, {"1;0;0;1", HeaderOutcome::Written, 1}};
    for (const Case& c : cases)
    {
        m_Fake.ClearKeys();
        const Outcome outcome = Run(TicketWith({{"UIFlags", c.uiFlags}}), kPages, [](CPipelinePropertyBag& bag) {
            bag.AddString(u"PrintOutputFileName", u"/home/anna/plan.prn");
        });
        EXPECT_EQ(outcome.start, S_OK);
        EXPECT_EQ(outcome.report.m_Header, c.header) << c.uiFlags;
        EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer.Set.").size(), c.printerKeys) << c.uiFlags;
        EXPECT_TRUE(outcome.output.ends_with(kPages));
    }
}

TEST_F(PostFilterFlowTest, AJobThatNeedsTheDialogFailsWithNothingWritten)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> settings;
        std::u16string machine;
        bool dialog;
    } cases[] = {
        {"preview asked for", {{"UIFlags", "0;1;0;1"}}, u"\\\\" + LocalComputerName(), true},
        {"accounting not acceptable", {{"User", ""}}, u"\\\\" + LocalComputerName(), true},
        {"a remote job never asks", {{"UIFlags", "0;1;0;1"}}, u"\\\\elsewhere", false},
    };
    m_Fake.On("Tev.User.Access", 0, "", 2);
    for (const Case& c : cases)
    {
        std::map<std::string, std::string> settings = c.settings;
        m_Job->machine = c.machine;
        const Outcome outcome = Run(TicketWith(settings));
        if (c.dialog)
        {
            EXPECT_EQ(outcome.start, E_FAIL) << c.what;
            EXPECT_EQ(outcome.output, "") << c.what;
            EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Failed) << c.what;
            EXPECT_FALSE(outcome.report.m_Reason.empty()) << c.what;
            EXPECT_EQ(outcome.shutdownRequests, std::vector<HRESULT>{E_FAIL}) << c.what;
        }
        else
        {
            EXPECT_EQ(outcome.start, S_OK) << c.what;
            EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written) << c.what;
        }
    }
}

TEST_F(PostFilterFlowTest, ThePrintersClearingOfAccountingEmptiesTheNamesBeforeTheCheck)
{
    m_Fake.On("Tev.ClearAccountingInfo", 0, "", 1);
    m_Fake.On("Tev.User.Access", 0, "", 2);
    // The saved user would be acceptable, but the printer clears it after each print.
    const Outcome outcome = Run(TicketWith({{"User", "anna"}}));
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Failed);
}

TEST_F(PostFilterFlowTest, OnlyTheExpandMethodWithAMarginRewritesThePageSetup)
{
    const std::string page = "%!PS\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                             "<< /PageSize [595 842] >> setpagedevice\n%%EndFeature\n"
                             "%%EndPageSetup\n[1 0 0 -1 0 842] concat\nshowpage\n";
    const std::string rewritten = "%!PS\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                                  "<< /PageSize [ 651.692913 870.346457] >> setpagedevice\n%%EndFeature\n"
                                  "%%EndPageSetup\n[ 1 0 0 -1 28.346457 856.173228] concat\nshowpage\n";
    m_Fake.On("TevHeader.Get", 0x2000000a);
    struct Case
    {
        const char* method;
        const char* margins;
        bool rewrites;
    } cases[] = {{"ExpandPage", "5000;10000", true}, {"ExpandPage", "0;0", false}, {"ShrinkImage", "5000;10000", false}};
    for (const Case& c : cases)
    {
        const Outcome outcome = Run(TicketWith({{"MarginMethod", c.method}, {"MarginSize", c.margins}}), page);
        EXPECT_EQ(outcome.output, c.rewrites ? rewritten : page) << c.method << " " << c.margins;
    }
}

TEST_F(PostFilterFlowTest, ThePreFiltersSnapshotOfThisJobIsUsedAndRemoved)
{
    const std::string snapshot = TicketWith({{"Stamp", "Draft"}});
    const Outcome outcome = Run(TicketWith({{"Stamp", "Final"}}), kPages, [&](CPipelinePropertyBag& bag) {
        bag.AddString(u"PreFilterPrintTicket", AtoW(snapshot));
        FilterModule().TicketReadyEvent().Set();
    });
    // Which of the two comes first is a race here; both carry a ticket, and the snapshot is
    // gone either way.
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    EXPECT_FALSE(outcome.snapshotLeft);
}

TEST_F(PostFilterFlowTest, AnotherJobsTicketSignalDoesNotDropThisJobsTicket)
{
    // The process-wide event is set, but this job's bag holds no snapshot: the job waits for its
    // own ticket stream, which arrives later.
    FilterModule().TicketReadyEvent().Set();
    auto factory = MakeComObject<CReadStreamFactory>();
    std::thread supplier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        factory->Supply(MakeComObject<CMemoryReadStream>(TicketWith({{"Stamp", "Own"}})).Get());
    });
    const Outcome outcome = Run(std::nullopt, kPages, [&](CPipelinePropertyBag& bag) {
        bag.AddInterface(u"JobPrintTicket", factory.Get());
    });
    supplier.join();
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    const Keys stamp = KeysStarting(m_Fake.Keys(), "TevHeader.Set.StampName.");
    EXPECT_EQ(stamp, Keys{"TevHeader.Set.StampName.Own"});
}

} // namespace
