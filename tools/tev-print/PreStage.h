// The pre-filter's stage of a job, shared by tev-print pre (a package written again) and
// tev-print job (a package on its way to the render stage): the filter run over the package's
// parts in document order, and the pages it could not rewrite named for the user.
#pragma once

#include "Interrupts.h"
#include "JobContext.h"
#include "XpsParts.h"

#include <functional>
#include <string>
#include <vector>

// TMPDIR, else /tmp: where a job keeps what it needs no name for.
std::string TemporaryFolder();

// Runs the pre-filter of the context's library over the parts with the context's bag, shut
// down by stop; false with the reason when it did not pass every part on. onPage, when given,
// gets each page as the filter passes it on (on the filter's thread).
bool RunPreFilter(CJobContext& context, const std::vector<CComRef<IUnknown>>& parts, CStopSwitch& stop,
                  std::string& error, std::function<void(IFixedPage*)> onPage = {});

// Names on standard error each page the pre-filter left unchanged because it could not
// rewrite it (the bag's record of them).
void ReportPageFailures(CPipelinePropertyBag& bag);
