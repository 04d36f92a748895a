// Dynamic libraries and module names over dlopen/dlsym.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "win32/WinTypes.h"

#include <string>

using FARPROC = INT_PTR (*)();
using DLL_DIRECTORY_COOKIE = void*;

struct MODULEINFO
{
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
};

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x00000100;
constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x00000200;
constexpr DWORD LOAD_LIBRARY_SEARCH_USER_DIRS = 0x00000400;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;
constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x00001000;

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x00000001;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// A bare name is looked for in the folders added with AddDllDirectory (with LOAD_LIBRARY_SEARCH_USER_DIRS),
// in the folder set with SetDllDirectoryW, then by the system loader (sonames, never the current folder).
// A name with a folder must be absolute. Failures set 126 (load) or 127 (look-up); the loader's own text is
// kept per thread (platform::LastLoaderErrorText).
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Pseudo modules stand for system libraries: "kernel32" (AddDllDirectory, RemoveDllDirectory, LCIDToLocaleName,
// GetLocaleInfoEx, QueryFullProcessImageNameW), "PSAPI.DLL" (win32/Psapi.h), "User32.dll" (the DPI setters of
// win32/Dpi.h) and "Shcore.dll" (SetProcessDpiAwareness); all of them also load by their bare names.
HMODULE GetModuleHandleA(LPCSTR moduleName);
HMODULE GetModuleHandleW(LPCWSTR moduleName);
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module);

// Names come back in the internal Windows form (every '/' turned into '\').
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

HANDLE GetCurrentProcess();
BOOL GetModuleInformation(HANDLE process, HMODULE module, MODULEINFO* info, DWORD size);

UINT SetErrorMode(UINT mode);
UINT GetErrorMode();
BOOL SetDllDirectoryW(LPCWSTR pathName);
DLL_DIRECTORY_COOKIE AddDllDirectory(LPCWSTR newDirectory);
BOOL RemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie);

namespace platform
{
// The system loader's message for this thread's last failed load or look-up.
std::wstring LastLoaderErrorText();
// The readable parts of a loaded module's image as (offset from GetModuleInformation's base, length), in address
// order; the gaps between them may not be read. Empty for an unknown module.
std::vector<std::pair<std::size_t, std::size_t>> ReadableModuleRanges(HMODULE module);
} // namespace platform
