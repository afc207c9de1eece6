// A whole job of a document, shared by tev-print job and the CUPS filter: a PDF document or an
// XPS package told apart by its contents, the stages before the post-filter on a thread of their
// own (for an XPS package the pre-filter and the render stage, for a PDF document the render
// stage alone, which places its pages' content within the margins as the pre-filter does an XPS
// page's), and the post-filter over the PostScript they hand on through a pipe, to the output.
// The filters get the job's property bag: the pre-filter leaves its snapshot of the job's print
// ticket there for the post-filter, and the job's ticket stream (the ticket given, else an XPS
// package's own job ticket) is given only once the pre-filter is done. Nothing in between has a
// name: the rewritten pages and the package the renderer reads are unnamed files in TMPDIR.
#pragma once

#include "Interrupts.h"
#include "JobContext.h"
#include "JobOutput.h"
#include "PostStage.h"
#include "RenderStage.h"

#include <optional>
#include <string>

// What a job's input is, from its first bytes; nullopt for neither kind.
std::optional<CDocumentKind> DocumentKindOf(int fd);

// Says on standard error that `input` is neither kind of document; returns 2, the status of a
// usage error.
int NeitherKind(const std::string& input);

// Runs the job of the document of that kind. document: the document's file, read by the render
// stage and, for an XPS package, by the checks of its limits (it stays the caller's); packageFd:
// for an XPS package, a descriptor of the same file that the package takes over (-1 for a PDF
// document). The context is prepared with its filter library loaded, the output open, the
// --set options in `options` not yet applied (usage names the command for their errors). The
// exit status: that of tev-print post, 2 for an XPS archive that holds no document.
int RunDocumentJob(CJobContext& context, const CPostOptions& options, const char* usage, CJobOutput& target,
                   CDocumentKind kind, int document, int packageFd, const CRenderSettings& renderSettings,
                   CStopSwitch& stop, const CInterruptWatch& interrupts);
