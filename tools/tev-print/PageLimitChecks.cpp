/*
 * Checks a job's parts against the render limits, either on one worker thread or, when no thread
 * can be started, inline in the constructor and in Add. The worker first checks the package
 * entries, then drains m_Pages under m_Lock and keeps only the first failure in m_Failure. Finish
 * sets m_Ending, joins the thread, and falls back to the findings' unresolved text. The destructor
 * clears the queue before it ends the thread, so pages still waiting are dropped unchecked.
 */
#include "PageLimitChecks.h"

#include "ZelCStringConversions.h"

#include <new>
#include <system_error>

CPageLimitChecks::CPageLimitChecks(int packageFd, const std::set<size_t>& pageEntries, CRenderLimits limits)
    : m_Limits(limits)
{
    try
    {
        // pageEntries is captured by copy, so the caller's set need not outlive the constructor.
        m_Thread = std::thread([this, packageFd, pageEntries] { Run(packageFd, pageEntries); });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the entries are checked here, and each page as it is added.
        CheckPackageLimits(packageFd, m_Limits, m_Failure, pageEntries, &m_Findings);
    }
}

CPageLimitChecks::~CPageLimitChecks()
{
    {
        const std::lock_guard lock(m_Lock);
        m_Ending = true;
        m_Pages.clear();
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

void CPageLimitChecks::Add(IFixedPage* page)
{
    if (!m_Thread.joinable())
    {
        // Only the first failure is kept; once one page fails, later pages are not checked.
        if (m_Failure.empty())
            m_Failure = Check(page);
        return;
    }
    {
        const std::lock_guard lock(m_Lock);
        m_Pages.emplace_back(page);
    }
    m_Changed.notify_all();
}

bool CPageLimitChecks::Finish(std::string& error)
{
    {
        const std::lock_guard lock(m_Lock);
        m_Ending = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    if (m_Failure.empty())
        m_Failure = m_Findings.Unresolved();
    error = m_Failure;
    return error.empty();
}

void CPageLimitChecks::Run(int packageFd, const std::set<size_t>& pageEntries)
{
    std::string failure;
    try
    {
        // A false result that brings no text of its own still counts as a failure.
        if (!CheckPackageLimits(packageFd, m_Limits, failure, pageEntries, &m_Findings) && failure.empty())
            failure = "the package cannot be checked";
    }
    catch (const std::bad_alloc&)
    {
        failure = "the package cannot be checked: out of memory";
    }
    std::unique_lock lock(m_Lock);
    m_Failure = std::move(failure);
    while (true)
    {
        m_Changed.wait(lock, [this] { return m_Ending || !m_Pages.empty(); });
        // The predicate let the wait end with the queue empty, so m_Ending is set and every queued
        // page has been taken.
        if (m_Pages.empty())
            return;
        const CComRef<IFixedPage> page = std::move(m_Pages.front());
        m_Pages.pop_front();
        // After a failure, queued pages are popped and released without being read.
        if (!m_Failure.empty())
            continue;
        // The lock is released while a page is read, so Add can queue more pages in the meantime.
        lock.unlock();
        std::string failure = Check(page.Get());
        lock.lock();
        m_Failure = std::move(failure);
    }
}

std::string CPageLimitChecks::Check(IFixedPage* page)
{
    try
    {
        BSTR uri = nullptr;
        std::string name = "(unnamed page)";
        if (SUCCEEDED(page->GetUri(&uri)) && uri)
        {
            name = WtoA(std::u16string_view(uri, SysStringLen(uri)));
            if (name.starts_with('/'))
                name.erase(0, 1);
        }
        SysFreeString(uri);
        CComRef<IPrintReadStream> stream;
        if (FAILED(page->GetStream(stream.Put())) || !stream)
            return "the page " + name + " cannot be read";
        std::string error;
        return CheckPartLimits(stream.Get(), name, m_Limits, error, &m_Findings) ? std::string() : error;
    }
    catch (const std::bad_alloc&)
    {
        return "the pages cannot be checked: out of memory";
    }
}
