// Input/output error codes and three-valued results, with their text forms.
#pragma once

#include <cstdint>
#include <string>

enum EIOError : std::int32_t
{
    E_IOE_NotSet = -1,
    E_IOE_Success = 0,
    E_IOE_NoError = 1,
    E_IOE_UnknownError = 2,
    E_IOE_InvalidOpenMode = 3,
    E_IOE_UnsupportedOpenMode = 4,
    E_IOE_FileNotOpen = 5,
    E_IOE_FileAlreadyOpen = 6,
    E_IOE_EOF = 7,
    E_IOE_FileAlreadyExists = 8,
    E_IOE_FileNotFound = 9,
    E_IOE_IOError = 10,
    E_IOE_DiskFull = 11,
    E_IOE_NotOpenInReadMode = 12,
    E_IOE_NotOpenInWriteMode = 13,
    E_IOE_InvalidParameter = 14,
    E_IOE_DeviceDisconnected = 15,
    E_IOE_NotImplemented = 16,
    E_IOE_AccessDenied = 17,
    E_IOE_Busy = 18,
    E_IOE_Permission = 19,
    E_IOE_TimeOut = 20,
    E_IOE_OutOfMemory = 21,
    E_IOE_OutOfSpace = 22,
    E_IOE_NoVFSHandler = 23,
    E_IOE_SharingViolation = 24,
    E_IOE_ReadOverflow = 25,
    E_IOE_Aborted = 26,
    E_IOE_Canceled = 27,
    E_IOE_ReadOnly = 28,
    E_IOE_CantMakeBufferSmaller = 29,
    E_IOE_CantChangeFileObject = 30,
    E_IOE_FileObjectNotSet = 31,
    E_IOE_NotOpened = 32,
    E_IOE_FileWrite = 33,
    E_IOE_PasswordProtected = 34,
    E_IOE_InvalidPassword = 35,
    E_IOE_MissingDependency = 36,
    E_IOE_LoadEncryptionKeys = 37,
    E_IOE_DecryptionError = 38,
    E_IOE_InternetConnection = 39,
    E_IOE_BadChecksum = 40,
    E_IOE_RestartApp = 41,
    E_IOE_DeviceKeypadLocked = 42
};

enum EResult : std::int32_t
{
    E_RES_Error = -1,
    E_RES_False = 0,
    E_RES_True = 1
};

// "NotSet" … "DeviceKeypadLocked"; other values "<ERROR: unknown io error> - <value>".
std::string ToStr(EIOError error);
std::wstring ToWStr(EIOError error);
// "Error", "FALSE", "TRUE"; other values "<ERROR: unknown result> - <value>".
std::string ToStr(EResult result);
std::wstring ToWStr(EResult result);
