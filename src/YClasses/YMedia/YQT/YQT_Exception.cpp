/*
 * Builds box reader errors and turns them into text. The constructors pass message, code and
 * source position to the base through Set, and keep the data value and box type here. Format
 * extends the base text with those two, and CodeToStr maps a numeric code to its name.
 */
#include "YMedia/YQT/YQT_Exception.h"

#include "YStringTools/YStringTools.h"

YQT_Exception::YQT_Exception(std::string const& message, std::uint64_t data, std::string const& atomID)
    : YException(), m_Offset(data), m_AtomID(atomID)
{
    // No source position is known here, so function and file are empty and the line is 0.
    Set(message, "", "", 0);
}

YQT_Exception::YQT_Exception(std::string const& message, std::uint64_t data, std::string const& atomID,
                             char const* function, char const* file, std::uint32_t line)
    : YException(), m_Offset(data), m_AtomID(atomID)
{
    Set(message, function, file, line);
}

YQT_Exception::YQT_Exception(std::string const& message, YQT_Error code, std::uint64_t data, std::string const& atomID,
                             char const* function, char const* file, std::uint32_t line)
    : YException(), m_Offset(data), m_AtomID(atomID)
{
    // The base takes the code as a plain int, which is why CodeToStr has to cast each enumerator
    // back for its comparison.
    Set(message, static_cast<int>(code), function, file, line);
}

YQT_Exception::~YQT_Exception() = default;

// Appends two bracketed lines to the base text, the data value in hexadecimal and then the box
// type. The type is walked as unsigned char so that a byte such as 0xA9 becomes 0x00A9 and is not
// sign-extended where char is signed.
std::wstring YQT_Exception::Format(char const* function, char const* file, unsigned line) const
{
    std::wstring text = YException::Format(function, file, line);
    text += L"\n[Data       - ";
    text += YStringTools::ToHexWStr(static_cast<unsigned long long>(m_Offset), false, L"0x");
    text += L"]\n[Data2      - ";
    // Box types are ASCII; other bytes are widened one to one.
    for (unsigned char c : m_AtomID)
        text += static_cast<wchar_t>(c);
    text += L"]";
    return text;
}

std::wstring YQT_Exception::CodeToStr(int code) const
{
    // Each enumerator needs its own case: one added to YQT_Error without a case here is reported
    // by the default text, the only one that carries the enum's name as a prefix.
    switch (code)
    {
    case static_cast<int>(YQT_Error::NoError):
        return L"NoError";
    case static_cast<int>(YQT_Error::ReadOverflow):
        return L"ReadOverflow";
    case static_cast<int>(YQT_Error::ReadUnderflow):
        return L"ReadUnderflow";
    case static_cast<int>(YQT_Error::WriteVarSizeUpgradeNotSupported):
        return L"WriteVarSizeUpgradeNotSupported";
    case static_cast<int>(YQT_Error::WriteSizeTooBig):
        return L"WriteSizeTooBig";
    case static_cast<int>(YQT_Error::WriteSizeUnexpected64bit):
        return L"WriteSizeUnexpected64bit";
    case static_cast<int>(YQT_Error::WriteNotCachedUnknownAtom):
        return L"WriteNotCachedUnknownAtom";
    case static_cast<int>(YQT_Error::WriteNotImplemented):
        return L"WriteNotImplemented";
    case static_cast<int>(YQT_Error::InvalidFlagsSize):
        return L"InvalidFlagsSize";
    case static_cast<int>(YQT_Error::UnknownSizeSize):
        return L"UnknownSizeSize";
    case static_cast<int>(YQT_Error::UnknownAtomVersion):
        return L"UnknownAtomVersion";
    case static_cast<int>(YQT_Error::UnknownElement):
        return L"UnknownElement";
    case static_cast<int>(YQT_Error::InvalidChildIndex):
        return L"InvalidChildIndex";
    case static_cast<int>(YQT_Error::SourceBufferNotSet):
        return L"SourceBufferNotSet";
    case static_cast<int>(YQT_Error::UnsupportedDataLocation):
        return L"UnsupportedDataLocation";
    case static_cast<int>(YQT_Error::UnsupportedImageFormat):
        return L"UnsupportedImageFormat";
    case static_cast<int>(YQT_Error::ProbablyCorrupted):
        return L"ProbablyCorrupted";
    default:
        return L"YQT_Error::UnknownError";
    }
}
