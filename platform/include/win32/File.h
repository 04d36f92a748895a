// Win32 file functions over POSIX descriptors. Paths arrive in the internal Windows form (see PathEdge.h).
#pragma once

#include "win32/FileIdentity.h"
#include "win32/Handle.h"
#include "win32/WinTypes.h"

#include <string>

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Asynchronous I/O is not offered; a non-null OVERLAPPED is refused with ERROR_INVALID_PARAMETER.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Share modes do not exist on Linux and are accepted without effect. CREATE_ALWAYS removes an existing name (a
// symbolic link itself, never its target) and creates the file exclusively without following links.
// FILE_FLAG_DELETE_ON_CLOSE removes the name when the handle is closed. Every descriptor is close-on-exec.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);
// The narrow form takes UTF-8 (the ANSI code page here).
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                   HANDLE hTemplateFile);

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped);
BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped);
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                      DWORD dwMoveMethod);
BOOL GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
BOOL SetEndOfFile(HANDLE hFile);
BOOL FlushFileBuffers(HANDLE hFile);
// Creation time is the birth time where the file system knows it, else the write time; setting it is skipped.
BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
BOOL SetFileTime(HANDLE hFile, FILETIME const* lpCreationTime, FILETIME const* lpLastAccessTime,
                 FILETIME const* lpLastWriteTime);

enum GET_FILEEX_INFO_LEVELS : int
{
    GetFileExInfoStandard = 0,
    GetFileExMaxInfoLevel = 1
};

struct WIN32_FILE_ATTRIBUTE_DATA
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// The attributes, times and size of a name without opening it; a link is followed (as GetFileAttributesW follows
// it here). The creation time is as GetFileTime gives it.
BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation);

BOOL DeleteFileW(LPCWSTR lpFileName);
BOOL DeleteFileA(LPCSTR lpFileName);
DWORD GetFileAttributesW(LPCWSTR lpFileName);
DWORD GetFileAttributesA(LPCSTR lpFileName);

// Full path of an internal path: relative names are taken from the current folder, "." and ".." are resolved
// lexically. Returns the length without the terminator, or the size needed (with it) when the buffer is too small.
DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart);
// Volume figures from statvfs; a sector counts 512 bytes.
BOOL GetDiskFreeSpaceW(LPCWSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
BOOL GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                       LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);

namespace platform
{
// A flag of this stand-in for CreateFileW/CreateFileA (it has no Windows value): a file created gets mode 0600, a
// link at the name is refused (never followed, never removed), an existing file that is to be overwritten is
// emptied in place instead of replaced, and only a regular file is opened (a FIFO is refused, not waited on).
constexpr DWORD kOwnerOnlyNoFollow = 0x00008000u;

// FILETIME <-> POSIX time (seconds and nanoseconds since 1970).
FILETIME FileTimeFromUnix(long long seconds, long nanoseconds);
void FileTimeToUnix(FILETIME const& ft, long long& seconds, long& nanoseconds);
// The descriptor behind a file handle, or -1.
int FileHandleDescriptor(HANDLE hFile);
// Reads up to count bytes from a file position without moving the handle's file pointer, so several threads may
// read one handle at once. Fewer bytes only at the end of the file.
BOOL ReadFileAt(HANDLE hFile, LPVOID lpBuffer, DWORD count, unsigned long long position, LPDWORD lpNumberOfBytesRead);
// Creates an empty file only the owner may read and write, exclusively and never through a symbolic link
// (for names in shared folders); ERROR_SUCCESS or the Win32 code (ERROR_FILE_EXISTS when the name is taken).
DWORD CreatePrivateFile(std::wstring const& internalPath);

// Opens an existing file for reading with one open that never blocks (a FIFO or a device swapped in is refused,
// not waited on) and describes what was opened. Only a regular file is kept: anything else is closed and answers
// ERROR_ACCESS_DENIED. Links are followed unless followLinks is false: a link at the name is then refused
// (ERROR_CANT_RESOLVE_FILENAME).
HANDLE OpenRegularFileForRead(std::wstring const& internalPath, FileIdentity& identity, bool followLinks = true);
// Creates a new file for reading and writing, exclusively, never through a link, readable and writable by its
// owner only. A taken name (whatever stands there) is left alone and answers ERROR_FILE_EXISTS.
HANDLE CreateNewPrivateFile(std::wstring const& internalPath, FileIdentity& identity);
// Creates a file without a name in the folder that holds the name given (the name itself is not made), for reading
// and writing, readable and writable by its owner only: it goes when its last handle is closed unless it is named
// first. ERROR_NOT_SUPPORTED where the file system has no unnamed files (or /proc, through which it is named, is
// missing).
HANDLE CreateUnnamedPrivateFile(std::wstring const& internalPath, FileIdentity& identity);
// Gives a file made by CreateUnnamedPrivateFile a name in the same file system. A taken name (whatever stands there)
// is left alone and answers ERROR_FILE_EXISTS.
BOOL NameUnnamedFile(HANDLE hFile, std::wstring const& internalPath);
// Describes an open file.
bool GetHandleIdentity(HANDLE hFile, FileIdentity& identity);
// Gives an open file the permission bits (0777) of mode masked by the process's file-creation mask, as a copy
// made by cp gets them.
BOOL SetFileModeMasked(HANDLE hFile, unsigned int mode);
// A file handle over an open descriptor (owned from then on); posixPath is only for the record.
HANDLE HandleFromDescriptor(int fd, std::string const& posixPath);
// The process's file-creation mask, read without changing it (0077 when it cannot be read).
unsigned int CurrentUmask();
} // namespace platform
