// Errors raised by the HEIF box reader.
#pragma once

#include "exceptions/YException.h"

#include <cstdint>
#include <string>

// Defines the error codes and the exception that carries them together with a data value and a box
// type. Failures are negative and NoError is 1, so 0 names no code. YQT_THROW selects the
// constructor that takes a code and adds the source position. A new code also needs a case in
// CodeToStr.
enum class YQT_Error : std::int32_t
{
    NoError = 1,
    ReadOverflow = -1,
    ReadUnderflow = -2,
    WriteVarSizeUpgradeNotSupported = -3,
    WriteSizeTooBig = -4,
    WriteSizeUnexpected64bit = -5,
    WriteNotCachedUnknownAtom = -6,
    WriteNotImplemented = -7,
    InvalidFlagsSize = -8,
    UnknownSizeSize = -9,
    UnknownAtomVersion = -10,
    UnknownElement = -11,
    InvalidChildIndex = -12,
    SourceBufferNotSet = -13,
    UnsupportedDataLocation = -14,
    UnsupportedImageFormat = -15,
    ProbablyCorrupted = -16,
};

class YQT_Exception : public YException
{
public:
    // Carries no code and no source position; the other two constructors add them.
    YQT_Exception(std::string const& message, std::uint64_t data, std::string const& atomID);
    YQT_Exception(std::string const& message, std::uint64_t data, std::string const& atomID, char const* function,
                  char const* file, std::uint32_t line);
    YQT_Exception(std::string const& message, YQT_Error code, std::uint64_t data, std::string const& atomID,
                  char const* function, char const* file, std::uint32_t line);
    ~YQT_Exception() override;

    std::wstring Format(char const* function, char const* file, unsigned line) const override;
    std::wstring CodeToStr(int code) const override;

    std::uint64_t Offset() const { return m_Offset; }
    std::string const& AtomID() const { return m_AtomID; }

private:
    // Callers in the box classes pass the buffer's current offset, so this tells where reading or
    // writing stopped.
    std::uint64_t m_Offset = 0;
    std::string m_AtomID;
};

// Throws a YQT_Exception naming the calling function and source position.
#define YQT_THROW(message, code, data, atomID)                                                                         \
    throw YQT_Exception((message), (code), (data), (atomID), __func__, Y_SRC_FILE, __LINE__)
