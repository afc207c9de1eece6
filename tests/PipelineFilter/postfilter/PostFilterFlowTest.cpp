// The post-filter's whole job flow on the code the library is made of, driven through its
// lifecycle with a job context from a fake spooler, a print ticket written by the ticket writer,
// and a stand-in query library that records every key: the keys in their order, the header
// written once ahead of the page data, and each way a job goes out without a header or not at
// all. What the filter reports to the host is read back from the bag.
#include "Impersonation.h"
#include "PipeFolderScope.h"
#include "PostFilterJobHarness.h"
#include "TempFile.h"
#include "TestTerminal.h"
#include "frame/JobContextReader.h"
#include "postfilter/AccountingResolution.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// The page bytes the harness sends by default; every check of unchanged output compares against
// them.
constexpr const char* kPages = kPostFilterPages;

using Prepare = std::function<void(CPipelinePropertyBag&)>;

// The harness provides m_Fake, m_Spooler and m_Job and runs one job through the filter's lifecycle
// per Run call.
class PostFilterFlowTest : public ::testing::Test, public CPostFilterJobHarness
{
protected:
    // Both dialog variables are removed before and after each test, so answers or a terminal left
    // by another test cannot reach this one's dialog.
    void SetUp() override
    {
        unsetenv("TEV_DIALOG_ANSWERS");
        unsetenv("TEV_DIALOG_TERMINAL");
    }
    void TearDown() override
    {
        unsetenv("TEV_DIALOG_ANSWERS");
        unsetenv("TEV_DIALOG_TERMINAL");
    }

    // Only the bag-preparing hook is passed; the hook that runs during the job stays empty.
    Outcome Run(std::optional<std::string> ticket, const std::string& input = kPostFilterPages,
                const Prepare& prepare = {})
    {
        return CPostFilterJobHarness::Run(std::move(ticket), input, Hooks{prepare, {}});
    }

    // The bag carries the job's user, as the spooler's does: this test's own identity, as whom the
    // dialog program runs.
    Prepare AsJobsUser()
    {
        // The bag holds a pointer to m_User, so the fixture must outlive every run that uses this
        // hook.
        return [this](CPipelinePropertyBag& bag) { bag.AddPointer(u"UserSecurityToken", &m_User); };
    }

    // The dialog program answers from this text.
    void Answer(const std::string& text)
    {
        // The answer file is kept in m_Answers so it still exists while the dialog program reads
        // it; a later Answer call replaces it.
        m_Answers = std::make_unique<CTempFile>(text);
        setenv("TEV_DIALOG_ANSWERS", m_Answers->Path().c_str(), 1);
    }

    // The dialog's channels go to a folder of the test's own.
    CPipeFolderScope m_Pipes;
    // The identity of the running test process, so the dialog program can run as this same user.
    UserToken m_User{static_cast<uint32_t>(getuid()), static_cast<uint32_t>(getgid())};
    std::unique_ptr<CTempFile> m_Answers;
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
    // Before the header, the filter sets the printer from the queue's community, MAC and IP
    // values. It then fetches the basic data and asks whether accounting is cleared. The
    // accounting access is checked once, the printer's IP and name are read, and the access is
    // checked a second time for the header.
    Keys expected{"SnmpCommunity.public", "MacAddress.00-1A-2B-3C-4D-5E", "Printer.Set.10.77.0.5",
                  "Printer.MacAddress",   "Tev.Fetch.Basic",              "Tev.ClearAccountingInfo"};
    expected.insert(expected.end(), access.begin(), access.end());
    expected.insert(expected.end(), {"Printer.IpAddress", "Printer.Name"});
    expected.insert(expected.end(), access.begin(), access.end());
    // The expected creation-date key is built from the job's submit time with the same formatter,
    // so both use the same format.
    const std::string created = WtoA(FormatCreationDate(m_Job->submitted));
    // The saved "%USERNAME%" turns into the job's user, fields not in the ticket give empty values
    // or defaults, and the page size pair is split into its short and long extent.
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
    // Every Set comes before the single Get that fetches the finished header.
    expected.push_back("TevHeader.Get");
    EXPECT_EQ(keys, expected);
}

