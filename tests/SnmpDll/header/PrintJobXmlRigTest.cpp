// A job ticket for the rig's printer of the family, built through the query tool as a user
// builds one (the keys with passwords on standard input): the printer's tables and accounting
// rows fetched, names chosen, the ticket judged by xmllint against the ticket's schema, and its
// tokens compared with those an independent script (Python's hashlib) makes from the salts the
// printer serves.
#include "RigHelper.h"
#include "TicketCheck.h"

#include <gtest/gtest.h>

#include <map>

using namespace TevRig;

namespace {

std::string Element(const std::u16string& ticket, const std::string& path)
{
    return TicketXPath(ticket, "string(" + path + ")");
}

TEST(PrintJobXmlRigTest, TokensOfAUserAProjectAndADepartment)
{
    std::map<std::string, std::string> rig;
    TEV_REQUIRE_STANDARD_RIG(rig);
    const auto expected = ExpectedTokens(rig["TEV_RIG_TEV_PASSWORDS_SNMPREC"], rig["TEV_RIG_TEV_ACCOUNTS"]);
    ASSERT_TRUE(expected.count("department\tSurvey")) << rig["TEV_RIG_TEV_ACCOUNTS"];

    // User 3, project 2 and department 2 of the rig's accounts: non-ASCII names and passwords,
    // and a password with a dot.
    const CTempFile keys("SnmpCommunity." + rig["TEV_RIG_TEV_PASSWORDS_COMMUNITY"] + "\n" +
                         "Printer.Set." + rig["TEV_RIG_TEV_IPV4"] + "\n"
                         "Tev.Fetch.Basic\n"
                         "Tev.Fetch.Accounting.User.3.Project.2.Department.2\n"
                         "Tev.Department.Access\n"
                         "TevHeader.Set.UserName.J\xC3\xBCrgen\n"
                         "TevHeader.Set.UserValidPassword.Gr\xC3\xBC\xC3\x9F" "e!\n"
                         "TevHeader.Set.AcctInfo0Name.Tunnel\n"
                         "TevHeader.Set.AcctInfo0ValidPassword.tunnel.2024\n"
                         "TevHeader.Set.AcctInfo1Name.Survey\n"
                         "TevHeader.Set.AcctInfo1ValidPassword.s\xC3\xBCrvey\n"
                         "TevHeader.Set.MediaName.Papier glac\xC3\xA9\n"
                         "TevHeader.Set.QualityPresetName.Poster\n"
                         "TevHeader.Set.StampName.Confidential\n"
                         "TevHeader.Get\n");
    const auto run = TevRig::Run({"/bin/sh", "-c", std::string(TEV_BINARY_DIR) + "/bin/tevq - < " + keys.Path()}, 120);
    ASSERT_EQ(run.status, 0) << run.output;
    // The department field asks for a password under this community.
    EXPECT_NE(run.output.find("\npassword\n"), std::string::npos) << run.output;
    for (const char* password : {"Gr\xC3\xBC\xC3\x9F" "e!", "tunnel.2024", "s\xC3\xBCrvey"})
        EXPECT_EQ(run.output.find(password), std::string::npos) << password;

    const size_t start = run.output.rfind("<?xml");
    ASSERT_NE(start, std::string::npos) << run.output;
    std::string document = run.output.substr(start);
    ASSERT_TRUE(document.ends_with("</PrintJob>\r\n\n")) << document;
    document.pop_back(); // the tool's line break
    const std::u16string ticket = AtoW(document);
    EXPECT_EQ(TicketProblems(ticket), "");

    EXPECT_EQ(Element(ticket, "//*[local-name()='User']/@Name"), "J\xC3\xBCrgen");
    EXPECT_EQ(Element(ticket, "//*[local-name()='User']/*[local-name()='Token']"), expected.at("user\tJ\xC3\xBCrgen"));
    EXPECT_EQ(Element(ticket, "//*[local-name()='InformationElement'][1]/*[local-name()='Token']"),
              expected.at("project\tTunnel"));
    EXPECT_EQ(Element(ticket, "//*[local-name()='InformationElement'][2]/*[local-name()='Token']"),
              expected.at("department\tSurvey"));
    EXPECT_EQ(Element(ticket, "//*[local-name()='MediaId']"), "18364758544493064720");
    EXPECT_EQ(Element(ticket, "//*[local-name()='MediaType']"), "7");
    EXPECT_EQ(Element(ticket, "//*[local-name()='PrintQualityPresetId']"), "203");
    EXPECT_EQ(Element(ticket, "//*[local-name()='StampPresetId']"), "103");
    EXPECT_EQ(Element(ticket, "//*[local-name()='PsPresetId']"), "101");
}

} // namespace
