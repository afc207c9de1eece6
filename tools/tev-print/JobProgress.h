// What a long job shows while it runs: the pages drawn of the document's pages and the bytes
// sent, on one line of standard error that it rewrites a few times a second. Only on a terminal:
// with standard error on anything else (a file, a pipe, a spooler's log) it shows nothing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class CJobProgress
{
public:
    CJobProgress();
    // Clears the line (End).
    ~CJobProgress();
    CJobProgress(const CJobProgress&) = delete;
    CJobProgress& operator=(const CJobProgress&) = delete;

    void Pages(size_t total) { m_Total.store(total); }
    void PageDrawn(size_t number) { m_Drawn.store(number); }
    // The count of bytes sent, which outlives the progress.
    void Sent(const std::atomic<uint64_t>* sent) { m_Sent.store(sent); }
    // Stops showing and clears the line, so that the job's last words stand alone.
    void End();

private:
    void Show();

    std::atomic<size_t> m_Total{0};
    std::atomic<size_t> m_Drawn{0};
    std::atomic<const std::atomic<uint64_t>*> m_Sent{nullptr};
    std::mutex m_Lock;
    std::condition_variable m_Ending;
    bool m_Ended = false;
    bool m_Shown = false;
    std::thread m_Thread;
};
