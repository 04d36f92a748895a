/*
 * Implements an exception that carries a narrow or a wide message, a code and the place of the
 * throw, and formats them as a record for a log. The constructors that take an origin go through
 * the Set overloads, which turn null pointers into empty strings and record the dynamic type's
 * name. Readers prefer the wide message and use the narrow one only when the wide one is empty.
 */
#include "exceptions/YException.h"
#include "win32/PathEdge.h"

#include "YStringTools/YStringTools.h"

#include <locale>
#include <sstream>
#include <typeinfo>

namespace
{
// Narrow texts are UTF-8; bytes that are not show as replacement characters.
std::wstring Widen(std::string const& text)
{
    // Takes any bytes, so a damaged message still yields a record.
    return platform::Utf8ToUtf32(text);
}
} // namespace

YException::YException()
{
    RecordName();
}

YException::YException(int code) : m_Code(code)
{
    RecordName();
}

YException::YException(std::string const& message) : m_Message(message)
{
    RecordName();
}

YException::YException(wchar_t const* message) : m_MessageW(message != nullptr ? message : L"")
{
    RecordName();
}

YException::YException(std::string const& message, char const* function, char const* file, unsigned int line)
{
    Set(message, function, file, line);
}

YException::YException(std::wstring const& message, char const* function, char const* file, unsigned int line)
{
    Set(message.c_str(), function, file, line);
}

YException::YException(std::string const& message, int code, char const* function, char const* file, unsigned int line)
{
    Set(message, code, function, file, line);
}

YException::YException(int code, char const* function, char const* file, unsigned int line)
{
    Set(std::string(), code, function, file, line);
}

YException::~YException() = default;

void YException::RecordName()
{
    // While a constructor runs, typeid sees only the class whose constructor is executing, so the
    // constructors here record YException. A derived class that calls Set from its own constructor
    // body gets its own name recorded.
    m_Name = typeid(*this).name();
}

void YException::Set(std::string const& message, char const* function, char const* file, unsigned int line)
{
    Set(message, 0, function, file, line);
}

void YException::Set(wchar_t const* message, char const* function, char const* file, unsigned int line)
{
    RecordName();
    m_Code = 0;
    // Building a std::wstring from a null pointer is undefined, so null becomes an empty message.
    m_MessageW = message != nullptr ? message : L"";
    m_Function = function != nullptr ? function : "";
    m_File = file != nullptr ? file : "";
    m_Line = line;
}

void YException::Set(std::string const& message, int code, char const* function, char const* file, unsigned int line)
{
    RecordName();
    m_Message = message;
    m_Code = code;
    m_Function = function != nullptr ? function : "";
    m_File = file != nullptr ? file : "";
    m_Line = line;
}

char const* YException::what()
{
    // The text is kept in a member because the caller gets a bare pointer. It stays valid until
    // the next call of what() or the end of the object.
    m_What = m_Name + " - " + m_Message;
    return m_What.c_str();
}

std::wstring YException::Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << L"[Exception - '" << Widen(m_Name) << L"']\r\n";
    out << L"[Message    - " << (m_MessageW.empty() ? Widen(m_Message) : m_MessageW) << L"]\r\n";
    out << L"[InFunct    - " << Widen(m_Function) << L"]\r\n";
    out << L"[InFile     - " << Widen(m_File) << L"]\r\n";
    out << L"[OnLine     - " << m_Line << L"]\r\n";
    out << L"[CatchFunct - " << Widen(catchFunction != nullptr ? catchFunction : "") << L"]\r\n";
    out << L"[CatchFile  - " << Widen(catchFile != nullptr ? catchFile : "") << L"]\r\n";
    out << L"[CatchLine  - " << catchLine << L"]\r\n";
    // CodeToStr is virtual, so a derived class can put a description after the number. The base
    // repeats the number: code 5 is written as "(5) 5".
    out << L"[Code       - (" << m_Code << L") " << CodeToStr(m_Code) << L"]";
    return out.str();
}

std::wstring YException::CodeToStr(int code) const
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << code;
    return out.str();
}

std::wstring YException::UserMessageW() const
{
    if (!m_MessageW.empty())
        return m_MessageW;
    std::wstring wide;
    if (YStringTools::StrToWStr(m_Message, wide))
        return wide;
    return L"Unknown exception - conversion FAILED - StrToWStr";
}

// Goes through the virtual UserMessageW, so an override of the wide form changes the narrow one
// too.
std::string YException::UserMessage() const
{
    std::string narrow;
    if (YStringTools::WStrToStr(UserMessageW(), narrow))
        return narrow;
    return "Unknown exception - conversion FAILED - WStrToStr";
}
