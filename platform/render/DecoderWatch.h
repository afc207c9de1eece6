// The images the image decoders could not decode, in the program that draws. libgxps leaves an
// image it cannot decode out of its page and draws the rest, and nothing tells. This watch stands
// between libgxps and the decoders it uses (libpng, libjpeg, libtiff): its object file replaces
// the calls by which libgxps gives each decoder its error handler (in the program it is linked
// into: the drawing program only), and counts the errors before the handler gets them.
#pragma once

#include <cstdint>

namespace DecoderWatch {

// Decoding errors so far.
uint64_t Failures();

} // namespace DecoderWatch
