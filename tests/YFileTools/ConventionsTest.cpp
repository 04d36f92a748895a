/*
 * Pins down the rules that callers of YFileToolsV2 rely on: when a long path prefix is added and
 * removed, how the error channel behaves, what form the program's own path has, and how a file
 * name is cut from a path. The channel test runs in a thread of its own, because that state
 * belongs to the thread.
 */
#include "YFileTools/YFileToolsV2.h"

#include <gtest/gtest.h>

#include <thread>

TEST(FileToolsConventions, LongPathPrefix)
{
    // The prefix goes to drive paths longer than the bare "C:" and to server paths, whose two
    // backslashes become "\\?\UNC\". Relative paths, paths with a single leading backslash and
    // paths with a prefix stay as they are.
    struct Case
    {
        std::wstring in, prefixed;
    } const cases[] = {
        {L"", L""},
        {L"x", L"x"},
        {L"C:", L"C:"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"C:x", L"\\\\?\\C:x"},
        {L"\\dir\\x", L"\\dir\\x"},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\", L"\\\\?\\UNC\\"},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {L"\\\\?\\UNC\\server\\x", L"\\\\?\\UNC\\server\\x"},
        {L"dir/x", L"dir/x"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(YFileToolsV2::GetFSPrefixedName(c.in), c.prefixed) << std::string(c.in.begin(), c.in.end());
        // Inputs that bring their own prefix are left out, since stripping would not give them
        // back.
        if (c.in.rfind(L"\\\\?", 0) != 0)
        {
            EXPECT_EQ(YFileToolsV2::StripFSPrefixFromName(c.prefixed), c.in);
        }
    }
}

TEST(FileToolsConventions, StripOnlyAtTheStart)
{
    EXPECT_EQ(YFileToolsV2::StripFSPrefixFromName(L"abc\\\\?\\def"), L"abc\\\\?\\def");
    EXPECT_EQ(YFileToolsV2::StripFSPrefixFromName(L"x\\\\?\\UNC\\s"), L"x\\\\?\\UNC\\s");
}

TEST(FileToolsConventions, ErrorChannelIsPerThreadAndKeepsOneLevel)
{
    // A new thread starts with channel 0 and error 0, whatever earlier tests did in theirs.
    std::thread([] {
        EXPECT_EQ(YFileToolsV2::GetErrorLoggingChannel(), 0u);
        EXPECT_EQ(YFileToolsV2::GetLastError(), 0u);
        EXPECT_EQ(YFileToolsV2::PopErrorLoggingChannel(), 0u);
        EXPECT_EQ(YFileToolsV2::GetErrorLoggingChannel(), 0u);

        YFileToolsV2::PushErrorLoggingChannel(8);
        YFileToolsV2::PushErrorLoggingChannel(64);
        // Pop returns the channel that was in force and brings back the one before it.
        EXPECT_EQ(YFileToolsV2::PopErrorLoggingChannel(), 64u);
        EXPECT_EQ(YFileToolsV2::GetErrorLoggingChannel(), 8u);
        // Only one earlier channel is remembered, so this pop returns 8 and leaves 8 in force
        // instead of going back to 0.
        EXPECT_EQ(YFileToolsV2::PopErrorLoggingChannel(), 8u);
        EXPECT_EQ(YFileToolsV2::GetErrorLoggingChannel(), 8u);
    }).join();
}

TEST(FileToolsConventions, ProcessAndModuleNamesAreInternalForm)
{
    std::wstring app = YFileToolsV2::GetApplicationFileName();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app[0], L'\\');
    EXPECT_EQ(app.find(L'/'), std::wstring::npos);
    EXPECT_EQ(YFileToolsV2::ExtractFileName(app, L'\\'), L"test_YFileTools");
    // The path part ends with its delimiter, so the name can be appended directly.
    EXPECT_EQ(YFileToolsV2::GetApplicationPath() + L"test_YFileTools", app);
    // Linked statically into the test program, the library's module is the program.
    EXPECT_EQ(YFileToolsV2::GetModuleFileNameA(), app);
    EXPECT_EQ(YFileToolsV2::GetModulePath().back(), L'\\');
}

TEST(FileToolsConventions, ExtractFileName)
{
    EXPECT_EQ(YFileToolsV2::ExtractFileName(std::wstring(L"C:\\dir\\file.txt"), L'\\'), L"file.txt");
    EXPECT_EQ(YFileToolsV2::ExtractFileName(std::wstring(L"C:\\dir\\"), L'\\'), L"");
    EXPECT_EQ(YFileToolsV2::ExtractFileName(std::wstring(L"file.txt"), L'\\'), L"file.txt");
    // Only the given delimiter counts; with the other one the whole text is the name.
    EXPECT_EQ(YFileToolsV2::ExtractFileName(std::string("a/b"), '\\'), "a/b");
    EXPECT_EQ(YFileToolsV2::ExtractFileName(std::string("a/b"), '/'), "b");
}
