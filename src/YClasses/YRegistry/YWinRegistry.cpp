/*
 * Reads, writes, enumerates and deletes registry keys and values below one root key. Public
 * overloads for narrow and wide text lead mostly to shared templates, which reach the matching
 * Windows functions through Api and hold each opened key in an IOpenKey. The view argument selects
 * the 32-bit or 64-bit registry; E_REG_DefaultThen64Bit makes the reading and existence methods
 * try the default view first and the 64-bit view only on failure, while enumeration and recursive
 * deletion visit both. Results are booleans, and m_LastError carries the Windows status of most
 * operations, so one object should not be shared between threads.
 */
#include "YRegistry/YWinRegistry.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "exceptions/YErrorText.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Longest key or value name the enumerations read, without the null.
constexpr DWORD kMaxNameChars = 16383;
// Capacity of a string read, in characters.
constexpr std::size_t kStringChars = 5200;

// E_REG_DefaultThen64Bit also lands in the default branch and adds no flag. The first pass thus
// opens the process's own view, and the callers arrange the 64-bit pass themselves.
REGSAM ViewAccess(YWinRegistry::IERegistry view)
{
    switch (view)
    {
    case YWinRegistry::E_REG_32Bit:
        return KEY_WOW64_32KEY;
    case YWinRegistry::E_REG_64Bit:
        return KEY_WOW64_64KEY;
    default:
        return 0;
    }
}

// The narrow and wide registry functions under one name.
template <class Ch> struct Api;

template <> struct Api<wchar_t>
{
    static LSTATUS Open(HKEY root, std::wstring const& key, REGSAM access, HKEY& out)
    {
        return ::RegOpenKeyExW(root, key.c_str(), 0, access, &out);
    }
    static LSTATUS Create(HKEY root, std::wstring const& key, REGSAM access, HKEY& out)
    {
        return ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &out,
                                 nullptr);
    }
    // With data null the call only stores the needed byte count in size. Sizes are bytes and not
    // characters, for the wide version as well.
    static LSTATUS Query(HKEY key, std::wstring const& name, DWORD* type, void* data, DWORD* size)
    {
        return ::RegQueryValueExW(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
    }
    // On entry size is the capacity in characters including the null, on return the length without
    // it. Callers must therefore set it again before each call.
    static LSTATUS EnumKey(HKEY key, DWORD index, wchar_t* name, DWORD* size)
    {
        return ::RegEnumKeyExW(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
    }
    static LSTATUS DeleteKey(HKEY key, std::wstring const& name) { return ::RegDeleteKeyW(key, name.c_str()); }
    static LSTATUS DeleteValue(HKEY key, std::wstring const& name) { return ::RegDeleteValueW(key, name.c_str()); }
};

template <> struct Api<char>
{
    static LSTATUS Open(HKEY root, std::string const& key, REGSAM access, HKEY& out)
    {
        return ::RegOpenKeyExA(root, key.c_str(), 0, access, &out);
    }
    static LSTATUS Create(HKEY root, std::string const& key, REGSAM access, HKEY& out)
    {
        return ::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &out,
                                 nullptr);
    }
    static LSTATUS Query(HKEY key, std::string const& name, DWORD* type, void* data, DWORD* size)
    {
        return ::RegQueryValueExA(key, name.c_str(), nullptr, type, static_cast<BYTE*>(data), size);
    }
    static LSTATUS EnumKey(HKEY key, DWORD index, char* name, DWORD* size)
    {
        return ::RegEnumKeyExA(key, index, name, size, nullptr, nullptr, nullptr, nullptr);
    }
    static LSTATUS DeleteKey(HKEY key, std::string const& name) { return ::RegDeleteKeyA(key, name.c_str()); }
    static LSTATUS DeleteValue(HKEY key, std::string const& name) { return ::RegDeleteValueA(key, name.c_str()); }
};

// Closes an opened key when it goes out of scope.
class IOpenKey
{
public:
    IOpenKey() = default;
    IOpenKey(IOpenKey const&) = delete;
    IOpenKey& operator=(IOpenKey const&) = delete;
    ~IOpenKey() { Close(); }
    // Gives the open and create calls a place to store the handle. Use it only while no key is
    // held, since overwriting a handle would leak it.
    HKEY& Ref() { return m_Key; }
    HKEY Get() const { return m_Key; }
    void Close()
    {
        if (m_Key)
            ::RegCloseKey(m_Key);
        // Clearing the handle lets Close be called early, as WriteStringT does, without the
        // destructor closing it a second time.
        m_Key = nullptr;
    }

private:
    HKEY m_Key = nullptr;
};
} // namespace

