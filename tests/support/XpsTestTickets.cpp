/*
 * Builds print ticket text. Ticket fills a fixed Print Schema skeleton holding the Letter media
 * size and the DEVMODE snapshot. MarginTicket sets margin values in a settings document, writes
 * them out as text and passes that text to Ticket for the JobData1 parameter.
 */
#include "XpsTestTickets.h"

#include "settings/PrintTicket.h"
#include "settings/SettingsDocument.h"
#include "settings/SettingsText.h"
#include "settings/ZelXmlText.h"

namespace XpsTest {

const std::string_view kDevmodeSnapshot = "VABFAFYAIABEAFIASQBWAEUAUgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABBAAF3ABQBgMvAQABAA";
const std::string_view kBlankedSnapshot = "[PageDevmodeSnapshot removed from here]";

namespace {

std::string Ticket(std::string_view settingsText)
{
    // Media sizes are in micrometres: 215900 by 279400 is 8.5 by 11 inches at 25400 per inch.
    std::string ticket =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<psf:PrintTicket xmlns:psf=\"http://schemas.example.org/printing/framework\" "
        "xmlns:psk=\"http://schemas.example.org/printing/keywords\" "
        "xmlns:ns0000=\"http://schemas.example.org/printing/tev-driver\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "version=\"1\">\n"
        "  <psf:Feature name=\"psk:PageMediaSize\">\n"
        "    <psf:Option name=\"psk:NorthAmericaLetter\">\n"
        "      <psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">215900</psf:Value>"
        "</psf:ScoredProperty>\n"
        "      <psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">279400</psf:Value>"
        "</psf:ScoredProperty>\n"
        "    </psf:Option>\n"
        "  </psf:Feature>\n"
        "  <psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\">\n"
        "    <psf:Value xsi:type=\"xsd:string\">" +
        std::string(kDevmodeSnapshot) + "</psf:Value>\n  </psf:ParameterInit>\n";
    // Without settings text no JobData1 element is written at all, which TicketWithoutSettings
    // relies on. The text is entity-encoded because it sits inside an XML value.
    if (!settingsText.empty())
        ticket += "  <psf:ParameterInit name=\"ns0000:JobData1\">\n    <psf:Value xsi:type=\"xsd:string\">" +
                  ZelXmlText::EncodeEntities(settingsText) + "</psf:Value>\n  </psf:ParameterInit>\n";
    return ticket + "</psf:PrintTicket>\n";
}

} // namespace

std::string MarginTicket(std::string_view method, int32_t topBottom, int32_t leftRight)
{
    AllSettingsDocument settings;
    settings.SetByName("MarginMethod", method);
    // Element 0 is top and bottom, element 1 is left and right: MarginTicket("ClipImage", 5000,
    // 3000) stores 5000 and 3000.
    settings.SetListElement("MarginSize", 0, topBottom);
    settings.SetListElement("MarginSize", 1, leftRight);
    return Ticket(WriteSettingsText(settings));
}

std::string TicketWithoutSettings()
{
    return Ticket("");
}

} // namespace XpsTest
