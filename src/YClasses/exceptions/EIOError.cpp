#include "exceptions/EIOError.h"

#include "YStringTools/YStringTools.h"

#include <iterator>

namespace
{
char const* const IOErrorNames[] = {"NotSet",
                                    "Success",
                                    "NoError",
                                    "UnknownError",
                                    "InvalidOpenMode",
                                    "UnsupportedOpenMode",
                                    "FileNotOpen",
                                    "FileAlreadyOpen",
                                    "EOF",
                                    "FileAlreadyExists",
                                    "FileNotFound",
                                    "IOError",
                                    "DiskFull",
                                    "NotOpenInReadMode",
                                    "NotOpenInWriteMode",
                                    "InvalidParameter",
                                    "DeviceDisconnected",
                                    "NotImplemented",
                                    "AccessDenied",
                                    "Busy",
                                    "Permission",
                                    "TimeOut",
                                    "OutOfMemory",
                                    "OutOfSpace",
                                    "NoVFSHandler",
                                    "SharingViolation",
                                    "ReadOverflow",
                                    "Aborted",
                                    "Canceled",
                                    "ReadOnly",
                                    "CantMakeBufferSmaller",
                                    "CantChangeFileObject",
                                    "FileObjectNotSet",
                                    "NotOpened",
                                    "FileWrite",
                                    "PasswordProtected",
                                    "InvalidPassword",
                                    "MissingDependency",
                                    "LoadEncryptionKeys",
                                    "DecryptionError",
                                    "InternetConnection",
                                    "BadChecksum",
                                    "RestartApp",
                                    "DeviceKeypadLocked"};

std::wstring Widen(std::string const& text)
{
    std::wstring wide;
    YStringTools::StrToWStr(text, wide);
    return wide;
}
} // namespace

std::string ToStr(EIOError error)
{
    long long const index = static_cast<long long>(error) + 1;
    if (index >= 0 && index < static_cast<long long>(std::size(IOErrorNames)))
        return IOErrorNames[index];
    return "<ERROR: unknown io error> - " + std::to_string(static_cast<std::int32_t>(error));
}

std::wstring ToWStr(EIOError error)
{
    return Widen(ToStr(error));
}

std::string ToStr(EResult result)
{
    switch (result)
    {
    case E_RES_False:
        return "FALSE";
    case E_RES_True:
        return "TRUE";
    case E_RES_Error:
        return "Error";
    }
    return "<ERROR: unknown result> - " + std::to_string(static_cast<std::int32_t>(result));
}

std::wstring ToWStr(EResult result)
{
    return Widen(ToStr(result));
}
