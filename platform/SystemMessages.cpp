/*
 * Maps a numeric result code to its fixed English message text through a built-in table. System
 * error codes, resolver codes and HRESULTs share one table keyed by 32-bit value, so an HRESULT is
 * looked up by its unsigned bits. A code with no row yields an empty text and false.
 */
#include "SystemMessages.h"

#include <iterator>

namespace {

// One table row; text points at a string literal, so the table can be constant-initialized and its
// texts outlive every call.
struct SystemMessage
{
    uint32_t code;
    const char16_t* text;
};

// System error codes first, then the resolver's codes (Winsock numbering, which the name
// resolution layer reports), then HRESULTs.
constexpr SystemMessage kMessages[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {50, u"The request is not supported."},
    {87, u"The parameter is incorrect."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {122, u"The data area passed to a system call is too small."},
    {124, u"The system call level is not correct."},
    {160, u"One or more arguments are not correct."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {232, u"The pipe is being closed."},
    {234, u"More data is available."},
    {258, u"The wait operation timed out."},
    {995, u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {997, u"Overlapped I/O operation is in progress."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1285, u"An attempt to delay-load a .dll or get a function address in a delay-loaded .dll failed."},
    {1413, u"Invalid index."},
    {1801, u"The printer name is invalid."},
    {10047, u"An address incompatible with the requested protocol was used."},
    {10049, u"The requested address is not valid in its context."},
    {10051, u"A socket operation was attempted to an unreachable network."},
    {10054, u"An existing connection was forcibly closed by the remote host."},
    {10065, u"A socket operation was attempted to an unreachable host."},
    {10109, u"The specified class was not found."},
    {11001, u"No such host is known."},
    {11002, u"This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server."},
    {11003, u"A non-recoverable error occurred during a database lookup."},
    {11004, u"The requested name is valid, but no data of the requested type was found."},
    {0x80004001u, u"Not implemented"},
    {0x80004002u, u"No such interface supported"},
    {0x80004003u, u"Invalid pointer"},
    {0x80004005u, u"Unspecified error"},
    {0x8007000Eu, u"Not enough memory resources are available to complete this operation."},
    {0x80070057u, u"The parameter is incorrect."},
    {0x80040111u, u"ClassFactory cannot supply requested class"},
    {0x80072F78u, u"The server returned an invalid or unrecognized response"},
};

} // namespace

// Scans the table in order and copies the text of the first row whose code matches. The match is
// on the exact value: HRESULT_FROM_WIN32(5), which is 0x80070005, has no row and returns false
// even though 5 has one, whereas 0x80070057 has its own row.
bool FormatSystemMessage(uint32_t code, std::u16string& text)
{
    // Cleared first, so a miss leaves text empty rather than holding a message from an earlier
    // call.
    text.clear();
    for (const auto& message : kMessages)
    {
        if (message.code == code)
        {
            text = message.text;
            return true;
        }
    }
    // Reached for every code without a row, e.g. 3.
    return false;
}
