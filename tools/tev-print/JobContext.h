// What the spooler gives the filters of a job, made from tev-print's job options: the filter
// library (loaded from the private library folder, ProgramFolder.h), and the job's property bag
// with the queue's name, the job number, the submitting user's token and the job's print ticket.
//
//   --queue NAME     the print queue, a file of the queue store (TEV_QUEUE_DIR)
//   --ticket FILE    the job's print ticket
//   --user NAME      the submitting user (default: the user running tev-print)
//   --job-id N       the job number (default 1)
#pragma once

#include "FilterLibrary.h"
#include "Impersonation.h"
#include "PipelineHost.h"

#include <cstdint>
#include <memory>
#include <string>

struct CJobOptions
{
    std::string queue;
    std::string ticketFile;
    std::string user;
    uint32_t jobId = 1;
};

// How one argument went: not a job option, taken (with its value), or a job option with a
// missing or malformed value.
enum class CJobOptionResult
{
    NotMine,
    Taken,
    Malformed
};

// Takes argv[i] (and its value, moving i past it) when it is a job option.
CJobOptionResult TakeJobOption(int argc, char** argv, int& i, CJobOptions& options);

class CJobContext
{
public:
    CJobContext() = default;
    ~CJobContext();
    CJobContext(const CJobContext&) = delete;
    CJobContext& operator=(const CJobContext&) = delete;

    // Opens the queue, reads the ticket, finds the user and fills the bag; false with a message
    // on standard error when any of them fails.
    bool Prepare(const CJobOptions& options);
    // Loads the filter library; false with a message when it cannot be loaded.
    bool LoadFilterLibrary();

    CPipelinePropertyBag* Bag() const { return m_Bag.Get(); }
    const CFilterLibrary& Library() const { return *m_Library; }
    // The job's print ticket; empty without --ticket.
    const std::string& Ticket() const { return m_Ticket; }

private:
    CComRef<CPipelinePropertyBag> m_Bag = MakeComObject<CPipelinePropertyBag>();
    UserToken m_User{};
    std::string m_Ticket;
    std::unique_ptr<CFilterLibrary> m_Library;
};
