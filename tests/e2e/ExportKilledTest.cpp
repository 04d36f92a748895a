// A conversion that its host's process ends by a signal leaves nothing: the JPEG is written into an unnamed file in
// the destination's folder and named only once whole.
#include "ExportSupport.h"

#include "SampleTileGrid.h"
#include "Samples.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace exporttest;

namespace
{
// The 200 MP grid: 24 x 32 of the phone sample's tiles (16384 x 12288), written once.
std::string const& LargeGrid()
{
    static testsupport::TempFolder folder;
    static std::string const path = [] {
        std::string const grid = folder.Path("grid-200mp.heic");
        return testsupport::WriteSampleGrid(testsupport::Sample("iphone_grid_rot.heic"), grid, 24, 32) ? grid
                                                                                                       : std::string();
    }();
    return path;
}

// The one file the conversion has open in the folder, its size -1 when there is none.
OpenFile Written(int pid, std::string const& folder)
{
    std::vector<OpenFile> const open = OpenIn(pid, folder);
    return open.size() == 1 ? open[0] : OpenFile{std::string(), -1};
}
} // namespace

// SIGKILL and SIGTERM at moments of the 200 MP grid's conversion through rundll chosen by watching it (the process
// stopped there, then signalled): while the tiles decode, once the JPEG's first bytes are written, and with most of
// it written. Nothing is left, and an existing destination keeps its bytes. Where the file system has no unnamed
// files the JPEG is written under NAME.jpgtmp, which a kill leaves (so that road was taken), and a whole conversion
// still moves it onto the destination.
TEST(ExportKilled, AKilledConversionLeavesNoFile)
{
    if (Sanitized())
        GTEST_SKIP() << "a sanitized host takes many minutes over the 200 MP grid's conversions";
    ASSERT_FALSE(LargeGrid().empty());
    struct Moment
    {
        char const* what;
        std::function<bool(long long size, long long whole)> reached;
    } const moments[] = {
        {"while the tiles decode", [](long long size, long long) { return size == 0; }},
        {"once the JPEG's first bytes are written", [](long long size, long long) { return size > 0; }},
        {"with most of the JPEG written", [](long long size, long long whole) { return size >= whole * 3 / 4; }},
    };
    std::string const before = "the file that was here";
    constexpr int kAttempts = 5;
    for (bool unnamedFiles : {true, false})
    {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        testsupport::TempFolder folder, programData;
        std::string const jpeg = folder.Path("photo.jpg");
        ChildLimits limits;
        limits.alarmSeconds = 300;
        limits.unnamedFiles = unnamedFiles;
        // A whole conversion, for the JPEG's size.
        ASSERT_EQ(0, WaitExit(Spawn(RundllCommand({LargeGrid(), jpeg}), programData.Path(), limits)));
        EXPECT_EQ(std::vector<std::string>{"photo.jpg"}, List(folder.Path()));
        long long const whole = static_cast<long long>(ReadFileBytes(jpeg).size());
        ASSERT_GT(whole, 0);
        for (Moment const& moment : moments)
            for (int signal : {SIGKILL, SIGTERM})
                for (bool existing : {false, true})
                {
                    SCOPED_TRACE(std::string(moment.what) + ", " + (signal == SIGKILL ? "SIGKILL" : "SIGTERM") +
                                 (existing ? ", over an existing file" : ", a new file"));
                    // The JPEG is written in a burst that a busy machine may let pass between two looks: the
                    // conversion is then run again, from the same folder, at most kAttempts times.
                    std::vector<std::string> writing;
                    int pid = -1;
                    bool stopped = false;
                    for (int attempt = 0; attempt < kAttempts && !stopped; ++attempt)
                    {
                        if (existing)
                            WriteFileText(jpeg, before);
                        else
                            std::remove(jpeg.c_str());
                        // What the folder holds while the JPEG is written, and after the kill.
                        writing = List(folder.Path());
                        if (!unnamedFiles)
                            writing.push_back("photo.jpgtmp");
                        pid = Spawn(RundllCommand({LargeGrid(), jpeg, "92", "true"}), programData.Path(), limits);
                        stopped = StopWhen(pid, [&] {
                            OpenFile const file = Written(pid, folder.Path());
                            return file.size >= 0 && moment.reached(file.size, whole) && List(folder.Path()) == writing;
                        });
                    }
                    ASSERT_TRUE(stopped) << "each conversion ended before it was seen there, its folder as listed";
                    ASSERT_EQ(0, ::kill(pid, signal));
                    ASSERT_EQ(0, ::kill(pid, SIGCONT));
                    EXPECT_EQ(-1, WaitExit(pid));
                    EXPECT_EQ(writing, List(folder.Path()));
                    if (existing)
                    {
                        EXPECT_EQ(before, ReadFileText(jpeg));
                    }
                    std::remove(folder.Path("photo.jpgtmp").c_str());
                }
    }
}
