// The sub-commands of tev-print. Each takes its own arguments (argv[0] is the sub-command's
// name) and returns the exit status: 0 when the job was written, 1 when it failed, 2 for a
// usage error (after printing its usage).
#pragma once

int ExpandPsCommand(int argc, char** argv);
extern const char* const kExpandPsUsage;
