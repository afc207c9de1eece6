// Where the code of this process comes from: the full path of the loaded file (a shared
// library or the program) that holds a given address, with every link resolved.
#pragma once

#include <string>

// "" when the address is in no loaded file.
std::string ModuleFilePath(const void* addressInModule);
