// The render stage's limits, checked on the pages of a job as the pre-filter passes them on: on
// a thread of its own, while the pre-filter works on the next pages, so that the render stage
// does not read them again before it draws. A page passed on is the next stage's: the filter
// does not change it afterwards.
#pragma once

#include "XpsParts.h"
#include "XpsRender.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class CPageLimitChecks
{
public:
    explicit CPageLimitChecks(CRenderLimits limits = {});
    // Pages not checked by then are left unchecked.
    ~CPageLimitChecks();
    CPageLimitChecks(const CPageLimitChecks&) = delete;
    CPageLimitChecks& operator=(const CPageLimitChecks&) = delete;

    // A page passed on; its bytes are read on the checking thread.
    void Add(IFixedPage* page);
    // Waits until every page added is checked; false with the reason when a page goes beyond
    // a limit (the first such page) or could not be read.
    bool Finish(std::string& error);

private:
    void Run();
    // Empty when the page is within the limits.
    std::string Check(IFixedPage* page) const;

    const CRenderLimits m_Limits;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<CComRef<IFixedPage>> m_Pages;
    bool m_Ending = false;
    std::string m_Failure;
    std::thread m_Thread;
};
