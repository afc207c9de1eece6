// What the spooler gives the filters of a job, made from the job options every filter command
// of tev-print takes:
//
//   --queue NAME     the print queue, a file of the queue store (TEV_QUEUE_DIR)
//   --ticket FILE    the job's print ticket
//   --user NAME      the submitting user (default: the user running tev-print)
//   --job-id N       the job number, 0 to 2147483647 (default: this process's id)
//
// The context holds the job's print ticket, the filter library (from the private library
// folder, ProgramFolder.h) and the property bag the filters get. A job that tev-print runs is
// the invoking user's: the filters act with that user's token whatever --user names (the job's
// user as the spooler records it; it picks no account to act as).
#pragma once

#include "FilterLibrary.h"
#include "Impersonation.h"
#include "PipelineHost.h"
#include "PrintStreams.h"

#include <cstdint>
#include <memory>
#include <string>

class CJobOptions
{
public:
    // Takes argv[i] (and its value, moving i past it) when it is one of the options above.
    // False when it is not; a malformed one sets error (and returns true).
    bool Take(int argc, char** argv, int& i, std::string& error);
    // Empty when the options a job needs are there, else what is missing.
    std::string Missing() const;

    const std::string& Queue() const { return m_Queue; }
    const std::string& TicketFile() const { return m_TicketFile; }
    // --user's name, else the login name of the user running tev-print.
    std::string UserName() const;
    // --job-id's number, else this process's id.
    uint32_t JobId() const;

private:
    std::string m_Queue;
    std::string m_TicketFile;
    std::string m_User;
    uint32_t m_JobId = 0;
    bool m_JobIdGiven = false;
};

class CJobContext
{
public:
    CJobContext() = default;
    ~CJobContext();
    CJobContext(const CJobContext&) = delete;
    CJobContext& operator=(const CJobContext&) = delete;

    // Finds the queue in the queue store and reads the ticket; false with a message on standard
    // error when either is not there.
    bool Prepare(const CJobOptions& options);
    // Loads the filter library; false with a message when it cannot be loaded.
    bool LoadFilterLibrary();

    // The job's print ticket, empty without --ticket; a command may change it before Bag().
    std::string& Ticket() { return m_Ticket; }
    // The property bag with what every filter of the job reads: the queue's name
    // (PrinterName), the job number (PrintJobId), the invoking user's token
    // (UserSecurityToken) and the job's print ticket (JobPrintTicket, an empty stream without
    // one). Made on the first call; a command adds what only its filter reads.
    CPipelinePropertyBag& Bag();
    // The JobPrintTicket stream of a job whose pre-filter runs is given once the pre-filter is
    // done, as the spooler gives it: call HoldTicketStream before Bag(), then
    // SupplyTicketStream (from any thread).
    void HoldTicketStream() { m_TicketHeld = true; }
    void SupplyTicketStream();
    const CFilterLibrary& Library() const { return *m_Library; }
    const std::string& LibraryFolder() const { return m_LibraryFolder; }

private:
    // Declared first so that it goes last: the bag may hold objects of the library's code.
    std::unique_ptr<CFilterLibrary> m_Library;
    std::string m_LibraryFolder;
    std::string m_Queue;
    uint32_t m_JobId = 0;
    UserToken m_User{};
    std::string m_Ticket;
    bool m_TicketHeld = false;
    CComRef<CReadStreamFactory> m_TicketStream;
    CComRef<CPipelinePropertyBag> m_Bag;
};
