// Where tev-print puts a job: standard output ("-"), the raw port of a printer
// ("socket://HOST[:PORT]", port 9100 unless given; an IPv6 address in brackets), or a file that
// appears under its name only once the whole job was written. A file output is written to a temporary file beside it, which
// Commit renames into place; a run that fails, or ends without Commit, removes the temporary
// file and leaves whatever was under the output's name untouched.
#pragma once

#include <cstdint>
#include <string>

// The raw port of printers, where a socket:// output without a port goes.
constexpr uint16_t kRawPrinterPort = 9100;
// How long a printer's port may take to accept the connection.
constexpr int kConnectTimeoutMilliseconds = 30000;

// The host and port of "socket://HOST[:PORT]"; false for any other text.
bool ParseSocketOutput(const std::string& output, std::string& host, uint16_t& port);

class CJobOutput
{
public:
    CJobOutput() = default;
    ~CJobOutput();
    CJobOutput(const CJobOutput&) = delete;
    CJobOutput& operator=(const CJobOutput&) = delete;

    // Opens the output for a job read from inputFd (-1 when the input is not a descriptor).
    // False, with a message on standard error, when the output is the input itself, the
    // temporary file cannot be made, or the printer's port cannot be reached.
    bool Open(const std::string& path, int inputFd);
    // The descriptor to write to. Unless it is standard output, the caller owns it and closes
    // it before Commit (a full disk may show only at the close).
    int Descriptor() const { return m_Fd; }
    bool IsStandardOutput() const { return m_Path == "-"; }
    // A printer's raw port: the job goes there as it is written. The caller writes through the
    // descriptor without closing it and ends the connection with CloseSocket.
    bool IsSocket() const { return m_Socket; }
    // Ends the connection to the printer's port; a job that did not go out whole ends it with a
    // reset, so the printer does not take the part it got for a whole job.
    void CloseSocket(bool wholeJob);
    // Gives the job its name (a file output); false, with a message, when that fails.
    bool Commit();

private:
    std::string m_Path;
    std::string m_TempPath;
    int m_Fd = -1;
    bool m_Socket = false;
};
