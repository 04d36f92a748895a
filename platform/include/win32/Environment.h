// Process environment, temporary folder, user and computer names. Narrow texts are UTF-8.
#pragma once

#include "win32/WinTypes.h"

// The value's length without the null when it fits the buffer, else the size needed with the null;
// 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable. A name that is empty or holds '=' is refused.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

// $TMPDIR when it is an absolute path, else /tmp; in the internal form with a trailing backslash.
// The length without the null when it fits, else the size needed.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetTempPathA(DWORD size, LPSTR buffer);

// The effective user's login name; the size is in characters with the null, set to the size needed
// (ERROR_INSUFFICIENT_BUFFER) when the buffer is too small, to the characters copied with the null on success.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
// The host name up to its first dot; the size is in characters: with the null needed on
// ERROR_BUFFER_OVERFLOW, without it on success.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
