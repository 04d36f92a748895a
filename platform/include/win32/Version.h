// Version resources. Linux files carry none: a resource exists only where one was attached to a file with
// platform::RegisterVersionResource (the module attaches its own). Other files answer
// ERROR_RESOURCE_TYPE_NOT_FOUND.
#pragma once

#include "win32/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VFT_UNKNOWN = 0;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;

using PUINT = UINT*;

// The block has the Win32 layout (nodes of length, value length, type, key, value and children, each aligned to
// four bytes) with the text unit of the call's width: wchar_t for the W calls, UTF-8 bytes for the A calls.
// Sizes and blocks are made afresh on each call.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// A buffer smaller than the block is refused (ERROR_INSUFFICIENT_BUFFER).
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO; other paths walk the keys (ASCII case ignored). Text values give their length in
// characters with the NUL, binary values in bytes. A missing node: ERROR_RESOURCE_TYPE_NOT_FOUND.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

namespace platform
{
// What a version resource holds.
struct VersionResource
{
    bool hasFixedInfo = true;
    VS_FIXEDFILEINFO fixedInfo = {VS_FFI_SIGNATURE, VS_FFI_STRUCVERSION, 0, 0, 0, 0, 0x3F, 0, 0, VFT_UNKNOWN, 0, 0, 0};
    // The bytes of "\VarFileInfo\Translation" (pairs of 16-bit language and code page); absent when false.
    bool hasTranslation = true;
    std::vector<BYTE> translation;
    // "\StringFileInfo\<key>\<name>" = value; key as eight hexadecimal digits ("040904b0").
    struct StringTable
    {
        std::wstring key;
        std::vector<std::pair<std::wstring, std::wstring>> values;
    };
    std::vector<StringTable> stringTables;
};

// Attaches a resource to the file at a POSIX path (the file itself, by device and inode, whatever name reaches it).
// False when the file cannot be found or the block would exceed the 64 KiB the layout can describe.
bool RegisterVersionResource(std::string const& posixPath, VersionResource const& resource);
// Detaches the resource of the file at the path; false when it had none.
bool UnregisterVersionResource(std::string const& posixPath);
} // namespace platform
