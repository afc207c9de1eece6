// Reading a whole print read stream into bytes (the job print ticket, XPS parts): its length
// from a seek to the end, then the bytes from the start. The stream is left at its start
// whatever happens.
#pragma once

#include "PrintPipeline.h"

#include <cstdint>
#include <string>

// A stream longer than this is not read whole.
constexpr uint64_t kMaxWholeStreamBytes = 256u << 20;

// S_OK with the bytes (an empty stream gives ""); E_POINTER without a stream; the seek's
// failure; E_FAIL when the bytes cannot be held or the stream ends before its length.
// text is empty unless the result is S_OK.
HRESULT ReadWholeStream(IPrintReadStream* stream, std::string& text);
