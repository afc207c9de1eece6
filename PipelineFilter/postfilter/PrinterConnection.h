// Connecting the query library to a job's printer. The printer's address is not in the print
// ticket: it is the host address of the queue's port, and the queue's printer data hold the
// SNMP community, the SNMP switch and the printer's MAC address; the job context (JobDataDocument,
// read at the start of the job) carries all of them. With SNMP switched off for the queue, or
// no address known, the query library's built-in default printer stands in for the printer.
#pragma once

#include <atomic>
#include <cstdint>

class CQueryLibrary;
class JobDataDocument;

// The state in which the filter talks to the job's printer: SNMP on for the queue
// ("SnmpIsEnabled" 2) and the printer's address known.
bool ContactsPrinter(JobDataDocument& job);

// The query library's code: 0 when it is connected to the job's printer and has fetched the
// printer's basic data (or selected the default printer). A failing selection is returned as it
// came; there is no fall-back to the default printer then. When running turns false during the
// connection, 0 comes back at once and the caller's own check stops the job. A MAC address the
// printer reports in place of the stored one is stored in the job context and in the queue's
// printer data.
uint32_t ConnectQueryLibrary(CQueryLibrary& query, JobDataDocument& job, const std::atomic<bool>& running);

// Whether the printer the query library has selected is the job's printer: the job's address
// names it, as its address or its name, in any case.
bool IsConnectedToJobPrinter(CQueryLibrary& query, JobDataDocument& job);
