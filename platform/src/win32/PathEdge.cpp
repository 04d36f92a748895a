/*
 * Converts paths and text between the internal form, with backslashes and possibly wide, and the
 * UTF-8 form with slashes that POSIX calls take. On the way out StripAndCheck removes the
 * long-path prefix and refuses drive and network forms; on the way back only separators and
 * leading slashes need work. Conversions that can fail build their result aside and swap it in at
 * the end, so the output is unchanged on failure.
 */
#include "win32/PathEdge.h"

#include "core/Utf.h"

namespace platform
{
namespace
{
template <class C> bool IsSep(C c)
{
    return c == C('\\') || c == C('/');
}

template <class C> bool IsAsciiLetter(C c)
{
    return (c >= C('A') && c <= C('Z')) || (c >= C('a') && c <= C('z'));
}

// The internal path with the long-path prefix removed and '/' separators; refuses forms with no POSIX meaning.
template <class S> DWORD StripAndCheck(S const& in, S& out)
{
    using C = typename S::value_type;
    if (in.empty())
        return ERROR_PATH_NOT_FOUND;
    // Works on a copy, which keeps out untouched on errors and lets in and out be the same string.
    S p = in;
    bool prefixed = false;
    if (p.size() >= 4 && p[0] == C('\\') && p[1] == C('\\') && p[2] == C('?') && p[3] == C('\\'))
    {
        p.erase(0, 4);
        prefixed = true;
        // The separator test keeps the network form apart from names that merely begin with these
        // letters: \\?\UNC\host stops here, while \\?\UNCLE goes on and fails below as a relative
        // name.
        if (p.size() >= 3 && (p[0] == C('U') || p[0] == C('u')) && (p[1] == C('N') || p[1] == C('n')) &&
            (p[2] == C('C') || p[2] == C('c')) && (p.size() == 3 || IsSep(p[3])))
            return ERROR_BAD_NETPATH;
    }
    // Tested after the prefix is gone, so both C:\x and \\?\C:\x are caught.
    if (p.size() >= 2 && IsAsciiLetter(p[0]) && p[1] == C(':'))
        return ERROR_PATH_NOT_FOUND;
    // The long-path prefix is only for a full path: a relative name after it would be taken from the current folder.
    if (prefixed && !p.empty() && !IsSep(p[0]))
        return ERROR_INVALID_NAME;
    if (!prefixed && p.size() >= 2 && IsSep(p[0]) && IsSep(p[1]))
        return ERROR_BAD_NETPATH;
    // Reached by a path that was nothing but the prefix.
    if (p.empty())
        return ERROR_PATH_NOT_FOUND;
    for (C& c : p)
    {
        // A zero character would end the path early once it is handed on as a C string.
        if (c == C('\0'))
            return ERROR_INVALID_NAME;
        if (c == C('\\'))
            c = C('/');
    }
    out.swap(p);
    return ERROR_SUCCESS;
}
} // namespace

// Fails on values that are not Unicode scalars, such as surrogates, instead of replacing them.
bool Utf32ToUtf8(std::wstring const& text, std::string& out)
{
    std::string r;
    r.reserve(text.size());
    for (wchar_t wc : text)
    {
        auto const cp = static_cast<char32_t>(wc);
        if (!core::utf::IsScalar(cp))
            return false;
        core::utf::AppendUtf8(r, cp);
    }
    out.swap(r);
    return true;
}

namespace
{
bool DecodeUtf8(std::string const& text, std::wstring& r);
}

// Ignores the verdict of DecodeUtf8, so bad bytes show up as replacement characters; use
// Utf8ToUtf32Strict where they must be an error.
std::wstring Utf8ToUtf32(std::string const& text)
{
    std::wstring r;
    DecodeUtf8(text, r);
    return r;
}

bool Utf8ToUtf32Strict(std::string const& text, std::wstring& out)
{
    std::wstring r;
    if (!DecodeUtf8(text, r))
        return false;
    out.swap(r);
    return true;
}

namespace
{
// Decodes UTF-8; each byte that starts no well-formed sequence becomes U+FFFD. False when there was one.
bool DecodeUtf8(std::string const& text, std::wstring& r)
{
    bool valid = true;
    r.reserve(text.size());
    char const* p = text.data();
    char const* const end = p + text.size();
    while (p < end)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf8(p, end);
        if (d.status != core::utf::Status::ok)
        {
            r.push_back(static_cast<wchar_t>(core::utf::kReplacement));
            valid = false;
            // Moves on by one byte only, so a valid character right after a bad byte is still
            // decoded: FF 61 gives U+FFFD and then "a".
            ++p;
            continue;
        }
        r.push_back(static_cast<wchar_t>(d.value));
        p += d.length;
    }
    return valid;
}
} // namespace

DWORD InternalToPosixPath(std::wstring const& internalPath, std::string& posixPath)
{
    std::wstring p;
    DWORD err = StripAndCheck(internalPath, p);
    if (err != ERROR_SUCCESS)
        return err;
    std::string out;
    if (!Utf32ToUtf8(p, out))
        return ERROR_INVALID_NAME;
    posixPath.swap(out);
    return ERROR_SUCCESS;
}

DWORD InternalToPosixPath(std::string const& internalPath, std::string& posixPath)
{
    // Narrow internal paths are UTF-8 already; their bytes go through unchanged.
    return StripAndCheck(internalPath, posixPath);
}

std::wstring PosixToInternalPath(std::string const& posixPath)
{
    std::string p = posixPath;
    if (p.size() >= 2 && p[0] == '/' && p[1] == '/')
    {
        std::size_t k = 0;
        while (k < p.size() && p[k] == '/')
            ++k;
        // Keeps one slash of the leading run: "///a" has k = 3, loses 2 and becomes "/a". Two
        // leading separators would be read as a network path, which StripAndCheck refuses.
        p.erase(0, k - 1);
    }
    std::wstring w = Utf8ToUtf32(p);
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    return w;
}
} // namespace platform
