// Temporary files of the program that draws, in its own private folder. cairo's PostScript
// surface keeps the pages drawn in a file from the C library's tmpfile(), which goes to /tmp
// whatever TMPDIR says; this object file replaces tmpfile() in the program it is linked into (the
// drawing program only) with an unnamed file in the folder given, the one folder that program
// may write in.
#pragma once

#include <string>

namespace PrivateTemporaryFiles {

// The folder of the temporary files from now on.
void UseFolder(const std::string& folder);

} // namespace PrivateTemporaryFiles
