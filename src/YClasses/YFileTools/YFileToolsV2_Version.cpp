// Version resources of executable and library files.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YProjectVersion.h"
#include "YVersion/YVersion.h"
#include "win32/PathEdge.h"
#include "win32/Version.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr unsigned long long kChannelError = 16;

// The module's own resource, made from the project version and attached to its file once.
void AttachOwnResource()
{
    // The static initialiser runs once per process and is thread-safe under C++11 rules. Its
    // result is kept even when it is false, so a failed attempt is not repeated.
    static bool const attached = [] {
        std::string path;
        if (platform::InternalToPosixPath(YFileToolsV2::GetModuleFileNameA(), path) != ERROR_SUCCESS)
            return false;
        unsigned const* n = YProjectVersion::Number;
        DWORD const ms = (n[0] & 0xFFFF) << 16 | (n[1] & 0xFFFF);
        DWORD const ls = (n[2] & 0xFFFF) << 16 | (n[3] & 0xFFFF);
        platform::VersionResource res;
        res.fixedInfo.dwFileVersionMS = res.fixedInfo.dwProductVersionMS = ms;
        res.fixedInfo.dwFileVersionLS = res.fixedInfo.dwProductVersionLS = ls;
        res.fixedInfo.dwFileType = VFT_DLL;
        res.translation = {0x09, 0x04, 0xB0, 0x04}; // 0x0409, code page 1200
        std::string const text = YProjectVersion::Text;
        // Widens char by char, which is right only while the version text is plain ASCII.
        std::wstring const version(text.begin(), text.end());
        // The table key has to spell the two translation words in hexadecimal, because
        // GetFileDescription builds its query path from those words.
        res.stringTables.push_back({L"040904b0",
                                    {{L"FileDescription", L"HEIC image decoder and JPEG export"},
                                     {L"FileVersion", version},
                                     {L"ProductName", L"Velquin"},
                                     {L"ProductVersion", version}}});
        return platform::RegisterVersionResource(path, res);
    }();
    (void)attached;
}

// The overload pairs from here to Query let the templates below serve wide and narrow names with
// one body; the type of the name picks the A or W call.
std::wstring NameText(wchar_t const* name)
{
    return name;
}

std::wstring NameText(char const* name)
{
    return platform::Utf8ToUtf32(name);
}

DWORD InfoSize(wchar_t const* name)
{
    return ::GetFileVersionInfoSizeW(YFileToolsV2::GetFSPrefixedName(name).c_str(), nullptr);
}

DWORD InfoSize(char const* name)
{
    return ::GetFileVersionInfoSizeA(name, nullptr);
}

BOOL Info(wchar_t const* name, DWORD size, void* data)
{
    // The name gets the same prefixing as in InfoSize, so that the size and the data come from the
    // same file.
    return ::GetFileVersionInfoW(YFileToolsV2::GetFSPrefixedName(name).c_str(), 0, size, data);
}

BOOL Info(char const* name, DWORD size, void* data)
{
    return ::GetFileVersionInfoA(name, 0, size, data);
}

// The unnamed pointer parameters serve only to select the overload. The value that comes back
// points into block, so it must not be used after the block is freed.
BOOL Query(void const* block, wchar_t const*, wchar_t const* wide, char const*, void** value, UINT* length)
{
    return ::VerQueryValueW(block, wide, value, length);
}

BOOL Query(void const* block, char const*, wchar_t const*, char const* narrow, void** value, UINT* length)
{
    return ::VerQueryValueA(block, narrow, value, length);
}

// Reads the file's whole version block; stem is the message stem of the operation. Null on failure (logged).
template <class Char> std::unique_ptr<BYTE[]> ReadBlock(Char const* name, char const* stem)
{
    // This has to come before the first size query, or a request for the module's own file would
    // not find the registered resource.
    AttachOwnResource();
    DWORD const size = InfoSize(name);
    if (size == 0)
    {
        // The error code is saved at once, since building the message could overwrite it.
        unsigned int const error = ::GetLastError();
        // This is true for wide names only. For them a file without version information is an
        // ordinary answer and gives null without a log line; narrow-name calls do log it.
        if (sizeof(Char) != 1 && error == ERROR_RESOURCE_TYPE_NOT_FOUND)
            return nullptr;
        yfiletools::LogFailure((std::string(stem) + " (1) - FAILED - ").c_str(), NameText(name), error);
        return nullptr;
    }
    // The non-throwing form turns a lack of memory into a null result that is logged as step 2.
    // The step numbers in the messages are 1 for the size, 2 for the allocation, 3 for the read
    // and 4 for a query.
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block)
    {
        YLogLine(kChannelError, YLogLine::NoTime) << stem << " (2) - FAILED - " << NameText(name);
        return nullptr;
    }
    if (!Info(name, size, block.get()))
    {
        yfiletools::LogFailure((std::string(stem) + " (3) - FAILED - ").c_str(), NameText(name), ::GetLastError());
        return nullptr;
    }
    return block;
}