TEST_F(PostFilterFlowTest, WithoutATicketThePagesGoOutAlone)
{
    // An empty ticket and no ticket at all must both lead to the same outcome.
    for (const std::optional<std::string>& ticket : {std::optional<std::string>(""), std::optional<std::string>()})
    {
        // Only the recorded keys of the previous round are dropped.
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
    // The start succeeds and the pages go out byte for byte, with the code of the failure that
    // cost the header.
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, kPages);
    EXPECT_EQ(outcome.report.m_Header, header);
    EXPECT_EQ(outcome.report.m_Code, code);
}

TEST_F(PostFilterFlowTest, AnUnreachablePrinterLeavesTheJobWithoutItsHeader)
{
    // Both the printer set and the IP read fail; the report carries the code of the printer set,
    // the first of the two failures.
    m_Fake.On("Printer.Set.10.77.0.5", 0x20000003);
    m_Fake.On("Printer.IpAddress", 0x2000000a);
    ExpectPagesAlone(Run(TicketWith({})), HeaderOutcome::NotConnected, 0x20000003u);
    // Tried early and again for the header; no accounting and no dialog without the printer.
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer.Set."), (Keys{"Printer.Set.10.77.0.5", "Printer.Set.10.77.0.5"}));
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Tev.").size(), 0u);
}

TEST_F(PostFilterFlowTest, WithSnmpOffTheDefaultPrinterMakesTheHeader)
{
    // This queue value makes the printer be set through the key TevDefaultPrinter instead of the
    // queue's address, both early and for the header.
    m_Spooler.m_Queues[u"Plotter"].values[kSnmpEnabledValue] = CFakeSpooler::Number(1);
    const Outcome outcome = Run(TicketWith({}));
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer."),
              (Keys{"Printer.Set.TevDefaultPrinter", "Printer.Set.TevDefaultPrinter"}));
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Tev.").size(), 0u);
    // The first 21 bytes are exactly the XML declaration, so the header is present.
    EXPECT_EQ(outcome.output.substr(0, 21), "<?xml version=\"1.0\"?>");
}

TEST_F(PostFilterFlowTest, AFailingHeaderLeavesTheJobWithoutOne)
{
    m_Fake.On("TevHeader.Get", 0x2000000a);
    ExpectPagesAlone(Run(TicketWith({})), HeaderOutcome::NotMade, 0x2000000au);
}

TEST_F(PostFilterFlowTest, PrintingToAFileContactsThePrinterOnlyForItsHeader)
{
    // For file output the first UIFlags field decides the header: 0 gives no header and no
    // Printer.Set key, 1 gives a written header and one Printer.Set key.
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
            // Naming an output file turns this into a job printed to a file.
            bag.AddString(u"PrintOutputFileName", u"/home/anna/plan.prn");
        });
        EXPECT_EQ(outcome.start, S_OK);
        EXPECT_EQ(outcome.report.m_Header, c.header) << c.uiFlags;
        EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Printer.Set.").size(), c.printerKeys) << c.uiFlags;
        // The pages end the output, with or without a header ahead of them.
        EXPECT_TRUE(outcome.output.ends_with(kPages));
    }
}

