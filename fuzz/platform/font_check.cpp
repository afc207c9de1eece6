// The check of font parts on arbitrary bytes, under two part names (one that spells a GUID, so
// that the bytes are also read unobfuscated): whatever the bytes, the check answers, never reads
// outside them, and names the fault of a damaged font.
#include "FontCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"Resources/f.ttf", "Resources/0B2A3C4D-5E6F-7081-92A3-B4C5D6E7F809.odttf"})
    {
        std::string fault;
        const FontCheck result = CheckFont(bytes, name, fault);
        if (result == FontCheck::Damaged && fault.empty())
            std::abort();
        if (result == FontCheck::Font && !LooksLikeFont(bytes, name))
            std::abort();
    }
    return 0;
}
