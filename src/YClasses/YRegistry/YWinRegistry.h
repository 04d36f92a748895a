// Registry access relative to one root key, in a chosen registry view. No operation throws: failures
// answer false and leave the outputs untouched; GetLastError tells the status of the last recorded call.
#pragma once

#include "win32/Registry.h"

#include <list>
#include <string>
#include <utility>

class YBuffer;

class YWinRegistry
{
public:
    enum IERegistry : int
    {
        E_REG_Default = 0,         // the process's own view
        E_REG_32Bit = 1,           // KEY_WOW64_32KEY
        E_REG_64Bit = 2,           // KEY_WOW64_64KEY
        E_REG_DefaultThen64Bit = 3 // the default view, then the 64-bit one
    };

    // (value name, value type)
    using IValueList = std::list<std::pair<std::wstring, DWORD>>;
    using IKeyList = std::list<std::wstring>;

    YWinRegistry();
    explicit YWinRegistry(HKEY root);

    void SetRootKey(HKEY root);
    HKEY GetRootKey() const { return m_RootKey; }
    LSTATUS GetLastError() const { return m_LastError; }

    // REG_SZ or REG_EXPAND_SZ (not expanded), up to 5200 characters.
    bool ReadString(std::wstring const& key, std::wstring const& name, std::wstring& value,
                    IERegistry view = E_REG_Default);
    bool ReadString(std::string const& key, std::string const& name, std::string& value,
                    IERegistry view = E_REG_Default);
    bool ReadString(std::string const& key, std::string const& name, std::wstring& value,
                    IERegistry view = E_REG_Default);

    // REG_BINARY: a new array (the caller frees it with delete[]) and its size in bytes.
    bool ReadBinary(std::wstring const& key, std::wstring const& name, wchar_t*& data, DWORD& size,
                    IERegistry view = E_REG_Default);
    // REG_BINARY appended to the buffer.
    bool ReadBinary(std::wstring const& key, std::wstring const& name, YBuffer& buffer,
                    IERegistry view = E_REG_Default);

    // REG_DWORD only.
    bool ReadDWORDValue(std::wstring const& key, std::wstring const& name, DWORD& value,
                        IERegistry view = E_REG_Default);

    // Appends to the list; with view 3 the second pass appends too, and its result is the answer.
    bool EnumValues(std::wstring const& key, IValueList& values, IERegistry view = E_REG_Default);
    bool EnumKeys(std::wstring const& key, IKeyList& keys, IERegistry view = E_REG_Default);

    // Creates the key when missing and stores a REG_SZ; failures are logged.
    bool WriteString(std::wstring const& key, std::wstring const& name, std::wstring const& value,
                     IERegistry view = E_REG_Default);
    bool WriteString(std::string const& key, std::string const& name, std::wstring const& value,
                     IERegistry view = E_REG_Default);

    // Deletes a sub-key without sub-keys of its own.
    bool DeleteKey(std::wstring const& parent, std::wstring const& name, IERegistry view = E_REG_Default);
    bool DeleteKey(std::string const& parent, std::string const& name, IERegistry view = E_REG_Default);
    // Deletes a key with its whole tree, in the requested view; view 3 answers true when the key is
    // gone from both views.
    bool DeleteKeyRec(std::wstring const& parent, std::wstring const& name, IERegistry view = E_REG_Default);
    bool DeleteKeyRec(std::string const& parent, std::string const& name, IERegistry view = E_REG_Default);

    bool DeleteValue(std::wstring const& key, std::wstring const& name);
    bool DeleteValue(std::string const& key, std::string const& name);

    bool KeyExists(std::wstring const& key, IERegistry view = E_REG_Default);
    bool KeyExists(std::string const& key, IERegistry view = E_REG_Default);
    bool ValueExists(std::wstring const& key, std::wstring const& name, IERegistry view = E_REG_Default);
    bool ValueExists(std::string const& key, std::string const& name, IERegistry view = E_REG_Default);

private:
    template <class Ch>
    bool ReadStringT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name, std::basic_string<Ch>& value,
                     IERegistry view);
    template <class Ch>
    bool WriteStringT(std::basic_string<Ch> const& key, std::wstring const& name, std::wstring const& value,
                      IERegistry view);
    template <class Ch>
    bool DeleteKeyT(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name, IERegistry view);
    template <class Ch>
    bool DeleteKeyRecT(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name, IERegistry view);
    template <class Ch>
    bool DeleteKeyRecPass(std::basic_string<Ch> const& parent, std::basic_string<Ch> const& name, IERegistry view);
    template <class Ch> bool DeleteValueT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name);
    template <class Ch> bool KeyExistsT(std::basic_string<Ch> const& key, IERegistry view);
    template <class Ch>
    bool ValueExistsT(std::basic_string<Ch> const& key, std::basic_string<Ch> const& name, IERegistry view);

    void LogWriteFailure(char const* step) const;

    HKEY m_RootKey;
    LSTATUS m_LastError;
};
