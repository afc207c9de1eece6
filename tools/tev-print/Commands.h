// The sub-commands of tev-print. Each takes its own arguments (argv[0] is the sub-command's
// name) and returns the exit status: 0 when the job was written, 1 when it failed, 2 for a
// usage error (after printing its usage), 3 when the user cancelled the job.
#pragma once

#include <string>

// Says what was wrong with the arguments (one line), then the sub-command's usage and any usage
// it shares with others, on standard error; returns 2, the status of a usage error.
int UsageError(const std::string& problem, const char* usage, const char* moreUsage = "");

// Says on standard error that the margin method that expands the page found no page setup it
// knows in the job's PostScript, so the pages went out at their old size.
void TellPagesNotExpanded();

int ExpandPsCommand(int argc, char** argv);
extern const char* const kExpandPsUsage;

int TicketCommand(int argc, char** argv);
extern const char* const kTicketUsage;

int PreCommand(int argc, char** argv);
extern const char* const kPreUsage;

int PostCommand(int argc, char** argv);
extern const char* const kPostUsage;

int JobCommand(int argc, char** argv);
extern const char* const kJobUsage;
