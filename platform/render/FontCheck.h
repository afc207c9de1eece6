// The check of a font part before it is drawn with: that it is a TrueType or OpenType font whose
// tables hold what they claim, read as the renderers read them. cairo reads a font's tables
// itself to embed the glyphs a page uses in its PostScript, trusting their counts and offsets; a
// font whose tables point past their ends would have it read what lies beyond. XPS packages may
// hold fonts obfuscated with the GUID their part name carries (the first 32 bytes turned with
// it), which the renderer undoes when the font does not load as it is; so does the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class FontCheck
{
    // A font whose tables hold what they claim.
    Font,
    // Not a font: no font's signature, as it is or with the obfuscation its name gives undone.
    NotAFont,
    // The signature of a font, but tables that do not hold what they claim.
    Damaged,
};

// Whether the bytes start like a font, as they are or unobfuscated for the part name.
bool LooksLikeFont(std::string_view bytes, std::string_view partName);

// Checks the whole font part; for a damaged font, why in `fault`.
FontCheck CheckFont(std::string bytes, std::string_view partName, std::string& fault);
