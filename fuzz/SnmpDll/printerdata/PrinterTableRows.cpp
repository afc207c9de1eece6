// Any answer of a printer, as rows of its tables: every row class decodes and dumps the
// objects of rows 1 to 3 (also under a first index component), the printer data and the user
// accounting information decode and dump, and the answer taken as a whole table walk is
// assembled into rows of every table, without reading past anything or hanging.
#include "ber/ZelSnmpMessages.h"
#include "printerdata/TevTableFetch.h"

#include <cstdint>

using namespace TevSnmpAgentDataTypes;
using namespace ZelSnmp;

namespace {

// Answers the first request of a walk with the fuzzed bindings and the next one with none.
class CReplayPrinter : public ISnmpRequester
{
public:
    explicit CReplayPrinter(const CSnmpMessage& answer) : m_Answer(answer) {}

    uint32_t QuerySnmp(ZelNetwork::CSocketContext*, RequestKind, CSnmpMessage&, CSnmpMessage& response, int,
                       uint32_t) override
    {
        response.Varbinds().Clear();
        if (m_Sent++ == 0)
            response.Varbinds().CopyFrom(m_Answer.Varbinds());
        return QueryResult::Success;
    }
    uint32_t GetValue(ZelNetwork::CSocketContext*, const CBerDataObjIdString&, CSnmpVarbind&, bool) override
    {
        return QueryResult::ErrorStatus;
    }
    bool IsDestinationSet(ZelNetwork::CSocketContext*) const override { return true; }
    uint32_t TimeoutMs() const override { return 1; }
    int Attempts() const override { return 1; }
    int CurrentVersion() const override { return 1; }
    void SetCurrentVersion(int) override {}

private:
    const CSnmpMessage& m_Answer;
    int m_Sent = 0;
};

template <class TEntry>
void Rows(const CSnmpMessage& answer)
{
    const CSnmpVarbindList& list = answer.Varbinds();
    std::u16string text;
    for (int row = 1; row <= 3; ++row)
    {
        TEntry entry;
        if (SUCCEEDED(entry.DecodeRow(list, row, -1)))
            entry.Dump(text);
        TEntry child;
        if (SUCCEEDED(child.DecodeRow(list, 1, row)))
            child.Dump(text);
    }
    CReplayPrinter printer(answer);
    std::vector<TEntry> rows;
    FetchTableV2(printer, nullptr, rows);
    DumpRowList(rows, text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSnmpMessage answer;
    if (FAILED(DecodeMessage(data, size, answer)))
        return 0;
    Rows<CTevStampEntry>(answer);
    Rows<CTevMediaEntry>(answer);
    Rows<CTevPrintQualityPresetEntry>(answer);
    Rows<CTevFolderPresetEntry>(answer);
    Rows<CTevPsPresetEntry>(answer);
    Rows<CTevConfigurationEntry>(answer);
    Rows<CTevPageSizeEntry>(answer);
    Rows<CTevExitTrayLocationEntry>(answer);
    Rows<CTevCounterEntry>(answer);
    Rows<CTevCommonAccountingFlagEntry>(answer);
    Rows<CTevAccountingChildInfoEntry>(answer);
    Rows<CTevAccountingChildEntry>(answer);
    Rows<CTevAccountingUserEntry>(answer);
    Rows<CTevColorantEntry>(answer);
    Rows<CTevPrtInputEntry>(answer);
    Rows<CTevUserNameListEntry>(answer);
    Rows<CTevProjectNameListEntry>(answer);
    Rows<CTevDepartmentNameListEntry>(answer);

    CTevPrinterDataStore store;
    std::u16string text;
    store.DecodeRow(answer.Varbinds());
    store.m_UserAccountingInfo.DecodeRow(answer.Varbinds());
    store.DumpStore(text);
    return 0;
}
