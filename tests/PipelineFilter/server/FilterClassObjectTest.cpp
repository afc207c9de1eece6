// The library's class objects and their reference counting, on the code the library is made of.
#include "PrintPipeline.h"
#include "frame/DllLockManager.h"
#include "frame/FilterModule.h"
#include "server/FilterClassObject.h"
#include "server/FilterClasses.h"

#include <gtest/gtest.h>

namespace {

constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");

TEST(FilterClassObjectTest, ServesTheThreeClassesAsFiltersThemselves)
{
    for (const CLSID& classId : {CLSID_PreFilter, CLSID_PostFilter, CLSID_TestFilter})
    {
        ASSERT_EQ(CanUnloadFilterLibrary(), S_OK);
        void* object = nullptr;
        ASSERT_EQ(GetFilterClassObject(classId, IID_IPrintPipelineFilter, &object), S_OK);
        auto* filter = static_cast<IPrintPipelineFilter*>(object);
        EXPECT_EQ(DllLockManager::LockCount(), 1);
        EXPECT_EQ(CanUnloadFilterLibrary(), S_FALSE);

        // Both interfaces are the same object; each query adds a reference.
        void* unknown = nullptr;
        ASSERT_EQ(filter->QueryInterface(IID_IUnknown, &unknown), S_OK);
        EXPECT_EQ(unknown, object);
        EXPECT_EQ(filter->AddRef(), 3u);
        EXPECT_EQ(filter->Release(), 2u);
        EXPECT_EQ(filter->Release(), 1u);

        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(filter->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(filter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

        EXPECT_EQ(filter->Release(), 0u);
        EXPECT_EQ(CanUnloadFilterLibrary(), S_OK);
    }
}

TEST(FilterClassObjectTest, RefusesOtherClassesAndInterfaces)
{
    EXPECT_EQ(GetFilterClassObject(CLSID_PostFilter, IID_IPrintPipelineFilter, nullptr), E_POINTER);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetFilterClassObject(IID_IPrintPipelineFilter, IID_IPrintPipelineFilter, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // No class factory: the object made for the question is gone again.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetFilterClassObject(CLSID_TestFilter, IID_IClassFactory, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CanUnloadFilterLibrary(), S_OK);
}

// The layout a caller in C relies on: the table first, IUnknown's three operations, then
// InitializeFilter, ShutdownOperation, StartOperation.
TEST(FilterClassObjectTest, OperationTableOrder)
{
    using Release = ULONG (*)(void*);
    using Shutdown = HRESULT (*)(void*);
    void* object = nullptr;
    ASSERT_EQ(GetFilterClassObject(CLSID_TestFilter, IID_IPrintPipelineFilter, &object), S_OK);
    void** table = *static_cast<void***>(object);
    FilterModule().WakeThread().Arm();
    EXPECT_EQ(reinterpret_cast<Shutdown>(table[4])(object), S_OK);
    EXPECT_TRUE(FilterModule().WakeThread().StopRequested());
    EXPECT_EQ(reinterpret_cast<Release>(table[2])(object), 0u);
    EXPECT_EQ(CanUnloadFilterLibrary(), S_OK);
}

} // namespace
