// An IStream over a file, as the shell's file stream behaves (read, write, seek, stat).
#pragma once

#include "com/ObjIdl.h"

// STGM access and creation flags understood here.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
constexpr DWORD STGM_CREATE = 0x00001000;
constexpr DWORD STGM_FAILIFTHERE = 0x00000000;

// Opens pszFile (internal Windows path form) into *ppstm. Creation honours STGM_CREATE and
// fCreate; a missing file answers STG_E_FILENOTFOUND, other failures the Win32 error as HRESULT.
HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate, IStream* pstmTemplate,
                               IStream** ppstm);
