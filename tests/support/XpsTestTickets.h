// Print tickets for tests: the Print Schema skeleton the filter reads, with a DEVMODE snapshot
// and, when asked, the driver settings ("JobData1") with a margin method and margin sizes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace XpsTest {

// method is the driver's MarginMethod value ("ShrinkImage", "ClipImage", "ExpandPage", or
// anything else for none); the margins are micrometres (elements 0 and 1 of MarginSize).
std::string MarginTicket(std::string_view method, int32_t topBottom, int32_t leftRight);
// A ticket with page size and snapshot but no driver settings.
std::string TicketWithoutSettings();

// The DEVMODE snapshot every ticket carries, and what the pre-filter puts in its place.
extern const std::string_view kDevmodeSnapshot;
extern const std::string_view kBlankedSnapshot;

} // namespace XpsTest
