// The job ticket: the XML document the printer reads ahead of a job's page description, built
// from the job header settings and the selected printer's data. Names the user chose become the
// printer's identifiers through its preset, media, folding and stamp tables; accounting names
// carry a token that proves their password (in access mode "password" only). The text is
// UTF-16 with CR LF line ends; its declaration announces the UTF-8 in which it is sent.
//
// Every value from the settings or the printer is escaped, so no value can change the
// document's structure, and the document is never cut however long its values are.
#pragma once

#include "header/JobHeaderSettings.h"
#include "printerdata/TevPrinterData.h"

#include <string>
#include <string_view>

// The namespace of the job ticket: TEV_JOB_TICKET_NAMESPACE, or kDefaultJobTicketNamespace when
// it is unset or empty.
inline constexpr const char16_t* kDefaultJobTicketNamespace = u"http://schemas.tev.example/JobTicket/";
std::u16string JobTicketNamespace();

// Appends value with "&", "<", ">", '"' and "'" as entity references, U+0020..U+007E as
// themselves, a surrogate pair as "&#x%06X;" of its code point and every other unit as
// "&#x%04X;" of itself, except the characters XML cannot hold even as a reference (C0 controls
// other than tab, line feed and carriage return, U+FFFE, U+FFFF, an unpaired surrogate), which
// become "&#xFFFD;".
void AppendXmlEscaped(std::u16string& out, std::u16string_view value);

// Builds the ticket. Fills settings.m_JobCreationDateTime with the local time when it is empty,
// and keeps it for later tickets. Throws std::invalid_argument when a project name is set while
// the printer describes no project field, or a department name while it describes no
// department field; the settings are then unchanged but for the creation date.
std::u16string BuildPrintJobXml(JobHeaderSettings& settings, const TevSnmpAgentDataTypes::CTevPrinterDataStore& printer,
                                std::u16string_view namespaceUri);
