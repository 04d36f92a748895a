// The VCL runtime's exception classes and the address of the exception being handled.
#pragma once

#include "win32/WinTypes.h"

#include <string>

// Root of the runtime's exceptions. Not a std::exception: catch sites catch it in a clause of its own.
class Exception
{
public:
    explicit Exception(std::wstring const& message) : Message(message) {}
    explicit Exception(wchar_t const* message) : Message(message != nullptr ? message : L"") {}
    // Narrow text is UTF-8.
    explicit Exception(std::string const& message);
    explicit Exception(char const* message);
    virtual ~Exception() = default;

    std::wstring Message;
    int HelpContext = 0;
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

class EFilerError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

class EReadError : public EFilerError
{
public:
    using EFilerError::EFilerError;
};

class EWriteError : public EFilerError
{
public:
    using EFilerError::EFilerError;
};

class EOleSysError : public Exception
{
public:
    EOleSysError(std::wstring const& message, HRESULT errorCode, int helpContext = 0)
        : Exception(message), ErrorCode(errorCode)
    {
        HelpContext = helpContext;
    }

    HRESULT ErrorCode;
};

class EOleException : public EOleSysError
{
public:
    EOleException(std::wstring const& message, HRESULT errorCode, std::wstring const& source,
                  std::wstring const& helpFile = std::wstring(), int helpContext = 0)
        : EOleSysError(message, errorCode, helpContext), Source(source), HelpFile(helpFile)
    {
    }

    std::wstring Source;
    std::wstring HelpFile;
};

// The address of the exception object being handled on this thread; null outside a handler.
void* ExceptAddr();