template <class Char> bool FileVersion(Char const* name, YVersion& fileVersion, YVersion& productVersion)
{
    // Clearing first means that no failure path, not even a null name, leaves the numbers of an
    // earlier file in the results.
    fileVersion.Clear();
    productVersion.Clear();
    if (name == nullptr)
        return false;
    std::unique_ptr<BYTE[]> const block = ReadBlock(name, "Get file version");
    if (!block)
        return false;
    void* value = nullptr;
    UINT length = 0;
    bool const found = Query(block.get(), name, L"\\", "\\", &value, &length);
    // A root shorter than the fixed information would be read past its end.
    if (!found || value == nullptr || length < sizeof(VS_FIXEDFILEINFO))
    {
        // When the query succeeded but the value is too short, the last error says nothing about
        // it, so a fixed code is logged instead.
        yfiletools::LogFailure("Get file version (4) - FAILED - ", NameText(name),
                               found ? ERROR_RESOURCE_TYPE_NOT_FOUND : ::GetLastError());
        return false;
    }
    VS_FIXEDFILEINFO info;
    // Copying avoids relying on the alignment of an address inside a byte buffer.
    std::memcpy(&info, value, sizeof info);
    // The high word is the first part: 0x00020005 gives major 2 and minor 5.
    fileVersion.m_Major = info.dwFileVersionMS >> 16;
    fileVersion.m_Minor = info.dwFileVersionMS & 0xFFFF;
    fileVersion.m_Patch = info.dwFileVersionLS >> 16;
    fileVersion.m_Build = info.dwFileVersionLS & 0xFFFF;
    productVersion.m_Major = info.dwProductVersionMS >> 16;
    productVersion.m_Minor = info.dwProductVersionMS & 0xFFFF;
    productVersion.m_Patch = info.dwProductVersionLS >> 16;
    productVersion.m_Build = info.dwProductVersionLS & 0xFFFF;
    return true;
}

// Unlike FileVersion, this leaves the result untouched on every failure.
template <class Char> bool FileLanguage(Char const* name, YFileToolsV2::ILanguage& language)
{
    if (name == nullptr)
        return false;
    std::unique_ptr<BYTE[]> const block = ReadBlock(name, "Get file language");
    if (!block)
        return false;
    void* value = nullptr;
    UINT length = 0;
    if (!Query(block.get(), name, L"\\VarFileInfo\\Translation", "\\VarFileInfo\\Translation", &value, &length))
    {
        yfiletools::LogFailure("Get file language (4) - FAILED - ", NameText(name), ::GetLastError());
        return false;
    }
    // The value is a list of pairs of 16-bit words, language then code page. Four bytes make one
    // pair, and only the first pair is used.
    if (value == nullptr || length < 4)
        return false;
    WORD words[2];
    std::memcpy(words, value, sizeof words);
    language.m_Language = words[0];
    language.m_CodePage = words[1];
    return true;
}
} // namespace

bool YFileToolsV2::GetFileVersion(wchar_t const* name, YVersion& fileVersion, YVersion& productVersion)
{
    return FileVersion(name, fileVersion, productVersion);
}

bool YFileToolsV2::GetFileVersion(char const* name, YVersion& fileVersion, YVersion& productVersion)
{
    return FileVersion(name, fileVersion, productVersion);
}

// c_str() is never null, so the null test in FileVersion matters only to the pointer overloads.
bool YFileToolsV2::GetFileVersion(std::wstring const& name, YVersion& fileVersion, YVersion& productVersion)
{
    return FileVersion(name.c_str(), fileVersion, productVersion);
}

bool YFileToolsV2::GetFileVersion(std::string const& name, YVersion& fileVersion, YVersion& productVersion)
{
    return FileVersion(name.c_str(), fileVersion, productVersion);
}

bool YFileToolsV2::GetFileLanguage(wchar_t const* name, ILanguage& language)
{
    return FileLanguage(name, language);
}

bool YFileToolsV2::GetFileLanguage(char const* name, ILanguage& language)
{
    return FileLanguage(name, language);
}

// Works in two lookups: the translation gives the language and code page, and these name the
// string table that holds the description. The result is assigned only at the end, so it keeps its
// old text on failure.
bool YFileToolsV2::GetFileDescription(wchar_t const* name, std::wstring& description)
{
    if (name == nullptr)
        return false;
    std::unique_ptr<BYTE[]> const block = ReadBlock(name, "Get file description");
    if (!block)
        return false;
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.get(), L"\\VarFileInfo\\Translation", &value, &length) || value == nullptr ||
        length < 4)
    {
        yfiletools::LogFailure("Get file description (4) - FAILED - ", std::wstring(name), ::GetLastError());
        return false;
    }
    WORD words[2];
    std::memcpy(words, value, sizeof words);
    wchar_t subBlock[256];
    // Words 0x0409 and 0x04B0 give \StringFileInfo\040904b0\FileDescription. Each word fills
    // exactly four digits, so the path always has 40 characters and fits the buffer.
    std::swprintf(subBlock, 256, L"\\StringFileInfo\\%04x%04x\\FileDescription", unsigned(words[0]),
                  unsigned(words[1]));
    value = nullptr;
    length = 0;
    // A file without a description is not logged.
    if (!::VerQueryValueW(block.get(), subBlock, &value, &length) || value == nullptr || length == 0)
        return false;
    // The text ends at its NUL or at the value's end, whichever comes first.
    wchar_t const* text = static_cast<wchar_t const*>(value);
    std::size_t n = 0;
    // The length counts characters here, not bytes. A value "Tool" stored with its NUL has length
    // 5 and yields n = 4.
    while (n < length && text[n] != 0)
        ++n;
    description.assign(text, n);
    return true;
}

bool YFileToolsV2::GetFileDescription(std::wstring const& name, std::wstring& description)
{
    return GetFileDescription(name.c_str(), description);
}
