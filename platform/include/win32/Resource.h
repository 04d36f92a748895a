// Module resources. Resources come only from tables compiled into the program and registered with
// platform::AddModuleResource; no module file is ever read for them. Writing resources into module
// files is not possible here: BeginUpdateResourceW fails with ERROR_CALL_NOT_IMPLEMENTED.
#pragma once

#include "win32/Heap.h"
#include "win32/WinTypes.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// An integer identifier carried in a name pointer (low 16 bits).
inline LPCWSTR MAKEINTRESOURCEW(WORD id)
{
    return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id));
}
inline bool IS_INTRESOURCE(LPCWSTR name)
{
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

// A null module is the executable of the process. Text names and types compare without case.
// ERROR_RESOURCE_DATA_NOT_FOUND for a module without resources, ERROR_RESOURCE_TYPE_NOT_FOUND and
// ERROR_RESOURCE_NAME_NOT_FOUND for a missing type or name.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);

HANDLE BeginUpdateResourceW(LPCWSTR fileName, BOOL deleteExisting);
BOOL UpdateResourceW(HANDLE update, LPCWSTR type, LPCWSTR name, WORD language, LPVOID data, DWORD size);
BOOL EndUpdateResourceA(HANDLE update, BOOL discard);

namespace platform
{
// Adds a compiled-in resource of a module (null: the executable); the data is not copied and must
// live as long as the program. A later entry of the same module, type and name replaces it.
void AddModuleResource(HMODULE module, LPCWSTR name, LPCWSTR type, void const* data, DWORD size);
} // namespace platform
