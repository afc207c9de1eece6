// The classes the filter library serves, by the identifiers the pipeline configuration names.
#pragma once

#include "Guid.h"

inline constexpr CLSID CLSID_PreFilter = MakeGuid("{5E2A7C41-93B0-4D6F-A1C8-2B7E90D4F613}");
inline constexpr CLSID CLSID_PostFilter = MakeGuid("{C81F4B20-6D3E-4A97-8E05-F13A2C6B9D74}");
inline constexpr CLSID CLSID_TestFilter = MakeGuid("{3A9D6E82-F0C4-47B1-9B2D-84E5A1C07F38}");