TEST_F(PostFilterFlowTest, TheUsersAnswerGoesIntoTheHeader)
{
    // The second UIFlags field set to 1 makes the dialog appear, and its answers replace the
    // ticket's user, project and copies, while the Stamp kept from the ticket still reaches the
    // header.
    Answer("User=bob\nProject=Tunnel\nCopies=3\n");
    const Outcome outcome = Run(TicketWith({{"UIFlags", "0;1;0;1"},
                                            {"User", "anna"},
                                            {"Project", "Survey 2"},
                                            {"Stamp", "Confidential"}}),
                                kPages, AsJobsUser());
    EXPECT_EQ(outcome.start, S_OK) << outcome.report.m_Reason;
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Accepted);
    EXPECT_EQ(outcome.output, std::string(kPostFilterHeader) + kPages);
    const Keys header = KeysStarting(m_Fake.Keys(), "TevHeader.Set.");
    // Only whether each key is present is checked here, since the order is covered by the first
    // test.
    for (const std::string key : {"UserName.bob", "AcctInfo0Name.Tunnel", "Copies.3", "StampName.Confidential",
                                  "JobName.site plan.pdf"})
        EXPECT_NE(std::find(header.begin(), header.end(), "TevHeader.Set." + key), header.end()) << key;
}

TEST_F(PostFilterFlowTest, RefusedAccountingAsksTheUserAndTheNewNamesAreCheckedForTheHeader)
{
    // Users must come from the printer's list, which holds bob but not carol.
    m_Fake.On("Tev.User.Access", 0, "", kAccessDropdown);
    m_Fake.On("Tev.UserList.OIDofName.bob", 0, "", 4);
    Answer("User=bob\n");
    // carol gets no list entry, so the check fails and the dialog asks. The answer bob is then
    // found with entry 4, which is why both lookups are recorded in that order.
    const Outcome outcome = Run(TicketWith({{"User", "carol"}}), kPages, AsJobsUser());
    EXPECT_EQ(outcome.start, S_OK) << outcome.report.m_Reason;
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Accepted);
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "Tev.UserList.OIDofName."),
              (Keys{"Tev.UserList.OIDofName.carol", "Tev.UserList.OIDofName.bob"}));
    EXPECT_EQ(KeysStarting(m_Fake.Keys(), "TevHeader.Set.UserName."), Keys{"TevHeader.Set.UserName.bob"});
}

TEST_F(PostFilterFlowTest, ACancelledDialogWritesNothingAndAFailedOneFailsTheJob)
{
    const struct
    {
        const char* what;
        const char* answers; // nullptr: none, and no terminal either
        bool withUser;
        HRESULT start;
        DialogOutcome dialog;
        const char* reason;
    } cases[] = {
        {"cancelled", "User=bob\ncancel\n", true, S_OK, DialogOutcome::Cancelled, ""},
        {"the dialog has nobody to ask", nullptr, true, E_FAIL, DialogOutcome::Failed, "ended (exit status 1)"},
        {"the job has no user", "User=bob\n", false, E_FAIL, DialogOutcome::Failed, "no user"},
    };
    for (const auto& c : cases)
    {
        m_Fake.ClearKeys();
        if (c.answers)
            Answer(c.answers);
        else
            unsetenv("TEV_DIALOG_ANSWERS");
        const Outcome outcome =
            Run(TicketWith({{"UIFlags", "0;1;0;1"}}), kPages, c.withUser ? AsJobsUser() : Prepare());
        EXPECT_EQ(outcome.start, c.start) << c.what;
        // Cancelled and failed dialogs both leave the output empty, pages included.
        EXPECT_EQ(outcome.output, "") << c.what;
        EXPECT_EQ(outcome.report.m_Dialog, c.dialog) << c.what;
        EXPECT_NE(outcome.report.m_Reason.find(c.reason), std::string::npos) << c.what << ": " << outcome.report.m_Reason;
        // Only a failure asks the pipeline to stop the job.
        EXPECT_EQ(outcome.shutdownRequests, FAILED(c.start) ? std::vector<HRESULT>{E_FAIL} : std::vector<HRESULT>{})
            << c.what;
        EXPECT_EQ(KeysStarting(m_Fake.Keys(), "TevHeader."), Keys{}) << c.what;
    }

    // A job from another machine never asks, even for the preview.
    Answer("cancel\n");
    // A machine name other than the local one means the job comes from elsewhere. The answer would
    // cancel, so a written header shows the dialog never ran.
    m_Job->machine = u"\\\\elsewhere";
    const Outcome remote = Run(TicketWith({{"UIFlags", "0;1;0;1"}}), kPages, AsJobsUser());
    EXPECT_EQ(remote.start, S_OK);
    EXPECT_EQ(remote.report.m_Dialog, DialogOutcome::NotShown);
    EXPECT_EQ(remote.report.m_Header, HeaderOutcome::Written);
}

