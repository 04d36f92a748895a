// CopyFileExW: the CopyFileW stand-in with a progress routine, called before the first byte and after each MiB.
#pragma once

#include "win32/Handle.h"
#include "win32/WinTypes.h"

using LPBOOL = BOOL*;

constexpr DWORD ERROR_REQUEST_ABORTED = 1235;

constexpr DWORD COPY_FILE_FAIL_IF_EXISTS = 0x00000001;
constexpr DWORD COPY_FILE_NO_BUFFERING = 0x00001000;

constexpr DWORD PROGRESS_CONTINUE = 0;
constexpr DWORD PROGRESS_CANCEL = 1;
constexpr DWORD PROGRESS_STOP = 2;
constexpr DWORD PROGRESS_QUIET = 3;

constexpr DWORD CALLBACK_CHUNK_FINISHED = 0x00000000;
constexpr DWORD CALLBACK_STREAM_SWITCH = 0x00000001;

using LPPROGRESS_ROUTINE = DWORD (*)(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred,
                                     LARGE_INTEGER streamSize, LARGE_INTEGER streamBytesTransferred, DWORD streamNumber,
                                     DWORD callbackReason, HANDLE sourceFile, HANDLE destinationFile, LPVOID data);

// The copy is written beside the target and moved in only when complete, so a cancelled or failed copy leaves
// an existing target as it was. PROGRESS_CANCEL or PROGRESS_STOP fails with ERROR_REQUEST_ABORTED, as does
// *cancel turning TRUE; PROGRESS_QUIET stops the reports. The handles given to the routine are null.
BOOL CopyFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, LPPROGRESS_ROUTINE progressRoutine, LPVOID data,
                 LPBOOL cancel, DWORD copyFlags);
