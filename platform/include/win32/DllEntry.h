// What a module's entry point is told by the loader.
#pragma once

#include "win32/WinTypes.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// The loader here never calls a module for thread starts and ends; kept for the entry point's contract.
BOOL DisableThreadLibraryCalls(HMODULE module);
