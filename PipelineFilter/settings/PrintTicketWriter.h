// Writing job print tickets, the part of the print ticket bridge that a print dialog plays: a
// Print Schema document with the standard values the filters read (copies, collation,
// orientation, colour, page size) and the driver's settings document in its text form as the
// driver parameter "JobData1". On this platform tev-print writes them (its ticket command and
// its --set options), since no print dialog does.
#pragma once

#include "settings/PrintTicket.h"

#include <string>
#include <string_view>

class SettingsDocument;

// The namespace URI a written ticket binds to the prefix of the driver's own features and
// parameters ("ns0000"). The filters find them by the prefix alone.
inline constexpr char kDriverTicketNamespace[] = "http://schemas.tev-printers.example/printing/v4-driver";

// A whole ticket: the standard values of items, then the settings as "JobData1". A custom size
// (items.m_IsCustomSize) is written as the PostScript custom size parameters; otherwise the page
// size option carries the media extents.
std::string WritePrintTicket(const SchemaItems& items, SettingsDocument& settings);

// Replaces what WritePrintTicket writes in an existing ticket (the standard values and
// "JobData1"), keeping everything else it holds (other features, other driver parameters such as
// templates). False, with the ticket unchanged, when the text is not a print ticket.
bool RewritePrintTicket(std::string& ticket, const SchemaItems& items, SettingsDocument& settings);

// The standard values that say what the settings say: copies, collation ("Off" is uncollated),
// orientation, and the page size (PageSizeOriginalName, or a custom size, with the extents of
// CurrentPageSize).
SchemaItems TicketValuesOfSettings(SettingsDocument& settings);
// Takes into items the standard value that the settings key stands for, if it stands for one
// (Copies, Collation, Orientation, CurrentPageSize, PageSizeOriginalName).
void TakeTicketValueOfSetting(SettingsDocument& settings, std::string_view key, SchemaItems& items);

// Sets a settings key from a user's text (protected keys are stored protected). False, with a
// message that names the key, for a name that is not a settings key or a value the key does not
// take: lists of whole numbers with the key's count of elements, a positive number of copies,
// one of the margin methods and orientations, and no control characters or ill-formed UTF-8 in
// any value.
bool SetSettingFromText(SettingsDocument& settings, std::string_view key, std::string_view value,
                        std::string& error);
