// The installed system, as an administrator gets it: cmake --install into a prefix, the tools
// run from there, the man pages render, and the Debian package holds the same files.
#include "PdfTestDocument.h"
#include "TevPrintRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command)
{
    const CTempFile out;
    const int status = RunShell(command + " >" + out.Path());
    return std::to_string(status) + ":" + out.Content();
}

class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tev-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Every file and link under the folder, by its path in it.
    std::set<std::string> Files(const fs::path& root) const
    {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_directory() || entry.is_symlink())
                files.insert(entry.path().lexically_relative(root).string());
        return files;
    }

    fs::path m_Dir;
};

TEST_F(InstallTest, AnInstalledSystemRunsFromItsPrefixAnywhere)
{
    const fs::path prefix = m_Dir / "prefix";
    ASSERT_EQ(RunShell("cmake --install '" + std::string(TEV_BINARY_DIR) + "' --prefix '" + prefix.string() +
                       "' >/dev/null"),
              0);
    const std::set<std::string> files = Files(prefix);
    for (const char* expected : {"bin/tevq", "bin/tev-print", "lib/tev/TevV4Win-snmp.so", "lib/tev/TevV4Win-filter.so",
                                 "lib/tev/TevV4Win-extension", "bin/TevV4Win-extension", "lib/tev/TevV4Win-render",
                                 "share/man/man1/tevq.1.gz", "share/man/man1/tev-print.1.gz",
                                 "share/man/man1/TevV4Win-extension.1.gz", "share/doc/tevv4win/copyright",
                                 "share/doc/tevv4win/changelog.gz", "share/doc/tevv4win/README.md"})
        EXPECT_EQ(files.count(expected), 1u) << expected;
    // Libraries are loaded by path: readable, not executable.
    struct stat status{};
    ASSERT_EQ(stat((prefix / "lib/tev/TevV4Win-snmp.so").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // The dialog program is where the filter library looks for it, and the link in bin leads there
    // by a path that holds wherever the prefix moves.
    ASSERT_EQ(stat((prefix / "lib/tev/TevV4Win-extension").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(fs::read_symlink(prefix / "bin/TevV4Win-extension"), fs::path("../lib/tev/TevV4Win-extension"));
    EXPECT_EQ(RunShell("'" + (prefix / "bin/TevV4Win-extension").string() + "' 2>/dev/null"), 2);

    // Run from another folder, with nothing pointing at the libraries: the query library answers
    // the default printer's data, and the filter code runs a job.
    const std::string bin = "cd / && env -u LD_LIBRARY_PATH '" + prefix.string() + "/bin/";
    EXPECT_EQ(Output(bin + "tevq' Printer.Set.TevDefaultPrinter Tev.IsColor DllBuild"),
              Output("'" + std::string(TEV_BINARY_DIR) + "/bin/tevq' Printer.Set.TevDefaultPrinter Tev.IsColor DllBuild"));
    EXPECT_EQ(Output(bin + "tev-print' --version").rfind("0:tev-print 1.0.0 (build ", 0), 0u);
    const CTempFile job("%!PS-Adobe-3.0\n%%EOF\n");
    EXPECT_EQ(Output(bin + "tev-print' expand-ps --margins 1000,1000 '" + job.Path() + "' -"),
              "0:%!PS-Adobe-3.0\n%%EOF\n");

    // The installed filter starts the dialog program beside it for a job that asks the user;
    // without the program such a job fails, saying why, and writes nothing.
    fs::create_directory(m_Dir / "queues");
    const CTempFile queue("driver=TEV Large Format\nport=IP_10.77.0.5\nport.host=10.77.0.5\n"
                          "data.TevV4DriverSnmpEnabled=REG_DWORD:1\n");
    fs::copy_file(queue.Path(), m_Dir / "queues/Plotter.queue");
    const CTempFile answers("Copies=4\n");
    const fs::path out = m_Dir / "out.prn";
    const CTempFile errors;
    const std::string dialogJob = "cd / && env -u LD_LIBRARY_PATH -u TEV_DIALOG_TERMINAL TEV_QUEUE_DIR='" +
                                  (m_Dir / "queues").string() +
                                  "' TEV_PROTECT_KEY=000102030405060708090a0b0c0d0e0f TEV_DIALOG_ANSWERS='" + answers.Path() + "' '" +
                                  prefix.string() + "/bin/tev-print' post --queue Plotter --set 'UIFlags=0;1;0;1' '" +
                                  job.Path() + "' '" + out.string() + "' </dev/null 2>" + errors.Path();
    ASSERT_EQ(RunShell(dialogJob), 0) << errors.Content();
    const std::string printed = ReadFile(out.string());
    EXPECT_NE(printed.find("<NumberOfCopies>4</NumberOfCopies>"), std::string::npos) << printed.substr(0, 2000);
    fs::remove(out);

    // The installed tev-print draws a document with the drawing program beside the libraries.
    const fs::path document = m_Dir / "plan.pdf";
    ASSERT_EQ(PdfTest::WriteDocument({PdfTest::PagePlan{}}, document.string()), "");
    EXPECT_EQ(RunShell("cd / && env -u LD_LIBRARY_PATH TEV_QUEUE_DIR='" + (m_Dir / "queues").string() + "' '" +
                       prefix.string() + "/bin/tev-print' job --queue Plotter '" + document.string() + "' '" +
                       out.string() + "' 2>" + errors.Path()),
              0)
        << errors.Content();
    EXPECT_NE(ReadFile(out.string()).find("%%Pages: 1"), std::string::npos);
    fs::remove(out);
    fs::remove(prefix / "lib/tev/TevV4Win-extension");
    EXPECT_EQ(RunShell(dialogJob), 1);
    EXPECT_NE(errors.Content().find("lib/tev/TevV4Win-extension cannot be started"), std::string::npos)
        << errors.Content();
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(InstallTest, ManPagesRenderWithoutWarnings)
{
    for (const char* page : {"tevq.1", "tev-print.1", "TevV4Win-extension.1"})
    {
        const std::string path = std::string(TEV_BINARY_DIR) + "/man/" + page + ".gz";
        const CTempFile warnings;
        const std::string shown =
            Output("MANWIDTH=80 man --warnings -l '" + path + "' 2>" + warnings.Path());
        EXPECT_EQ(shown.rfind("0:", 0), 0u) << page;
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
            EXPECT_NE(shown.find(std::string("\n") + section + "\n"), std::string::npos) << page << ": " << section;
        EXPECT_EQ(warnings.Content(), "") << page;
    }
}

TEST_F(InstallTest, TheDebianPackageHoldsTheInstalledFilesAndTheirDependencies)
{
    const std::string binary = TEV_BINARY_DIR;
    ASSERT_EQ(RunShell("cpack -G DEB --config '" + binary + "/CPackConfig.cmake' -B '" + m_Dir.string() +
                       "' >/dev/null"),
              0);
    fs::path package;
    for (const auto& entry : fs::directory_iterator(m_Dir))
        if (entry.path().extension() == ".deb")
            package = entry.path();
    ASSERT_FALSE(package.empty());

    const std::string listing = Output("dpkg-deb -c '" + package.string() + "'");
    for (const char* expected : {"./usr/bin/tevq", "./usr/bin/tev-print", "/tev/TevV4Win-snmp.so",
                                 "/tev/TevV4Win-filter.so", "/tev/TevV4Win-extension", "./usr/bin/TevV4Win-extension ->",
                                 "/tev/TevV4Win-render",
                                 "./usr/share/man/man1/tevq.1.gz",
                                 "./usr/share/doc/tevv4win/copyright"})
        EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\n" << listing;
    const std::string depends = Output("dpkg-deb -f '" + package.string() + "' Depends");
    EXPECT_NE(depends.find("libssl3"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    // What the drawing program links.
    for (const char* library : {"libpoppler-glib", "libgxps", "libcairo2", "libseccomp2"})
        EXPECT_NE(depends.find(library), std::string::npos) << library << ": " << depends;
}

} // namespace
