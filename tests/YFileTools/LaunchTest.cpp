/*
 * Starts real programs through Y::LaunchProgram and checks what reaches them, what a missing
 * program reports, and what the wait costs in processor time.
 */
#include "YFileTools/YFileToolsV2.h"
#include "TempFolder.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace
{
using Y = YFileToolsV2;

double ThreadCpuSeconds()
{
    // This clock counts only the time the calling thread spends running, so a thread asleep in a
    // wait adds nothing to it.
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void Count(void* context)
{
    ++*static_cast<int*>(context);
}
} // namespace

TEST(LaunchProgram, ArgumentsArriveWholeAndNothingGoesThroughAShell)
{
    testsupport::TempFolder dir;
    std::string const out = dir.Path() + "/argv.txt";
    std::string const helper = dir.Path() + "/helper.sh";
    // The helper writes each argument on a line of its own.
    std::ofstream(helper) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << "'\n";
    ASSERT_EQ(::chmod(helper.c_str(), 0755), 0);
    std::wstring const program = dir.Internal() + L"\\helper.sh";
    // The first word stands in for argv[0], so the script's "$@" starts at "two words". A shell
    // would have expanded *, run `id` and split at the semicolon.
    std::wstring const line = L"helper \"two words\" \"say \\\"hi\\\"\" \"a; rm -rf x\" \"$(echo pwned)\" * `id`";
    int calls = 0;
    ASSERT_TRUE(Y::LaunchProgram(program, line, &Count, &calls));
    EXPECT_GE(calls, 1);
    EXPECT_EQ(testsupport::ReadFileText(out), "two words\nsay \"hi\"\na; rm -rf x\n$(echo pwned)\n*\n`id`\n");
}

TEST(LaunchProgram, MissingProgramAndBlockingWait)
{
    testsupport::TempFolder dir;
    EXPECT_FALSE(Y::LaunchProgram(dir.Internal() + L"\\missing", L"missing", nullptr, nullptr));
    EXPECT_EQ(Y::GetLastError(), 2u);
    // Without a callback the wait blocks: the thread burns (almost) no processor time.
    double const before = ThreadCpuSeconds();
    // A wait that polled without pause would burn about 0.3 s here, well over the 0.1 s allowed.
    ASSERT_TRUE(Y::LaunchProgram(L"\\bin\\sleep", L"sleep 0.3", nullptr, nullptr));
    EXPECT_LT(ThreadCpuSeconds() - before, 0.1);
}
