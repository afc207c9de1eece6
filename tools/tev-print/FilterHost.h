// The words of the query library's codes, for tev-print's messages.
#pragma once

#include <cstdint>
#include <string>

// What a code of the query library (or of the filter's binding to it) means, in words:
// the query library's own table ("Error.<code>") for its codes.
std::string QueryCodeWords(const std::string& libraryFolder, uint32_t code);