YWinRegistry::YWinRegistry() : m_RootKey(HKEY_CURRENT_USER), m_LastError(0) {}

YWinRegistry::YWinRegistry(HKEY root) : m_RootKey(root), m_LastError(0) {}

void YWinRegistry::SetRootKey(HKEY root)
{
    m_RootKey = root;
}

// Reads a text in two steps, size first and then data. The output string is assigned only on
// success. A value of another type gives false although m_LastError stays at ERROR_SUCCESS, so the
// return value decides and not the error code.
template <class Ch>
bool YWinRegistry::ReadStringT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name,
                               std::basic_string<Ch>& value, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        m_LastError = Api<Ch>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref());
        DWORD needed = 0;
        if (m_LastError == ERROR_SUCCESS)
            m_LastError = Api<Ch>::Query(open.Get(), name, nullptr, nullptr, &needed);
        // Texts longer than the limit are refused as the fixed buffer refused them.
        if (m_LastError == ERROR_SUCCESS && needed > kStringChars * sizeof(Ch))
            m_LastError = static_cast<LSTATUS>(ERROR_MORE_DATA);
        if (m_LastError == ERROR_SUCCESS)
        {
            // One extra zero character leaves room for data stored without a terminator. The wide
            // text abc with its null takes 8 bytes, which gives a buffer of 5 characters.
            std::vector<Ch> buffer(needed / sizeof(Ch) + 1, Ch(0));
            DWORD size = static_cast<DWORD>(buffer.size() * sizeof(Ch));
            DWORD type = REG_NONE;
            m_LastError = Api<Ch>::Query(open.Get(), name, &type, buffer.data(), &size);
            if (m_LastError == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ))
            {
                std::size_t const units = size / sizeof(Ch);
                std::size_t length = 0;
                // The stored size may or may not include a null, and texts may contain one early.
                // The scan stops at the first null or at the end of the data; for the 8 bytes of
                // abc, units is 4 and length becomes 3.
                while (length < units && buffer[length] != Ch(0))
                    ++length;
                value.assign(buffer.data(), length);
                ok = true;
            }
        }
    }
    // Runs at most once more, because the nested call carries E_REG_64Bit and fails this test.
    // m_LastError then describes the second pass.
    if (!ok && view == E_REG_DefaultThen64Bit)
        return ReadStringT(key, name, value, E_REG_64Bit);
    return ok;
}

bool YWinRegistry::ReadString(std::wstring const& key, std::wstring const& name, std::wstring& value, IERegistry view)
{
    return ReadStringT(key, name, value, view);
}

bool YWinRegistry::ReadString(std::string const& key, std::string const& name, std::string& value, IERegistry view)
{
    return ReadStringT(key, name, value, view);
}

// Converts key and name first so that the wide functions can read the value as Unicode. If a
// conversion fails, no registry call is made and m_LastError is set by hand.
bool YWinRegistry::ReadString(std::string const& key, std::string const& name, std::wstring& value, IERegistry view)
{
    std::wstring wideKey;
    std::wstring wideName;
    if (!YStringTools::StrToWStr(key.c_str(), wideKey) || !YStringTools::StrToWStr(name.c_str(), wideName))
    {
        m_LastError = static_cast<LSTATUS>(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return ReadStringT(wideKey, wideName, value, view);
}

// On success the caller owns the array and must free it with delete[]; size is in bytes, though
// the elements are wchar_t. On failure neither output is changed.
bool YWinRegistry::ReadBinary(std::wstring const& key, std::wstring const& name, wchar_t*& data, DWORD& size,
                              IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        m_LastError = Api<wchar_t>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref());
        DWORD needed = 0;
        if (m_LastError == ERROR_SUCCESS)
            m_LastError = Api<wchar_t>::Query(open.Get(), name, nullptr, nullptr, &needed);
        if (m_LastError == ERROR_SUCCESS)
        {
            // Rounds up to whole characters and never allocates zero elements: 5 bytes give 3
            // characters, which is 6 bytes. The unique_ptr frees the array if the query fails or
            // the type is not REG_BINARY.
            std::unique_ptr<wchar_t[]> array(new wchar_t[needed / sizeof(wchar_t) + 1]);
            DWORD type = REG_NONE;
            DWORD got = needed;
            m_LastError = Api<wchar_t>::Query(open.Get(), name, &type, array.get(), &got);
            if (m_LastError == ERROR_SUCCESS && type == REG_BINARY)
            {
                data = array.release();
                size = got;
                ok = true;
            }
        }
    }
    if (!ok && view == E_REG_DefaultThen64Bit)
        return ReadBinary(key, name, data, size, E_REG_64Bit);
    return ok;
}

