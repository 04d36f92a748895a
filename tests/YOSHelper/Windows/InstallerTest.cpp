/*
 * Drives the MSI helpers against shell scripts instead of a real installer and checks exit codes,
 * command lines, retries and log handling. FakeInstaller puts an msiexec script first on PATH and
 * points TMPDIR at its own folder; the helper starts the script, which records its arguments for
 * Arguments() to read back. Other tests feed hand-made UTF-16 logs to ExtractMSILogInfos() or
 * create private log files directly. The environment must be set before the helper is called,
 * because the script and the log names are found through it.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "LogCapture.h"
#include "TestTools.h"
#include "TempFolder.h"
#include "win32/File.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using H = YOSHelper_MSWindows;
using oshelpertest::ReadLines;
using oshelpertest::WriteScript;
using testsupport::EnvGuard;

// UTF-16LE text with LF line ends.
void WriteUtf16(std::string const& path, std::u32string const& text)
{
    // No byte order mark is written, so the reader has to cope with bare UTF-16LE.
    std::string bytes;
    // Appends one 16-bit unit, low byte first.
    auto unit = [&](char32_t u) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>((u >> 8) & 0xFF);
    };
    for (char32_t c : text)
    {
        // Characters beyond 16 bits need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        if (c >= 0x10000)
        {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            unit(c);
    }
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fake installer program on PATH that records its arguments and exits with $VQ_MSI_EXIT.
class FakeInstaller
{
public:
    // The script prints each argument on a line of its own, so an argument with spaces stays
    // recognisable. It overwrites args.txt, which means Arguments() tells about the latest run
    // only. The system folders stay on PATH behind the fake one.
    FakeInstaller()
    {
        WriteScript(m_Bin.Path("msiexec"),
                    "printf '%s\\n' \"$@\" > \"" + m_Bin.Path("args.txt") + "\"\nexit ${VQ_MSI_EXIT:-0}\n");
        m_Env.Set("PATH", m_Bin.Path() + ":/usr/bin:/bin");
        m_Env.Set("TMPDIR", m_Temp.Path());
    }
    std::vector<std::string> Arguments() const { return ReadLines(m_Bin.Path("args.txt")); }
    // The script is what creates args.txt, so the file's existence proves that a process was
    // started.
    bool Ran() const { return testsupport::PathExists(m_Bin.Path("args.txt")); }
    testsupport::TempFolder const& Temp() const { return m_Temp; }
    EnvGuard& Env() { return m_Env; }

private:
    testsupport::TempFolder m_Bin;
    testsupport::TempFolder m_Temp;
    // Declared last and so destroyed first, before the folders its variables point to.
    EnvGuard m_Env;
};

// Cuts each wide character down to one char, which is right for ASCII text only.
std::string Narrow(std::wstring const& text)
{
    return std::string(text.begin(), text.end());
}

TEST(Installer, LogInfosCopyErrorLinesWithTheirContext)
{
    testsupport::TempFolder folder;
    WriteUtf16(folder.Path("install.log"), U"l1\nl2\nl3 \U0001F600\nl4\nl5\nl6 eRRoR\nl7\nl8 ERROR here\r\n"
                                           U"l9 Error\nl10\nl11 error\n");
    testsupport::LogCapture log;
    H::ExtractMSILogInfos(folder.Internal("install.log"));
    // Three lines of context come before an error, so l6 brings l3 to l5 while l1 and l2 are left
    // out. Contexts overlap, as l8 reaches back to l5, yet no line is copied twice. Lines are
    // split at the line feed alone, so the carriage return of l8 stays and shows up as a doubled
    // one.
    std::vector<std::wstring> const expected = {
        L"l3 \U0001F600\r\n",   L"l4\r\n",       L"l5\r\n",  L"l6 eRRoR\r\n",  L"l7\r\n",
        L"l8 ERROR here\r\r\n", L"l9 Error\r\n", L"l10\r\n", L"l11 error\r\n",
    };
    EXPECT_EQ(expected, log.Lines(LOG_CH_INFO));
    auto const notes = log.Bare(LOG_CH_NOTE);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(L"Extract MSI log...", notes[0]);
    EXPECT_EQ(L"Extract MSI log - OK", notes[1]);
}

TEST(Installer, LogInfosOfEmptyAndMissingLogs)
{
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("empty.log")).flush();
    testsupport::LogCapture log;
    H::ExtractMSILogInfos(folder.Internal("empty.log"));
    EXPECT_EQ(2u, log.Lines().size());
    log.Clear();
    H::ExtractMSILogInfos(folder.Internal("missing.log"));
    auto const lines = log.Lines(LOG_CH_ERROR);
    // Only the first two lines are compared; the details that follow are left open.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(L"Silent exception\r\n", lines[0]);
    EXPECT_EQ(L"Extract MSI log - FAILED - error reading log\r\n", lines[1]);
}

TEST(Installer, InstallWithoutInstallerProgram)
{
    testsupport::TempFolder folder;
    testsupport::TempFolder temp;
    std::ofstream(folder.Path("pkg.msi")) << "x";
    EnvGuard env;
    // With this folder as the whole PATH, no msiexec can be found.
    env.Set("PATH", folder.Path());
    env.Set("TMPDIR", temp.Path());
    testsupport::LogCapture log;
    EXPECT_EQ(H::E_MSI_Other, H::InstallMSIPackage(folder.Internal("pkg.msi"), true, false));
    auto const errors = log.Bare(LOG_CH_ERROR);
    ASSERT_FALSE(errors.empty());
    // A program that never started is reported as exit code -1, which is 0xffffffff as an unsigned
    // 32-bit number. The package appears by its file name without folder or extension.
    EXPECT_EQ(L"Install package - FAILED - pkg - error - (-1) 0xffffffff", errors[0]);
    // Neither name the helper may have picked for its log is left in the temporary folder after
    // the failed start.
    EXPECT_EQ(std::vector<std::string>{}, [&] {
        std::vector<std::string> left;
        for (char const* name : {"installLog", "installLog1.log"})
            if (testsupport::PathExists(temp.Path(name)))
                left.push_back(name);
        return left;
    }());
    // The package is looked for first: its absence is reported although no installer could be
    // started either.
    EXPECT_EQ(H::E_MSI_FileNotFound, H::InstallMSIPackage(folder.Internal("none.msi"), true, false));
}

TEST(Installer, CommandLinesReachTheInstallerAsArguments)
{
    FakeInstaller fake;
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("my pkg.msi")) << "x";
    std::wstring const package = folder.Internal("my pkg.msi");
    std::string const log = Narrow(fake.Temp().Internal("installLog"));
    EXPECT_EQ(H::E_MSI_Success, H::InstallMSIPackage(package, true, false));
    // The package name contains a space and must still arrive as a single argument.
    EXPECT_EQ((std::vector<std::string>{"/i", Narrow(package), "/norestart", "/quiet", "/qn", "/L*V", log}),
              fake.Arguments());
    // The helper removes its log once the run is over.
    EXPECT_FALSE(testsupport::PathExists(fake.Temp().Path("installLog")));

    // A leftover log name is not reused.
    std::ofstream(fake.Temp().Path("installLog")) << "old";
    fake.Env().Set("VQ_MSI_EXIT", "0");
    EXPECT_EQ(H::E_MSI_Success, H::InstallMSIPackage(package, false, true));
    // With both flags flipped, /i becomes /fvomus and the quiet switches become /passive. The log
    // takes the next name, installLog1.log, because installLog is occupied.
    EXPECT_EQ((std::vector<std::string>{"/fvomus", Narrow(package), "/passive", "/norestart", "/L*V",
                                        Narrow(fake.Temp().Internal("installLog1.log"))}),
              fake.Arguments());

    EXPECT_EQ(H::E_MSI_Success, H::UninstallMSIPackage(L"My Product", L"Mine", true));
    // Only the first argument, the product, goes on the command line; the second is a display name
    // used for messages.
    EXPECT_EQ((std::vector<std::string>{"/uninstall", "My Product", "/quiet", "/norestart", "/qn", "/L*V",
                                        Narrow(fake.Temp().Internal("uninstallLog"))}),
              fake.Arguments());

    EXPECT_EQ(H::E_MSI_Success, H::ExtractMSIPackage(package, folder.Internal("out dir"), true));
    // Extraction passes no log switch, and the target folder stays one argument despite its space.
    EXPECT_EQ((std::vector<std::string>{"/quiet", "/a", Narrow(package), "/qn",
                                        "TARGETDIR=" + Narrow(folder.Internal("out dir"))}),
              fake.Arguments());
}

TEST(Installer, QuotationMarksAreRefusedBeforeAnyCommandLine)
{
    FakeInstaller fake;
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("a\" /x \"b.msi")) << "x";
    testsupport::LogCapture log;
    // The file tools cannot even name such a package.
    EXPECT_EQ(H::E_MSI_FileNotFound, H::InstallMSIPackage(folder.Internal("a\" /x \"b.msi"), true, false));
    // Inside a quoted command line the quotation mark would end the argument early and turn /x
    // into a switch of its own. The text is therefore refused before a process starts, with a
    // different result from each of the three helpers.
    EXPECT_EQ(H::E_MSI_Other, H::UninstallMSIPackage(L"p\" /x \"q", L"Q", true));
    EXPECT_EQ(H::E_MSI_NotStarted, H::ExtractMSIPackage(folder.Internal("a\" /x \"b.msi"), folder.Internal("o"), true));
    EXPECT_FALSE(fake.Ran());
    EXPECT_EQ(3u, log.Bare(LOG_CH_ERROR).size());
}

TEST(Installer, FailedRunsAndRebootCodes)
{
    FakeInstaller fake;
    testsupport::TempFolder folder;
    std::ofstream(folder.Path("pkg.msi")) << "x";
    fake.Env().Set("VQ_MSI_EXIT", "1"); // not an installer code: E_MSI_Other
    testsupport::LogCapture log;
    EXPECT_EQ(H::E_MSI_Other, H::UninstallMSIPackage(L"{PRODUCT}", L"Product", false));
    auto const errors = log.Bare(LOG_CH_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(L"Uninstall package - FAILED - Product - error - (1) ERROR_INVALID_FUNCTION", errors[0]);
    // The log is removed after a failed run as well.
    EXPECT_FALSE(testsupport::PathExists(fake.Temp().Path("uninstallLog")));
}

TEST(Installer, UnpackRetriesUntilTheInstallerSucceeds)
{
    testsupport::TempFolder folder;
    // Exit statuses stop at 255 here: 194 stands for a restart code; the second run succeeds.
    WriteScript(folder.Path("setup.exe"), "if [ -f \"" + folder.Path("ran") + "\" ]; then exit 0; fi\ntouch \"" +
                                              folder.Path("ran") + "\"\nexit 194\n");
    testsupport::LogCapture log;
    // The script leaves a marker on its first run and exits with 194, then finds the marker and
    // exits with 0. Success on the second try therefore proves that the helper ran it again.
    EXPECT_TRUE(H::UnpackMSIInstaller(folder.Internal("setup.exe"), folder.Internal("out"), true));
    EXPECT_TRUE(testsupport::PathExists(folder.Path("out")));
    auto const lines = log.Bare(LOG_CH_INFO);
    ASSERT_EQ(2u, lines.size());
    // Only the low eight bits of an exit status survive here: the restart code 3010 is 0xBC2, and
    // its low byte 0xC2 is 194. The retry count starts at 0 for the first run.
    EXPECT_EQ(L"Unpack installer - FAILED - " + folder.Internal("setup.exe") +
                  L" - error - (194) 0x000000c2 - retries - 0",
              lines[0]);
    EXPECT_EQ(L"Unpack installer - OK - " + folder.Internal("setup.exe") + L" - retries - 1", lines[1]);
    EXPECT_FALSE(H::UnpackMSIInstaller(folder.Internal("none.exe"), folder.Internal("out"), true));
}

TEST(Installer, PrivateLogFilesAreCreatedExclusively)
{
    testsupport::TempFolder folder;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), platform::CreatePrivateFile(folder.Internal("log")));
    struct stat st;
    ASSERT_EQ(0, ::stat(folder.Path("log").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), platform::CreatePrivateFile(folder.Internal("log")));
    // A link to a target that does not exist yet: following it would create the target, so
    // creation has to fail on the link itself.
    ASSERT_EQ(0, ::symlink(folder.Path("target").c_str(), folder.Path("link").c_str()));
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), platform::CreatePrivateFile(folder.Internal("link")));
    EXPECT_FALSE(testsupport::PathExists(folder.Path("target")));
}
} // namespace
