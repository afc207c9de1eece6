// The render stage of a job: the document drawn as PostScript by the drawing program
// (TevV4Win-render, from the private library folder) in a process of its own (RenderProcess.h),
// its pages and failures told in words. A PDF page's content is placed within the margins as
// the pre-filter places an XPS page's (ShrinkImage, ClipImage).
//
// Its settings, with defaults no real wide-format job reaches:
//   TEV_RENDER_MEMORY_MB     the drawing process's address space, in MiB (2048); a part of a
//                            package may unpack to half of it
//   TEV_RENDER_CPU_SECONDS   its processor time, in seconds (600)
//   TEV_RENDER_MAX_PAGES     the pages of a document (100000)
#pragma once

#include "JobProgress.h"
#include "RenderLimits.h"
#include "RenderProcess.h"

#include <atomic>
#include <string>

struct MarginData;

enum class CDocumentKind
{
    Pdf,
    Xps,
};

struct CRenderSettings
{
    CRenderLimits m_Limits;
    CRenderProcessLimits m_Process;

    // From the environment; false with the reason when a setting is not a number in its range.
    bool Read(std::string& error);
};

class CRenderStage
{
public:
    // margins: the job's, for a PDF (nullptr for none).
    CRenderStage(CDocumentKind kind, const CRenderSettings& settings, const MarginData* margins = nullptr);

    // Draws the document in the file `document` (which stays the caller's) into `output`, which
    // it takes over (it is closed once the drawing process has it). Stops when `running` clears.
    // False, with the reason in Failure(), when the document did not go out whole.
    bool Run(int document, int output, const std::atomic<bool>& running, CJobProgress& progress);

    const std::string& Failure() const { return m_Failure; }
    const CRenderLimits& Limits() const { return m_Settings.m_Limits; }

private:
    std::string EndInWords(const CRenderProcess::CEnd& end) const;

    CDocumentKind m_Kind;
    CRenderSettings m_Settings;
    std::string m_Placement;
    std::string m_Margins;
    std::string m_Failure;
    // What the drawing process reported.
    size_t m_Pages = 0;
    size_t m_Drawn = 0;
    bool m_MemoryRanOut = false;
};
