/*
 * Keeps one line of standard error up to date from a thread that is started only when standard
 * error is a terminal. The thread wakes every 250 ms, or at once when End sets m_Ended, and
 * redraws under m_Lock from atomic counters that the job's other threads store without the lock.
 * End stops and joins the thread, then erases the line if it was ever drawn.
 */
#include "JobProgress.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr auto kRefresh = std::chrono::milliseconds(250);

std::string Bytes(uint64_t bytes)
{
    char text[32];
    // Below 1 MB the count is shown in whole KB, so 512000 bytes gives "500 KB"; from 1048576 on
    // it is shown in MB with one decimal, so 1572864 gives "1.5 MB".
    if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.0f KB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.1f MB", bytes / (1024.0 * 1024.0));
    return text;
}

void WriteOut(const std::string& text)
{
    for (size_t done = 0; done < text.size();)
    {
        const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        // A failed or zero-length write abandons the rest of the line, and nothing reports it.
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

} // namespace

CJobProgress::CJobProgress()
{
    if (!isatty(STDERR_FILENO))
        return;
    m_Thread = std::thread([this] {
        std::unique_lock lock(m_Lock);
        // wait_for returns true once m_Ended is set, which ends the loop; on each 250 ms timeout
        // it returns false and the line is redrawn while the lock is held.
        while (!m_Ending.wait_for(lock, kRefresh, [this] { return m_Ended; }))
            Show();
    });
}

CJobProgress::~CJobProgress()
{
    End();
}

void CJobProgress::Show()
{
    const size_t total = m_Total.load();
    const std::atomic<uint64_t>* sent = m_Sent.load();
    if (total == 0 && !sent)
        return;
    std::string line = "\rtev-print: ";
    if (total > 0)
        line += "page " + std::to_string(m_Drawn.load()) + " of " + std::to_string(total) + " drawn";
    if (sent)
        line += std::string(total > 0 ? ", " : "") + Bytes(sent->load()) + " sent";
    WriteOut(line + "\033[K");
    m_Shown = true;
}

void CJobProgress::End()
{
    {
        const std::lock_guard lock(m_Lock);
        if (m_Ended)
            return;
        m_Ended = true;
    }
    m_Ending.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Shown)
        WriteOut("\r\033[K");
}
