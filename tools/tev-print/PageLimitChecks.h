// The render stage's limits, checked on the parts of a job's package as the package is made, on
// a thread of its own: first the entries of the input package that go into the new one as they
// are, then each page as the pre-filter passes it on, while it works on the next pages. The
// render stage then does not read the package again before it draws. A page passed on is the
// next stage's: the filter does not change it afterwards.
#pragma once

#include "XpsParts.h"
#include "RenderChecks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class CPageLimitChecks
{
public:
    // packageFd: the input package (which stays the caller's); its entries other than those in
    // pageEntries are checked as they are stored there.
    CPageLimitChecks(int packageFd, const std::set<size_t>& pageEntries, CRenderLimits limits = {});
    // Pages not checked by then are left unchecked.
    ~CPageLimitChecks();
    CPageLimitChecks(const CPageLimitChecks&) = delete;
    CPageLimitChecks& operator=(const CPageLimitChecks&) = delete;

    // A page passed on; its bytes are read on the checking thread.
    void Add(IFixedPage* page);
    // Waits until every page added is checked; false with the reason when a part goes beyond a
    // limit (the first such part) or could not be read, or when the markup draws with an image
    // or font the package does not hold as one.
    bool Finish(std::string& error);

private:
    void Run(int packageFd, const std::set<size_t>& pageEntries);
    // Empty when the page is within the limits.
    std::string Check(IFixedPage* page);

    const CRenderLimits m_Limits;
    CPackageFindings m_Findings;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::deque<CComRef<IFixedPage>> m_Pages;
    bool m_Ending = false;
    std::string m_Failure;
    std::thread m_Thread;
};