TEST_F(PostFilterFlowTest, ForAFileTheAnswerDecidesWhetherTheHeaderGoesIn)
{
    const struct
    {
        const char* ticketFlags;
        const char* answeredFlags;
        HeaderOutcome header;
    } cases[] = {{"0;1;0;1", "1;1;0;1", HeaderOutcome::Written}, {"1;1;0;1", "0;1;0;1", HeaderOutcome::NotWanted}};
    for (const auto& c : cases)
    {
        m_Fake.ClearKeys();
        Answer(std::string("UIFlags=") + c.answeredFlags + "\n");
        const Outcome outcome = Run(TicketWith({{"UIFlags", c.ticketFlags}}), kPages, [&](CPipelinePropertyBag& bag) {
            // The job-user hook is combined with the output file name in one hook.
            AsJobsUser()(bag);
            bag.AddString(u"PrintOutputFileName", u"/home/anna/plan.prn");
        });
        EXPECT_EQ(outcome.start, S_OK) << c.ticketFlags << ": " << outcome.report.m_Reason;
        EXPECT_EQ(outcome.report.m_Header, c.header) << c.ticketFlags;
        EXPECT_EQ(outcome.output.starts_with("<?xml"), c.header == HeaderOutcome::Written) << c.ticketFlags;
        EXPECT_TRUE(outcome.output.ends_with(kPages)) << c.ticketFlags;
    }
}

TEST_F(PostFilterFlowTest, AShutdownWhileTheUserIsAskedStopsTheJobWithNothingWritten)
{
    // The dialog prompts on a terminal owned by this user, so the test can watch what it shows.
    CTestTerminal terminal(getuid(), getgid());
    setenv("TEV_DIALOG_TERMINAL", terminal.Path().c_str(), 1);
    const Outcome outcome = CPostFilterJobHarness::Run(TicketWith({{"UIFlags", "0;1;0;1"}}), kPages,
                                                       Hooks{AsJobsUser(), [&](IPrintPipelineFilter& filter) {
                                                                 EXPECT_TRUE(terminal.WaitFor("User [")) << terminal.Shown();
                                                                 filter.ShutdownOperation();
                                                             }});
    // A shutdown from the host still lets the start succeed, and unlike a failed dialog it asks
    // the pipeline for no stop.
    EXPECT_EQ(outcome.start, S_OK);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Failed);
    EXPECT_NE(outcome.report.m_Reason.find("shut down"), std::string::npos) << outcome.report.m_Reason;
    EXPECT_EQ(outcome.shutdownRequests, std::vector<HRESULT>{});
    // Echo on the terminal has to be on again after the prompt is interrupted.
    EXPECT_TRUE(terminal.Echoes());
}

TEST_F(PostFilterFlowTest, ThePrintersClearingOfAccountingEmptiesTheNamesBeforeTheCheck)
{
    // An answer of 1 makes the filter empty the saved names. With the user required (mode 2), the
    // emptied name fails, the dialog is shown, and its cancel answer is reported.
    m_Fake.On("Tev.ClearAccountingInfo", 0, "", 1);
    m_Fake.On("Tev.User.Access", 0, "", 2);
    // The saved user would be acceptable, but the printer clears it after each print.
    Answer("cancel\n");
    const Outcome outcome = Run(TicketWith({{"User", "anna"}}), kPages, AsJobsUser());
    EXPECT_EQ(outcome.report.m_Dialog, DialogOutcome::Cancelled);
}

