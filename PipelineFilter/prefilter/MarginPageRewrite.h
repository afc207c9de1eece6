// Rewriting one fixed page for its margins: the page's markup is read by the XML reader through
// the margin page rewriter into the page's write stream, which holds it aside until it is
// closed. The stream is closed only when the page was rewritten whole; a rewrite that fails
// part-way leaves the page as it was, so no half-written page is ever sent on.
#pragma once

#include "XpsParts.h"

#include <cstddef>
#include <string>

struct MarginData;

// The most markup a rewritten page may have, since all of it is held aside until it replaces
// the page.
constexpr size_t kMaxRewrittenPageBytes = size_t{256} << 20;

// The rewritten page would be larger than kMaxRewrittenPageBytes.
inline constexpr HRESULT XD_E_PAGE_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

// S_OK when the page's markup was replaced. Otherwise the first failure: the page's streams,
// the XML reader (markup that is not well-formed, a document type declaration), the rewriter
// (XD_E_PAGE_GEOMETRY), XD_E_PAGE_TOO_LARGE, or the write of the new markup. The calling
// thread must have joined an apartment.
HRESULT RewritePage(IFixedPage* page, const MarginData& margins);

// Why a page was not rewritten, in words, for its failure result.
std::string PageRewriteFailureText(HRESULT result);
