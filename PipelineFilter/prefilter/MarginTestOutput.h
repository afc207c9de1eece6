// Where the test filter keeps a copy of each job it passes, for inspecting the margin
// rewriting: files "Test_NN.xps" ("%02d", more digits when needed) in the folder named by the
// setting TEV_MARGIN_TEST_DIR (default /var/lib/tev/margin-test; set but empty: no copies).
// The folder is never created here: without it no copy is kept. A copy is created only under a
// number that is free, never over an existing file or through a link, mode 0600, belonging to
// the user the calling thread acts as.
#pragma once

#include <string>

std::string MarginTestFolder();
std::string MarginTestFileName(int number);

// A descriptor of the new copy with the lowest free number (the caller owns it), or -1 when no
// copy can be made.
int CreateMarginTestFile();
