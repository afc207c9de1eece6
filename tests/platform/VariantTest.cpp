/*
 * Tests VARIANT handling: the type numbers and field offsets, and what VariantCopy and
 * VariantClear do with owned text, interface references and by-reference pointers. CCounted counts
 * its own destruction, so a test can see when the last reference goes.
 */
#include "ComObject.h"
#include "Variant.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

class CCounted final : public CComObject<IUnknown>
{
public:
    explicit CCounted(int& destroyed) : m_Destroyed(destroyed) {}
    ~CCounted() override { ++m_Destroyed; }

private:
    int& m_Destroyed;
};

TEST(VariantTest, TypeNumbersAndLayoutAreThePipelines)
{
    EXPECT_EQ(VT_I4, 3);
    EXPECT_EQ(VT_BSTR, 8);
    EXPECT_EQ(VT_UNKNOWN, 13);
    EXPECT_EQ(VT_UI4, 19);
    EXPECT_EQ(VT_BYREF, 0x4000);
    EXPECT_EQ(offsetof(VARIANT, vt), 0u);
    // vt at 0 and the value at 8 match the usual layout, where three reserved 16-bit words follow
    // the 16-bit vt.
    EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
}

TEST(VariantTest, CopyOwnsItsTextAndClearFreesIt)
{
    CVariant source;
    source->vt = VT_BSTR;
    source->bstrVal = SysAllocString(u"PrinterName");
    CVariant copy;
    ASSERT_EQ(VariantCopy(copy.Get(), source.Get()), S_OK);
    ASSERT_EQ(copy->vt, VT_BSTR);
    // The copy gets its own string, so clearing the source leaves the copy readable.
    EXPECT_NE(copy->bstrVal, source->bstrVal);
    EXPECT_EQ(std::u16string(copy->bstrVal), u"PrinterName");
    VariantClear(source.Get());
    EXPECT_EQ(source->vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(copy->bstrVal), u"PrinterName");
}

TEST(VariantTest, InterfaceValuesHoldAReference)
{
    int destroyed = 0;
    auto object = MakeComObject<CCounted>(destroyed);
    {
        CVariant value;
        value->vt = VT_UNKNOWN;
        // Detach of a new reference hands one count to the variant, and the copy takes another.
        // Dropping the test's reference leaves two, so nothing is destroyed until both variants
        // end.
        value->punkVal = CComRef<CCounted>(object).Detach();
        CVariant copy;
        ASSERT_EQ(VariantCopy(copy.Get(), value.Get()), S_OK);
        EXPECT_EQ(VariantInterface(*copy.Get()), object.Get());
        object = nullptr;
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(VariantTest, ByReferenceValuesAreBorrowed)
{
    int target = 7;
    CVariant value;
    value->vt = VT_BYREF;
    value->byref = &target;
    CVariant copy;
    ASSERT_EQ(VariantCopy(copy.Get(), value.Get()), S_OK);
    // Only the pointer is copied, and VariantInterface gives nullptr for a value that holds no
    // interface.
    EXPECT_EQ(copy->byref, &target);
    EXPECT_EQ(VariantInterface(*copy.Get()), nullptr);
}

} // namespace
