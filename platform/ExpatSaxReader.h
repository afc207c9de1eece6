// The XML reader of SaxReader.h over expat, for CoCreateInstance.
#pragma once

#include "Unknown.h"

// A new reader asked for riid; the QueryInterface's result.
HRESULT CreateExpatSaxReader(REFIID riid, void** out);
