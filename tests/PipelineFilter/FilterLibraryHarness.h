// The shipped filter library, loaded the way the pipeline host loads it, and its filters run
// through initialise, start and shutdown over real streams.
#pragma once

#include "FilterLibrary.h"
#include "FilterStage.h"
#include "PrintPipeline.h"

#include <string>

inline const std::string kFilterLibraryPath = std::string(TEV_BINARY_DIR) + "/lib/TevV4Win-filter.so";

inline constexpr CLSID kPreFilterClass = MakeGuid("{5E2A7C41-93B0-4D6F-A1C8-2B7E90D4F613}");
inline constexpr CLSID kPostFilterClass = MakeGuid("{C81F4B20-6D3E-4A97-8E05-F13A2C6B9D74}");
inline constexpr CLSID kTestFilterClass = MakeGuid("{3A9D6E82-F0C4-47B1-9B2D-84E5A1C07F38}");

// A new filter object of the library; empty when the library refused.
inline CComRef<IPrintPipelineFilter> MakeFilter(const CFilterLibrary& library, const CLSID& classId)
{
    void* object = nullptr;
    if (FAILED(library.GetClassObject(classId, IID_IPrintPipelineFilter, &object)))
        return {};
    return CComRef<IPrintPipelineFilter>::Adopt(static_cast<IPrintPipelineFilter*>(object));
}