bool YWinRegistry::ReadBinary(std::wstring const& key, std::wstring const& name, YBuffer& buffer, IERegistry view)
{
    wchar_t* data = nullptr;
    DWORD size = 0;
    if (!ReadBinary(key, name, data, size, view))
        return false;
    // Takes over the raw array, so it is freed after the copy and also when Write throws. In that
    // case the result is false while m_LastError still shows the successful read.
    std::unique_ptr<wchar_t[]> owner(data);
    try
    {
        buffer.Write(data, size);
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YWinRegistry::ReadDWORDValue(std::wstring const& key, std::wstring const& name, DWORD& value, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        m_LastError = Api<wchar_t>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref());
        if (m_LastError == ERROR_SUCCESS)
        {
            // The number goes into a local first, so the caller's value keeps its content if the
            // type or size does not match.
            DWORD read = 0;
            DWORD size = sizeof(read);
            DWORD type = REG_NONE;
            m_LastError = Api<wchar_t>::Query(open.Get(), name, &type, &read, &size);
            if (m_LastError == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(read))
            {
                value = read;
                ok = true;
            }
        }
    }
    if (!ok && view == E_REG_DefaultThen64Bit)
        return ReadDWORDValue(key, name, value, E_REG_64Bit);
    return ok;
}

// Appends the name and type of each value to the list without clearing it. For
// E_REG_DefaultThen64Bit both passes append, so a value visible in both views is listed twice.
// m_LastError is not updated.
bool YWinRegistry::EnumValues(std::wstring const& key, IValueList& values, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        if (Api<wchar_t>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref()) == ERROR_SUCCESS)
        {
            std::vector<wchar_t> name(kMaxNameChars + 1);
            LSTATUS status = ERROR_SUCCESS;
            // An entry that does not fit the buffer is skipped, since the index still advances on
            // ERROR_MORE_DATA. Any other status ends the loop, normally the one that reports no
            // more items.
            for (DWORD index = 0; status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_MORE_DATA); ++index)
            {
                // Must be reset in each round, because the call replaced it with the length of the
                // previous name.
                DWORD length = static_cast<DWORD>(name.size());
                DWORD type = REG_NONE;
                status = ::RegEnumValueW(open.Get(), index, name.data(), &length, nullptr, &type, nullptr, nullptr);
                if (status == ERROR_SUCCESS)
                    values.emplace_back(std::wstring(name.data(), length), type);
            }
            ok = true;
        }
    }
    if (view == E_REG_DefaultThen64Bit)
        return EnumValues(key, values, E_REG_64Bit);
    return ok;
}

// Works like EnumValues, with the same appending across both views, but asks only for the right to
// enumerate subkeys.
bool YWinRegistry::EnumKeys(std::wstring const& key, IKeyList& keys, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        if (Api<wchar_t>::Open(m_RootKey, key, KEY_ENUMERATE_SUB_KEYS | ViewAccess(view), open.Ref()) == ERROR_SUCCESS)
        {
            std::vector<wchar_t> name(kMaxNameChars + 1);
            LSTATUS status = ERROR_SUCCESS;
            for (DWORD index = 0; status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_MORE_DATA); ++index)
            {
                DWORD length = static_cast<DWORD>(name.size());
                status = Api<wchar_t>::EnumKey(open.Get(), index, name.data(), &length);
                if (status == ERROR_SUCCESS)
                    keys.emplace_back(name.data(), length);
            }
            ok = true;
        }
    }
    if (view == E_REG_DefaultThen64Bit)
        return EnumKeys(key, keys, E_REG_64Bit);
    return ok;
}

