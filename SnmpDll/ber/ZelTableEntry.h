// A row of a MIB table: its table name, the OID of the table entry, the column OIDs to ask
// for, decoding from a binding list and a diagnostic dump. Row classes derive from it and
// replace the columns; the system group of an agent uses the same interface.
#pragma once

#include "SystemCodes.h"
#include "ber/ZelSnmpMessages.h"

#include <cstdint>
#include <string>

namespace ZelSnmp {

class CTableEntryBase
{
public:
    virtual ~CTableEntryBase() = default;

    virtual std::u16string TableName() const { return u"TableEntryBaseClass"; }
    virtual std::u16string BaseOid() const { return {}; }
    virtual void CopyFrom(const CTableEntryBase& other);
    // OIDs of a non-indexed object; table rows have none.
    virtual void AppendRequestOids(CSnmpVarbindList& request) const {}
    // One NULL binding per column: base OID + column suffix + index suffix (".3").
    virtual void AppendRowRequestOids(CSnmpVarbindList& request, std::u16string_view indexSuffix) const;
    // Reads every column of row index1 (.index2 when index2 >= 0); E_FAIL at the first
    // missing or mistyped column, the columns before it keeping their new values.
    virtual HRESULT DecodeRow(const CSnmpVarbindList& varbinds, int index1, int index2);
    virtual void Dump(std::u16string& text) const;

    uint32_t m_Index = 0;
    int32_t m_Id = 0;
    std::u16string m_Name;
};

} // namespace ZelSnmp
