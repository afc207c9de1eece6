// The print ticket readers on arbitrary text: the standard values, applying them to settings,
// the driver settings parameter, the margin data and the DEVMODE snapshot blanking (which
// either reports a change or leaves the ticket as it was).
#include "settings/PrintTicket.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsKeyMap.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string ticket(reinterpret_cast<const char*>(data), size);
    const PrintTicketTokens tokens;

    SchemaItems items;
    ReadTicketValues(tokens, ticket, items);
    if (items.m_IsCustomSize && items.m_CustomWidth == 0 && items.m_CustomHeight == 0 &&
        ticket.find("PageMediaSizePSWidth") == std::string::npos)
        std::abort();
    AllSettingsDocument settings;
    ApplyTicketValues(items, settings);

    AllSettingsDocument driver;
    ReadDriverSettings(tokens, ticket, SettingsDocumentNames(), driver);

    MarginData margins;
    ReadMarginData(ticket, margins);
    if (!margins.m_IsValid && (margins.m_MarginMethod != 0 || margins.m_MarginSize[0] || margins.m_MarginSize[1]))
        std::abort();
    if (margins.m_MarginMethod < 0 || margins.m_MarginMethod > 3)
        std::abort();

    std::string blanked = ticket;
    if (!BlankDevmodeSnapshot(tokens, blanked) && blanked != ticket)
        std::abort();
    return 0;
}