// Reads the status from m_LastError, so it must be called before another registry operation
// overwrites it.
void YWinRegistry::LogWriteFailure(char const* step) const
{
    DWORD const code = static_cast<DWORD>(m_LastError);
    YLogLine(LOG_CH_ERROR) << "YWinRegistry - FAILED - " << step << " - (" << m_LastError << ") "
                           << YErrorText::DefErrorMessage(code) << " - " << YErrorText::ErrorMessageW(code, true);
}

// Creates the key if it does not exist and opens it otherwise. E_REG_DefaultThen64Bit writes to
// the default view only; there is no second pass, unlike in the reading methods.
template <class Ch>
bool YWinRegistry::WriteStringT(std::basic_string<Ch> const& key, std::wstring const& name, std::wstring const& value,
                                IERegistry view)
{
    REGSAM const access = KEY_ALL_ACCESS | (view == E_REG_DefaultThen64Bit ? 0 : ViewAccess(view));
    IOpenKey open;
    m_LastError = Api<Ch>::Create(m_RootKey, key, access, open.Ref());
    if (m_LastError != ERROR_SUCCESS)
        LogWriteFailure("create key");
    else
    {
        // The size is in bytes and includes the terminator, as REG_SZ requires: abc is written
        // with 8 bytes.
        m_LastError =
            ::RegSetValueExW(open.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<BYTE const*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (m_LastError != ERROR_SUCCESS)
            LogWriteFailure("set value");
    }
    open.Close();
    return m_LastError == ERROR_SUCCESS;
}

bool YWinRegistry::WriteString(std::wstring const& key, std::wstring const& name, std::wstring const& value,
                               IERegistry view)
{
    return WriteStringT(key, name, value, view);
}

// The key stays narrow and is opened through the narrow functions, while the name is widened
// because the value is always written with the wide call.
bool YWinRegistry::WriteString(std::string const& key, std::string const& name, std::wstring const& value,
                               IERegistry view)
{
    std::wstring wideName;
    if (!YStringTools::StrToWStr(name.c_str(), wideName))
    {
        m_LastError = static_cast<LSTATUS>(ERROR_NO_UNICODE_TRANSLATION);
        LogWriteFailure("set value");
        return false;
    }
    return WriteStringT(key, wideName, value, view);
}

// Deletes one key below parent. Windows refuses this while the key has subkeys, which is why
// DeleteKeyRecPass empties it first.
template <class Ch>
bool YWinRegistry::DeleteKeyT(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name, IERegistry view)
{
    IOpenKey open;
    m_LastError = Api<Ch>::Open(m_RootKey, parent, KEY_WRITE | ViewAccess(view), open.Ref());
    if (m_LastError != ERROR_SUCCESS)
        return false;
    m_LastError = Api<Ch>::DeleteKey(open.Get(), name);
    return m_LastError == ERROR_SUCCESS;
}

bool YWinRegistry::DeleteKey(std::wstring const& parent, std::wstring const& name, IERegistry view)
{
    return DeleteKeyT(parent, name, view);
}

bool YWinRegistry::DeleteKey(std::string const& parent, std::string const& name, IERegistry view)
{
    return DeleteKeyT(parent, name, view);
}

// Deletes a key and everything below it in one view, depth first: it calls itself for every child
// and then removes the key itself through DeleteKeyT. Each level keeps its own open key and name
// buffer while its children are processed.
template <class Ch>
bool YWinRegistry::DeleteKeyRecPass(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name,
                                    IERegistry view)
{
    std::basic_string<Ch> const base = YStringTools::EndBackSlash2(parent);
    std::basic_string<Ch> const path = base + name;
    {
        IOpenKey open;
        if (Api<Ch>::Open(m_RootKey, path, KEY_ENUMERATE_SUB_KEYS | ViewAccess(view), open.Ref()) != ERROR_SUCCESS)
            return false;
        std::vector<Ch> child(kMaxNameChars + 1);
        LSTATUS status = ERROR_SUCCESS;
        DWORD index = 0;
        while (status == ERROR_SUCCESS || status == static_cast<LSTATUS>(ERROR_MORE_DATA))
        {
            DWORD length = static_cast<DWORD>(child.size());
            status = Api<Ch>::EnumKey(open.Get(), index, child.data(), &length);
            ++index;
            if (status == ERROR_SUCCESS)
            {
                // If a child cannot be removed the loop ends, and the final DeleteKeyT then fails
                // as well because the key still has a subkey.
                if (!DeleteKeyRecPass(path, std::basic_string<Ch>(child.data(), length), view))
                    break;
                // The remaining children move down after a deletion, so the same index must be
                // read again. With children a and b, index 0 gives a, goes to 1, returns to 0 and
                // then gives b; without this step b would be missed.
                --index;
            }
        }
    }
    return DeleteKeyT(base, name, view);
}

template <class Ch>
bool YWinRegistry::DeleteKeyRecT(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name,
                                 IERegistry view)
{
    if (view != E_REG_DefaultThen64Bit)
        return DeleteKeyRecPass(parent, name, view);
    // Both passes run whatever the first one returns. When the two views show the same key, the
    // first pass removes it and the second finds nothing and returns false, so one success is
    // enough.
    bool const first = DeleteKeyRecPass(parent, name, E_REG_Default);
    bool const second = DeleteKeyRecPass(parent, name, E_REG_64Bit);
    // KeyExistsT overwrites m_LastError and ends with a not-found status after a successful
    // deletion. The status of the deletion is saved here and restored below.
    LSTATUS const status = m_LastError;
    std::basic_string<Ch> const path = YStringTools::EndBackSlash2(parent) + name;
    bool const gone = !KeyExistsT(path, E_REG_Default) && !KeyExistsT(path, E_REG_64Bit);
    m_LastError = status;
    // A success in one view does not count if the key can still be opened in the other.
    return (first || second) && gone;
}

bool YWinRegistry::DeleteKeyRec(std::wstring const& parent, std::wstring const& name, IERegistry view)
{
    return DeleteKeyRecT(parent, name, view);
}

bool YWinRegistry::DeleteKeyRec(std::string const& parent, std::string const& name, IERegistry view)
{
    return DeleteKeyRecT(parent, name, view);
}

// Takes no view argument, so it works on the default view only.
template <class Ch> bool YWinRegistry::DeleteValueT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name)
{
    IOpenKey open;
    m_LastError = Api<Ch>::Open(m_RootKey, key, KEY_WRITE, open.Ref());
    if (m_LastError != ERROR_SUCCESS)
        return false;
    m_LastError = Api<Ch>::DeleteValue(open.Get(), name);
    return m_LastError == ERROR_SUCCESS;
}

