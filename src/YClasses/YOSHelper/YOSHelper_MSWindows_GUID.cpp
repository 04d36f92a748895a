/*
 * Makes new UUIDs as text, converts GUIDs to and from text, and rewrites paths in the user's
 * folders as shell parsing names. A failed conversion shows in the result: empty text, or an
 * all-zero GUID from StrToGUID, which the text of the zero GUID yields as well. PathToGUID works
 * from a table of folder numbers and names, and the Windows version decides how much of it is
 * tried.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "YStringTools/YStringTools.h"
#include "com/ComMemory.h"
#include "com/OleAuto.h"
#include "exceptions/LogException.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace
{
// Reads a whole group of hexadecimal digits into a value of the field's width; false when anything is left.
template <class T> bool ReadHex(std::string const& group, T& value)
{
    if (group.empty())
        return false;
    std::istringstream in(group);
    // Read at full width so that a value too large for the field is seen and not cut: "1FFFF" for
    // a 16-bit field gives 0x1FFFF, above 0xFFFF, and is refused.
    unsigned long long read = 0;
    in >> std::hex >> read;
    // The stream would accept a minus sign and wrap the number, hence the test for signs. The
    // outer cast brings ~T(0) back to T after integer promotion, giving the field's largest value.
    if (in.fail() || !in.eof() || group[0] == '-' || group[0] == '+' || read > static_cast<T>(~T(0)))
        return false;
    value = static_cast<T>(read);
    return true;
}

// The shell parsing names of the user's folders.
struct IFolderName
{
    int m_Csidl;
    wchar_t const* m_Name;
};

// PathToGUID uses the entry at index 0 by itself before it checks the Windows version, so that
// entry must stay first.
IFolderName const kFolderNames[] = {
    {16, L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}\\\\"},
    {5, L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{FDD39AD0-238F-46AF-ADB4-6C85480369C7}\\\\"},
    {14, L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{18989B1D-99B5-455B-841C-AB7C74E4DDFC}\\\\"},
    {39, L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{33E28130-4E1E-4676-835A-98395C3BC3BB}\\\\"},
    {13, L"::{59031a47-3f72-44a7-89c5-5595fe6b30ee}\\{4BD8D571-6D19-48D3-BE97-422220080E43}\\\\"},
};

wchar_t const* const kOldDocumentsName = L"::{450d8fba-ad25-11d0-98a8-0800361b1103}\\";

// Changes the path in place; the result tells PathToGUID whether this folder matched and the
// search can end.
bool ReplaceFolder(std::wstring& path, int csidl, wchar_t const* name)
{
    return YStringTools::SearchAndReplace(path, YOSHelper_MSWindows::GetSpecialDirW(csidl), name, false, false) != 0;
}
} // namespace

// The text form is the hyphenated one in capitals. The other form joins the fields as decimal
// numbers without padding, so its length varies and it cannot be split back into fields.
std::string YOSHelper_MSWindows::GenUUID(bool textForm)
{
    UUID uuid;
    std::memset(&uuid, 0, sizeof(uuid));
    RPC_STATUS const status = ::UuidCreate(&uuid);
    // A UUID that is only sure to be unique on this computer is accepted too.
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY)
        return std::string();
    if (textForm)
    {
        RPC_CSTR text = nullptr;
        if (::UuidToStringA(&uuid, &text) != RPC_S_OK || !text)
            return std::string();
        std::string const copy(reinterpret_cast<char const*>(text));
        ::RpcStringFreeA(&text);
        return YStringTools::ToUpperCaseAZ(copy);
    }
    std::int64_t tail = 0;
    // Takes the last eight bytes as one signed number in the machine's byte order; eight bytes of
    // 0xFF give -1 and so the magnitude 1.
    std::memcpy(&tail, uuid.Data4, sizeof(tail));
    // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
    std::uint64_t const magnitude =
        tail < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(tail) : static_cast<std::uint64_t>(tail);
    std::ostringstream out;
    out << uuid.Data1 << uuid.Data2 << uuid.Data3 << magnitude;
    return out.str();
}

// The first three hyphens each close a numeric group; after them, digit pairs fill Data4 in order.
// "00000001-0002-0003-0405-060708090A0B" gives 1, 2, 3 and the bytes 04 to 0B. Braces are not
// accepted.
GUID YOSHelper_MSWindows::StrToGUID(std::string const& text)
{
    GUID guid;
    std::memset(&guid, 0, sizeof(guid));
    // Kept apart so that a failure halfway returns zeros and not a partly filled GUID.
    GUID const zero = guid;
    int group = 0;
    std::string pending;
    std::size_t bytes = 0;
    for (char c : text)
    {
        if (group < 3)
        {
            if (c != '-')
            {
                pending += c;
                continue;
            }
            bool const ok = group == 0   ? ReadHex(pending, guid.Data1)
                            : group == 1 ? ReadHex(pending, guid.Data2)
                                         : ReadHex(pending, guid.Data3);
            if (!ok)
                return zero;
            pending.clear();
            ++group;
            continue;
        }
        if (c == '-')
            continue;
        pending += c;
        if (pending.size() == 2)
        {
            unsigned short value = 0;
            // The count is tested before the write, so a ninth pair ends in failure and cannot run
            // past Data4.
            if (bytes >= 8 || !ReadHex(pending, value))
                return zero;
            guid.Data4[bytes++] = static_cast<BYTE>(value & 0xFF);
            pending.clear();
        }
    }
    // Refuses text that stops early: too few groups, too few bytes, or a single digit left without
    // its pair.
    if (group < 3 || bytes != 8 || !pending.empty())
        return zero;
    return guid;
}

std::wstring YOSHelper_MSWindows::GUIDToStr(GUID const& guid)
{
    try
    {
        LPOLESTR text = nullptr;
        if (FAILED(::StringFromCLSID(guid, &text)) || !text)
            return std::wstring();
        // Copied first so that the COM text can be freed at once, before any of the returns below.
        BSTR const copy = ::SysAllocString(text);
        ::CoTaskMemFree(text);
        if (!copy)
            return std::wstring();
        std::wstring const result(copy);
        ::SysFreeString(copy);
        return result;
    }
    catch (...)
    {
        // the unit's source name and line
        ::LogCurrentException(LOG_CH_ERROR, false, "GUIDToStr", YOSHelperInternal::kSourceFile, 1950);
    }
    return std::wstring();
}

std::wstring YOSHelper_MSWindows::PathToGUID(std::wstring const& path, bool unused)
{
    (void)unused;
    std::wstring result = YStringTools::EndBackSlash2(path);
    if (ReplaceFolder(result, kFolderNames[0].m_Csidl, kFolderNames[0].m_Name))
        return result;
    if (GetWindowsVersion() < E_WV_Vista)
    {
        // Before Vista only this one further folder is tried, under its older name.
        ReplaceFolder(result, 5, kOldDocumentsName);
        return result;
    }
    for (auto const& folder : kFolderNames)
    {
        // Stops at the first match, so a path gets at most one folder name from this loop.
        if (ReplaceFolder(result, folder.m_Csidl, folder.m_Name))
            break;
    }
    return result;
}
