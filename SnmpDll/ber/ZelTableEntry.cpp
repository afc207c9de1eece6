/*
 * Gives a table row its default columns: column OIDs are the row class's BaseOid with ".1", ".2"
 * or ".3" appended, requested with an index suffix and read back through the binding list's typed
 * lookups into the index, id and name fields.
 */
#include "ber/ZelTableEntry.h"

#include "base/TextFormat.h"

namespace ZelSnmp {

namespace {

std::u16string ColumnOid(const std::u16string& base, const char16_t* column)
{
    return base + column;
}

} // namespace

void CTableEntryBase::CopyFrom(const CTableEntryBase& other)
{
    m_Index = other.m_Index;
    m_Id = other.m_Id;
    m_Name = other.m_Name;
}

void CTableEntryBase::AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const
{
    const std::u16string base = BaseOid();
    // With base B and suffix ".3" the request gains B.1.3, B.2.3 and B.3.3, each with a NULL
    // value; an empty BaseOid leaves only the column and index parts.
    for (const char16_t* column : {u".1", u".2", u".3"})
        request.AddVarbind(ColumnOid(base, column) + std::u16string(indexSuffix));
}

HRESULT CTableEntryBase::DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2)
{
    const std::u16string base = BaseOid();
    if (FAILED(varbinds.GetUnsigned(ColumnOid(base, u".1"), index1, index2, m_Index)))
        return E_FAIL;
    if (FAILED(varbinds.GetInteger(ColumnOid(base, u".2"), index1, index2, m_Id)))
        return E_FAIL;
    if (FAILED(varbinds.GetText(ColumnOid(base, u".3"), index1, index2, m_Name)))
        return E_FAIL;
    return S_OK;
}

void CTableEntryBase::Dump(std::u16string& text) const
{
    text += FormatText("\n   Index:%u,  Id:%d,  Name:%s", m_Index, m_Id, Narrow(m_Name).c_str());
}

} // namespace ZelSnmp