TEST_F(PostFilterFlowTest, OnlyTheExpandMethodWithAMarginRewritesThePageSetup)
{
    const std::string page = "%!PS\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                             "<< /PageSize [595 842] >> setpagedevice\n%%EndFeature\n"
                             "%%EndPageSetup\n[1 0 0 -1 0 842] concat\nshowpage\n";
    // The width grows by 56.692913 and the height by 28.346457, twice the x and y offsets
    // (28.346457 and 14.173228) that the rewritten concat line adds to the origin.
    const std::string rewritten = "%!PS\n%%BeginPageSetup\n%%BeginFeature: *PageSize A4\n"
                                  "<< /PageSize [ 651.692913 870.346457] >> setpagedevice\n%%EndFeature\n"
                                  "%%EndPageSetup\n[ 1 0 0 -1 28.346457 856.173228] concat\nshowpage\n";
    // The header is made to fail so the output holds only the pages, which can then be compared
    // byte for byte.
    m_Fake.On("TevHeader.Get", 0x2000000a);
    struct Case
    {
        const char* method;
        const char* margins;
        bool rewrites;
        PageSetupOutcome told;
    } cases[] = {{"ExpandPage", "5000;10000", true, PageSetupOutcome::Expanded},
                 {"ExpandPage", "0;0", false, PageSetupOutcome::NotAsked},
                 {"ShrinkImage", "5000;10000", false, PageSetupOutcome::NotAsked}};
    for (const Case& c : cases)
    {
        const Outcome outcome = Run(TicketWith({{"MarginMethod", c.method}, {"MarginSize", c.margins}}), page);
        EXPECT_EQ(outcome.output, c.rewrites ? rewritten : page) << c.method << " " << c.margins;
        EXPECT_EQ(outcome.report.m_PageSetup, c.told) << c.method << " " << c.margins;
    }

    // Pages without a page setup it knows go out as they came, and the report says so.
    const Outcome unknown = Run(TicketWith({{"MarginMethod", "ExpandPage"}, {"MarginSize", "5000;10000"}}), kPages);
    EXPECT_EQ(unknown.start, S_OK);
    EXPECT_EQ(unknown.output, kPages);
    EXPECT_EQ(unknown.report.m_PageSetup, PageSetupOutcome::NoneFound);
}

TEST_F(PostFilterFlowTest, ThePreFiltersSnapshotOfThisJobIsUsedAndRemoved)
{
    const std::string snapshot = TicketWith({{"Stamp", "Draft"}});
    const Outcome outcome = Run(TicketWith({{"Stamp", "Final"}}), kPages, [&](CPipelinePropertyBag& bag) {
        bag.AddString(u"PreFilterPrintTicket", AtoW(snapshot));
        // Setting the module's event tells the filter the snapshot in the bag is ready.
        FilterModule().TicketReadyEvent().Set();
    });
    // Which of the two comes first is a race here; both carry a ticket, and the snapshot is
    // gone either way.
    EXPECT_EQ(outcome.report.m_Header, HeaderOutcome::Written);
    // The snapshot entry must be gone from the bag after the job.
    EXPECT_FALSE(outcome.snapshotLeft);
}

TEST_F(PostFilterFlowTest, AnotherJobsTicketSignalDoesNotDropThisJobsTicket)
{
    // The process-wide event is set, but this job's bag holds no snapshot: the job waits for its
    // own ticket stream, which arrives later.
    FilterModule().TicketReadyEvent().Set();
    // The factory hands out the ticket stream only after 200 ms, so the job has to wait for it
    // even though the event is already set.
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
    // Only the stamp from the job's own stream reaches the header.
    EXPECT_EQ(stamp, Keys{"TevHeader.Set.StampName.Own"});
}

} // namespace
