/*
 * Keeps an in-process table of module resources and serves the Win32 resource calls from it.
 * AddModuleResource fills the table; FindResourceW searches it by module, type and name and hands
 * out the entry's address as the handle, which LoadResource and SizeofResource look up again
 * before use. One mutex guards the table. The calls that would update resources in a file just
 * fail with an error.
 */
#include "win32/Resource.h"

#include "win32/ForkSafety.h"

#include <cwctype>
#include <list>
#include <mutex>
#include <string>

namespace
{
// A resource name or type: an integer identifier or a text.
struct IKey
{
    bool isId = false;
    WORD id = 0;
    std::wstring text;

    // Needs a value that is not null: null would count as identifier 0, so callers refuse it
    // first.
    static IKey Of(LPCWSTR value)
    {
        IKey key;
        if (IS_INTRESOURCE(value))
        {
            key.isId = true;
            key.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
        }
        else
        {
            // Folded to upper case here, so that "Icon" and "ICON" compare equal later.
            for (LPCWSTR p = value; *p; ++p)
                key.text.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(*p))));
        }
        return key;
    }
    bool operator==(IKey const& other) const
    {
        // Identifier 5 and the text "5" are different keys.
        return isId == other.isId && (isId ? id == other.id : text == other.text);
    }
};

struct IEntry
{
    HMODULE module;
    IKey name;
    IKey type;
    // Not copied: the bytes must outlive every use of the resource.
    void const* data;
    DWORD size;
};

std::mutex& Lock()
{
    // Never deleted, so it still works while static objects are destroyed at exit; made on first
    // call, as g_Fork needs it during static initialization.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

platform::ForkSafeLock const g_Fork(platform::ForkRank::Resources, Lock());

// Entries are never removed, so their addresses serve as resource handles.
std::list<IEntry>& Table()
{
    static std::list<IEntry>* table = new std::list<IEntry>;
    return *table;
}

// Call with Lock() held. The handle is only compared with entry addresses, never dereferenced, so
// a null or foreign one gives nullptr.
IEntry const* Entry(HRSRC resource)
{
    for (auto const& entry : Table())
    {
        if (reinterpret_cast<HRSRC>(const_cast<IEntry*>(&entry)) == resource)
            return &entry;
    }
    return nullptr;
}

// Stands in for null data, so that a null from LoadResource always means failure.
char g_Empty = 0;
} // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (!name || !type)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    IKey const wantedName = IKey::Of(name);
    IKey const wantedType = IKey::Of(type);
    std::lock_guard<std::mutex> guard(Lock());
    bool anyInModule = false;
    bool typeFound = false;
    for (auto& entry : Table())
    {
        if (entry.module != module)
            continue;
        anyInModule = true;
        if (!(entry.type == wantedType))
            continue;
        typeFound = true;
        if (entry.name == wantedName)
            return reinterpret_cast<HRSRC>(&entry);
    }
    // Reports the first level that failed: no entry for the module, then none of the type, then
    // none of the name.
    SetLastError(!anyInModule ? ERROR_RESOURCE_DATA_NOT_FOUND
                 : !typeFound ? ERROR_RESOURCE_TYPE_NOT_FOUND
                              : ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    std::lock_guard<std::mutex> guard(Lock());
    IEntry const* entry = Entry(resource);
    if (!entry)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(entry->data ? entry->data : &g_Empty);
}

LPVOID LockResource(HGLOBAL resource)
{
    // LoadResource already returned the data pointer itself.
    return resource;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    std::lock_guard<std::mutex> guard(Lock());
    IEntry const* entry = Entry(resource);
    if (!entry)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return entry->size;
}

HANDLE BeginUpdateResourceW(LPCWSTR, BOOL)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

BOOL UpdateResourceW(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

BOOL EndUpdateResourceA(HANDLE, BOOL)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

namespace platform
{
void AddModuleResource(HMODULE module, LPCWSTR name, LPCWSTR type, void const* data, DWORD size)
{
    if (!name || !type)
        return;
    // The key texts are built before the lock is taken, which keeps the locked part short.
    IEntry entry{module, IKey::Of(name), IKey::Of(type), data, size};
    std::lock_guard<std::mutex> guard(Lock());
    for (auto& existing : Table())
    {
        if (existing.module == module && existing.name == entry.name && existing.type == entry.type)
        {
            // Replaced in place, so a handle already given out stays valid and now leads to the
            // new data.
            existing.data = data;
            existing.size = size;
            return;
        }
    }
    Table().push_back(std::move(entry));
}
} // namespace platform
