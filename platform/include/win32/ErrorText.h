// System texts of error codes (the English message table of the codes this layer produces).
#pragma once

#include "win32/Memory.h"
#include "win32/WinTypes.h"

#include <cstdarg>

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_NEUTRAL = 0x0000;
constexpr DWORD LANG_USER_DEFAULT = 0x0400;
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM is served; texts end in CR LF as the system's do. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument receives a LocalAlloc block (release with LocalFree).
// Returns the characters written without the NUL; 0 and ERROR_MR_MID_NOT_FOUND for an unknown code.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
