// What the post-filter tells the host about a job beyond its result: whether the job header went
// ahead of the page data (and if not, why), how the print-time dialog ended, and what made a
// job fail. The filter itself shows and logs nothing; it leaves the report in the job's property
// bag, from which a host that wants to tell its user reads it. Format: "key=value" lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bag property that holds the report (a string).
inline constexpr char kPostFilterReportName[] = "PostFilterReport";

enum class HeaderOutcome
{
    Stopped,      // the job stopped before the header was decided
    Written,      // the job header went out ahead of the page data
    NotWanted,    // printed to a file without the printer's header
    NoTicket,     // the job had no print ticket
    NotConnected, // the printer (or the query library) could not be reached; Code says why
    NotMade,      // the query library did not make the header; Code says why
};

enum class DialogOutcome
{
    NotShown,
    Accepted,
    Cancelled, // the user cancelled: nothing was written
    Failed,    // the exchange failed: nothing was written; Reason says why
};

enum class PageSetupOutcome
{
    NotAsked,   // the pages went out as they came
    Expanded,   // at least one page setup was rewritten for the expanded page
    NoneFound,  // the expanded page was asked for, but no page setup of a known form was found:
                // the pages went out at their old size
};

struct CPostFilterReport
{
    HeaderOutcome m_Header = HeaderOutcome::Stopped;
    // The query library's (or its binding's) code for NotConnected and NotMade.
    uint32_t m_Code = 0;
    DialogOutcome m_Dialog = DialogOutcome::NotShown;
    PageSetupOutcome m_PageSetup = PageSetupOutcome::NotAsked;
    // Why the dialog or the job failed, in words.
    std::string m_Reason;

    std::string Format() const;
    // Lines it does not know are skipped; a missing line keeps its default.
    static CPostFilterReport Parse(std::string_view text);
};
