/*
 * Runs one background thread that waits on the wake event and, if it times out, sends wake
 * commands for the driver's queues. Start, RequestStop and Join share the stop flag and the event:
 * setting both makes a waiting thread return at once and a sending loop stop before its next
 * address.
 */
#include "frame/WakeThread.h"

#include "Spooler.h"
#include "SystemCodes.h"
#include "base/CaseInsensitive.h"
#include "query/QueryLibrary.h"
#include "settings/PrinterData.h"

CWakeThread::~CWakeThread()
{
    Join();
}

void CWakeThread::Arm()
{
    m_WakeEvent.Reset();
    m_Stop.store(false);
}

void CWakeThread::Start(CQueryLibrary& query)
{
    // Joining first means Start never assigns over a joinable std::thread, which would call
    // std::terminate.
    Join();
    Arm();
    if (!m_WakeEvent.Valid())
        return;
    try
    {
        // An exception escaping a thread function terminates the process, so the inner catch
        // swallows all of them; the outer one covers std::thread failing to start.
        m_Thread = std::thread([this, &query] {
            try
            {
                WakeDriverPrinters(m_WakeEvent, m_Stop, query);
            }
            catch (...)
            {
            }
        });
    }
    catch (...)
    {
    }
}

void CWakeThread::RequestStop()
{
    m_Stop.store(true);
    m_WakeEvent.Set();
}

void CWakeThread::Join()
{
    // A thread never started or already joined is not joinable, so Join and the destructor may
    // both run safely in any order.
    if (!m_Thread.joinable())
        return;
    RequestStop();
    m_Thread.join();
}

void WakeDriverPrinters(const CEvent& wakeEvent, const std::atomic<bool>& stop, CQueryLibrary& query,
                        uint32_t delayMilliseconds)
{
    // A filter came (or the library goes), or the wait itself failed: nothing is woken.
    if (wakeEvent.Wait(delayMilliseconds) != WAIT_TIMEOUT)
        return;
    const std::vector<std::u16string> addresses = DriverPrinterMacAddresses();
    if (addresses.empty())
        return;
    query.Load();
    for (const std::u16string& address : addresses)
    {
        // The flag is checked before each send, so after a stop request at most the command
        // already in progress completes.
        if (stop.load())
            return;
        query.SendQueryCommand(std::u16string_view(u"Wake." + address));
    }
}

std::vector<std::u16string> DriverPrinterMacAddresses()
{
    std::vector<std::u16string> addresses;
    const auto printers = EnumerateLocalPrinters();
    if (!printers)
        return addresses;
    for (uint32_t i = 0; i < printers->Count(); ++i)
    {
        const PRINTER_INFO_2& printer = (*printers)[i];
        if (!printer.pDriverName || !printer.pPrinterName || !EqualsIgnoringCase(printer.pDriverName, kWakeDriverName))
            continue;
        if (HANDLE queue = OpenPrinterForUse(printer.pPrinterName, false))
        {
            std::u16string address;
            if (ReadPrinterDataString(queue, kMacAddressValue, address))
                addresses.push_back(std::move(address));
            // Each opened queue is closed whether or not it held an address.
            Spooler().ClosePrinter(queue);
        }
    }
    return addresses;
}
