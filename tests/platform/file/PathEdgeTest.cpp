/*
 * Pins path conversion in both directions and the mapping of errno values to Win32 error codes.
 * Paths going out to POSIX get forward slashes and UTF-8, or are refused with an error that tells
 * drive, network and malformed forms apart. Paths coming in get backslashes and wide characters,
 * with undecodable bytes replaced instead of refused.
 */
#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <gtest/gtest.h>

#include <cerrno>

using platform::InternalToPosixPath;

TEST(PathEdge, InternalFormsBecomePosixOrAreRefused)
{
    struct Case
    {
        std::wstring in;
        DWORD error;
        std::string out;
    };
    // The row with an embedded null passes its length, 8, because building the string from the
    // bare literal would stop at the null and test a valid path instead.
    Case const cases[] = {
        {L"\\tmp\\a\\b.heic", ERROR_SUCCESS, "/tmp/a/b.heic"},
        {L"\\\\?\\\\tmp\\x", ERROR_SUCCESS, "/tmp/x"},
        {L"rel\\name.jpg", ERROR_SUCCESS, "rel/name.jpg"},
        {L"/already/posix", ERROR_SUCCESS, "/already/posix"},
        {L"\\tmp\\\u00e9t\u00e9 \u65e5\u672c.heic", ERROR_SUCCESS,
         "/tmp/\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.heic"},
        {L"\\tmp\\\U0001F600", ERROR_SUCCESS, "/tmp/\xf0\x9f\x98\x80"},
        {L"C:\\Users\\x.heic", ERROR_PATH_NOT_FOUND, ""},
        {L"c:rel", ERROR_PATH_NOT_FOUND, ""},
        {L"\\\\?\\C:\\x", ERROR_PATH_NOT_FOUND, ""},
        {L"\\\\server\\share\\x", ERROR_BAD_NETPATH, ""},
        {L"//server/share", ERROR_BAD_NETPATH, ""},
        {L"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH, ""},
        // The long-path prefix takes only a full path.
        {L"\\\\?\\rel\\x", ERROR_INVALID_NAME, ""},
        {L"\\\\?\\..\\x", ERROR_INVALID_NAME, ""},
        {L"", ERROR_PATH_NOT_FOUND, ""},
        {std::wstring(L"\\tmp\\a\0b", 8), ERROR_INVALID_NAME, ""},
        {std::wstring(1, static_cast<wchar_t>(0xD800)), ERROR_INVALID_NAME, ""},
    };
    for (Case const& c : cases)
    {
        // The preset text shows that a refused path leaves the caller's output untouched.
        std::string out = "unchanged";
        EXPECT_EQ(InternalToPosixPath(c.in, out), c.error) << c.out;
        if (c.error == ERROR_SUCCESS)
            EXPECT_EQ(out, c.out);
        else
            EXPECT_EQ(out, "unchanged");
    }
}

TEST(PathEdge, StrictUtf8RefusesWhatItWouldReplace)
{
    std::wstring out = L"unchanged";
    // The literal is split so that the hex escape ends at 80; joined, the b would be read as
    // another hex digit.
    EXPECT_TRUE(platform::Utf8ToUtf32Strict("a\xE3\x80\x80"
                                            "b",
                                            out));
    EXPECT_EQ(out, std::wstring(L"a\u3000b"));
    // In order: a lead byte without its continuation, an overlong slash, the surrogate U+D800,
    // U+110000 just above the Unicode limit, and a sequence cut short.
    for (char const* bad : {"\xE9.jpg", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x80"})
    {
        out = L"unchanged";
        EXPECT_FALSE(platform::Utf8ToUtf32Strict(bad, out)) << bad;
        EXPECT_EQ(out, L"unchanged");
    }
}

TEST(PathEdge, NarrowPathsKeepTheirBytes)
{
    std::string out;
    EXPECT_EQ(InternalToPosixPath(std::string("\\tmp\\\xc3\xa9.txt"), out), ERROR_SUCCESS);
    EXPECT_EQ(out, "/tmp/\xc3\xa9.txt");
    EXPECT_EQ(InternalToPosixPath(std::string("D:\\x"), out), ERROR_PATH_NOT_FOUND);
}

TEST(PathEdge, PosixPathsEnterInInternalForm)
{
    EXPECT_EQ(platform::PosixToInternalPath("/home/u/IMG.heic"), L"\\home\\u\\IMG.heic");
    // Leading slashes collapse to one, since two backslashes at the start would read as a network
    // path; the inner pair stays doubled.
    EXPECT_EQ(platform::PosixToInternalPath("//home//u"), L"\\home\\\\u");
    EXPECT_EQ(platform::PosixToInternalPath("/tmp/\xc3\xa9"), L"\\tmp\\\u00e9");
    EXPECT_EQ(platform::PosixToInternalPath("bad\xff"), std::wstring(L"bad") + wchar_t(0xFFFD));
}

TEST(ErrnoMap, FollowsTheTable)
{
    using platform::ErrnoContext;
    struct Case
    {
        int err;
        DWORD file;
        DWORD folder;
    };
    // Only EEXIST depends on the context: 80 for a file, 183 for a move or folder.
    Case const cases[] = {
        {ENOENT, 2, 2},  {ENOTDIR, 3, 3},          {EACCES, 5, 5},        {EPERM, 5, 5},      {EROFS, 5, 5},
        {EISDIR, 5, 5},  {EEXIST, 80, 183},        {ENOTEMPTY, 145, 145}, {ENOSPC, 112, 112}, {EDQUOT, 112, 112},
        {EXDEV, 17, 17}, {ENAMETOOLONG, 206, 206}, {EINVAL, 87, 87},      {ENOMEM, 8, 8},     {EMFILE, 4, 4},
        {EBUSY, 32, 32}, {ETXTBSY, 32, 32},        {ELOOP, 1921, 1921},   {EIO, 1117, 1117},  {EFBIG, 223, 223},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(platform::ErrnoToWin32(c.err, ErrnoContext::File), c.file) << c.err;
        EXPECT_EQ(platform::ErrnoToWin32(c.err, ErrnoContext::MoveOrFolder), c.folder) << c.err;
    }
    // ENOENT alone cannot say what is missing, so the path decides: an absent parent folder gives
    // path not found, an absent name inside the existing /tmp gives file not found.
    EXPECT_EQ(platform::ErrnoToWin32ForPath(ENOENT, "/no-such-folder-xyz/file"), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::ErrnoToWin32ForPath(ENOENT, "/tmp/no-such-file-xyz"), ERROR_FILE_NOT_FOUND);
}
