// Root exception of the class library: message, code, origin and the record it formats into.
#pragma once

#include <cstddef>
#include <string>

#ifndef VQ_SOURCE_ROOT
// With an empty root nothing is cut from the front, and Y_SRC_FILE keeps the whole path as the
// compiler gives it.
#define VQ_SOURCE_ROOT ""
#endif

namespace YSourceFile
{
// A source path from the library folder on, with backslashes and without extension, built at compile time.
template <std::size_t N> struct Name
{
    // Has the size of the source literal. The result is never longer than the input, so the
    // terminator always fits.
    char text[N]{};

    // With root "/p/src/" the path "/p/src/YClasses/YTime/YDateTime2.cpp" becomes
    // "YClasses\YTime\YDateTime2".
    constexpr Name(char const (&file)[N], char const* root)
    {
        std::size_t const length = N - 1;
        std::size_t start = 0;
        while (root[start] != 0 && start < length && root[start] == file[start])
            ++start;
        // The root counts only when all of it matched. If the comparison stopped inside it, the
        // path lies elsewhere and is kept from its beginning.
        if (root[start] != 0)
            start = 0;
        std::size_t end = length;
        for (std::size_t i = start; i < length; ++i)
        {
            // A separator cancels a dot seen before it, so a dot in a folder name does not cut the
            // path. Among the dots of the file name the last one wins: "a.b.cpp" ends as "a.b".
            if (file[i] == '/' || file[i] == '\\')
                end = length;
            else if (file[i] == '.')
                end = i;
        }
        std::size_t out = 0;
        for (std::size_t i = start; i < end; ++i)
            text[out++] = file[i] == '/' ? '\\' : file[i];
        text[out] = 0;
    }
};
} // namespace YSourceFile

// The current source file as exception texts name it ("YClasses\YStringTools\YStringTools").
#define Y_SRC_FILE                                                                                                     \
    ([]() -> char const* {                                                                                             \
        static constexpr ::YSourceFile::Name<sizeof(__FILE__)> name(__FILE__, VQ_SOURCE_ROOT);                         \
        return name.text;                                                                                              \
    }())

// Throws a YException with the current function, source file and line:
// Y_THROW("message"), Y_THROW("message", code), Y_THROW(L"wide message"), Y_THROW(code).
#define Y_THROW(...) throw ::YException(__VA_ARGS__, __func__, Y_SRC_FILE, __LINE__)

// Throws "Assertion FAILED - <condition>" when the condition does not hold.
#define Y_ASSERT(condition)                                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
            throw ::YException(std::string("Assertion FAILED - ") + #condition, __func__, Y_SRC_FILE, __LINE__);       \
    } while (false)

// It does not derive from std::exception, so a handler for that type does not catch it. Copies
// keep the recorded name and origin, since these are stored as strings and not worked out again.
class YException
{
public:
    YException();
    // The constructors without an origin leave function and file empty and the line at 0. Y_THROW
    // and Y_ASSERT use the forms with an origin.
    explicit YException(int code);
    explicit YException(std::string const& message);
    explicit YException(wchar_t const* message);
    YException(std::string const& message, char const* function, char const* file, unsigned int line);
    YException(std::wstring const& message, char const* function, char const* file, unsigned int line);
    YException(std::string const& message, int code, char const* function, char const* file, unsigned int line);
    YException(int code, char const* function, char const* file, unsigned int line);
    YException(YException const&) = default;
    YException& operator=(YException const&) = default;
    virtual ~YException();

    void Set(std::string const& message, char const* function, char const* file, unsigned int line);
    void Set(wchar_t const* message, char const* function, char const* file, unsigned int line);
    void Set(std::string const& message, int code, char const* function, char const* file, unsigned int line);

    char const* Message() const { return m_Message.c_str(); }
    char const* Function() const { return m_Function.c_str(); }
    char const* File() const { return m_File.c_str(); }
    char const* Name() const { return m_Name.c_str(); }
    unsigned int Line() const { return m_Line; }
    int Code() const { return m_Code; }

    // Not const, because each call rebuilds m_What.
    virtual char const* what();
    virtual std::wstring Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const;
    virtual std::wstring CodeToStr(int code) const;
    virtual std::string UserMessage() const;
    virtual std::wstring UserMessageW() const;

protected:
    // Read as UTF-8 when the record is formatted, and used there only while m_MessageW is empty.
    std::string m_Message;
    // When not empty, it takes precedence over m_Message in Format and in the user messages.
    std::wstring m_MessageW;
    std::string m_Function;
    std::string m_File;
    // The name as typeid gives it, whose spelling depends on the compiler.
    std::string m_Name;
    // Storage behind the pointer that what() returns.
    std::string m_What;
    unsigned int m_Line = 0;
    int m_Code = 0;

private:
    void RecordName();
};
