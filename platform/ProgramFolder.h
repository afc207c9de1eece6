// Where this project's programs find the libraries and the dialog program they load: the private
// library folder, at a fixed path relative to the folder of the running program (bin/), the same
// in the build folder and in an installation.
#pragma once

#include <string>

// The private library folder with every link resolved, or "" when it cannot be found.
std::string PrivateLibraryFolder();