bool YWinRegistry::DeleteValue(std::wstring const& key, std::wstring const& name)
{
    return DeleteValueT(key, name);
}

bool YWinRegistry::DeleteValue(std::string const& key, std::string const& name)
{
    return DeleteValueT(key, name);
}

// A key counts as existing if it can be opened for reading. One that exists but denies access also
// gives false, and m_LastError tells the two cases apart.
template <class Ch> bool YWinRegistry::KeyExistsT(std::basic_string<Ch> const& key, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        m_LastError = Api<Ch>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref());
        ok = m_LastError == ERROR_SUCCESS;
    }
    if (!ok && view == E_REG_DefaultThen64Bit)
        return KeyExistsT(key, E_REG_64Bit);
    return ok;
}

bool YWinRegistry::KeyExists(std::wstring const& key, IERegistry view)
{
    return KeyExistsT(key, view);
}

bool YWinRegistry::KeyExists(std::string const& key, IERegistry view)
{
    return KeyExistsT(key, view);
}

// Asks only for the size of the data, so a value of any type and length counts, even an empty one.
// An empty name addresses the key's default value.
template <class Ch>
bool YWinRegistry::ValueExistsT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name, IERegistry view)
{
    bool ok = false;
    {
        IOpenKey open;
        m_LastError = Api<Ch>::Open(m_RootKey, key, KEY_READ | ViewAccess(view), open.Ref());
        if (m_LastError == ERROR_SUCCESS)
        {
            DWORD size = 0;
            m_LastError = Api<Ch>::Query(open.Get(), name, nullptr, nullptr, &size);
            ok = m_LastError == ERROR_SUCCESS;
        }
    }
    if (!ok && view == E_REG_DefaultThen64Bit)
        return ValueExistsT(key, name, E_REG_64Bit);
    return ok;
}

bool YWinRegistry::ValueExists(std::wstring const& key, std::wstring const& name, IERegistry view)
{
    return ValueExistsT(key, name, view);
}

bool YWinRegistry::ValueExists(std::string const& key, std::string const& name, IERegistry view)
{
    return ValueExistsT(key, name, view);
}
