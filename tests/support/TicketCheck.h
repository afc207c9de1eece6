// The job ticket judged by libxml2's xmllint: well-formed and valid against the ticket's XML
// Schema (tests/fixtures/header/PrintJob.xsd), and values read back from it with XPath.
#pragma once

#include "TempFile.h"
#include "ZelCStringConversions.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/wait.h>

struct XmlLintOutcome
{
    int status = -1;
    std::string output; // standard output and standard error
};

inline const std::string kTicketSchema = std::string(TEV_SOURCE_DIR) + "/tests/fixtures/header/PrintJob.xsd";

// Runs xmllint with the arguments (paths and fixed expressions only) over the document, which
// is written as the UTF-8 its declaration announces.
inline XmlLintOutcome XmlLint(const std::string& arguments, const std::u16string& document)
{
    const CTempFile file(WtoA(document));
    const std::string command = "xmllint " + arguments + " " + file.Path() + " 2>&1";
    XmlLintOutcome outcome;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    size_t n = 0;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        outcome.output.append(buffer, n);
    const int status = pipe ? pclose(pipe.release()) : -1;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Well-formed and valid: xmllint's whole answer, empty when it is.
inline std::string TicketProblems(const std::u16string& document)
{
    const XmlLintOutcome outcome = XmlLint("--noout --schema " + kTicketSchema, document);
    if (outcome.status == 0 && outcome.output.find(" validates") != std::string::npos)
        return {};
    return "xmllint status " + std::to_string(outcome.status) + ": " + outcome.output.substr(0, 2000);
}

// The string value of an XPath expression over the ticket, as xmllint reads it (UTF-8).
// Elements are named by local name: //*[local-name()='JobName'].
inline std::string TicketXPath(const std::u16string& document, const std::string& expression)
{
    std::string value = XmlLint("--xpath \"" + expression + "\"", document).output;
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}
