// The one splitter and joiner of Windows command lines.
#include "win32/ChildProcess.h"

#include "win32/Memory.h"
#include "win32/PathEdge.h"

#include <unistd.h>

#include <cstring>

namespace
{
bool IsSplitBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

// One argument after the program token: quotes group, backslashes escape only before a quote.
std::size_t ReadArgument(std::wstring const& line, std::size_t i, std::wstring& out)
{
    bool quoted = false;
    std::size_t const n = line.size();
    while (i < n)
    {
        wchar_t const c = line[i];
        if (!quoted && IsSplitBlank(c))
            break;
        if (c == L'\\')
        {
            std::size_t slashes = 0;
            while (i < n && line[i] == L'\\')
            {
                ++slashes;
                ++i;
            }
            // Three backslashes before a quote give one backslash and a literal quote. Two give
            // one backslash and leave the quote for the next round, where it opens or closes a
            // group.
            if (i < n && line[i] == L'"')
            {
                out.append(slashes / 2, L'\\');
                if (slashes % 2 == 1)
                {
                    out += L'"';
                    ++i;
                }
            }
            else
                out.append(slashes, L'\\');
            continue;
        }
        if (c == L'"')
        {
            if (quoted && i + 1 < n && line[i + 1] == L'"')
            {
                // "" inside quotes is a literal quote.
                out += L'"';
                i += 2;
                continue;
            }
            // Quotes may open and close inside an argument, so a"b c"d reads as "ab cd". A quote
            // left open runs to the end of the line.
            quoted = !quoted;
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    return i;
}

std::size_t SkipBlanks(std::wstring const& line, std::size_t i)
{
    while (i < line.size() && IsSplitBlank(line[i]))
        ++i;
    return i;
}

void SplitArgumentsFrom(std::wstring const& line, std::size_t i, std::vector<std::wstring>& out)
{
    // Each round starts on a non-blank character, so ReadArgument always moves forward. A pair of
    // quotes on its own still adds an empty argument.
    for (i = SkipBlanks(line, i); i < line.size(); i = SkipBlanks(line, i))
    {
        std::wstring argument;
        i = ReadArgument(line, i, argument);
        out.push_back(std::move(argument));
    }
}
} // namespace

namespace platform
{
std::vector<std::wstring> SplitCommandLine(std::wstring const& commandLine)
{
    std::vector<std::wstring> result;
    if (commandLine.empty())
        return result;
    // The program token takes no escapes: quoted up to the next quote, else up to the next blank.
    std::size_t i = 0;
    std::wstring program;
    if (commandLine[0] == L'"')
    {
        std::size_t const close = commandLine.find(L'"', 1);
        std::size_t const end = close == std::wstring::npos ? commandLine.size() : close;
        program = commandLine.substr(1, end - 1);
        // Reading resumes directly after the closing quote, so in "a b"c d the program is "a b"
        // and the c becomes an argument of its own. A line that starts with a blank gives an empty
        // program name.
        i = close == std::wstring::npos ? end : close + 1;
    }
    else
    {
        while (i < commandLine.size() && !IsSplitBlank(commandLine[i]))
            ++i;
        program = commandLine.substr(0, i);
    }
    result.push_back(std::move(program));
    SplitArgumentsFrom(commandLine, i, result);
    return result;
}

// There is no program token here, so the quote and backslash rules apply from the first argument
// on.
std::vector<std::wstring> SplitCommandLineArguments(std::wstring const& arguments)
{
    std::vector<std::wstring> result;
    SplitArgumentsFrom(arguments, 0, result);
    return result;
}

bool IsCommandLineBlank(wchar_t c)
{
    // Wider than the set the splitter breaks on, so arguments holding line breaks or U+3000 are
    // quoted as well.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' || c == 0x3000;
}

std::wstring QuoteCommandLineArgument(std::wstring const& argument)
{
    // An empty argument must be written as a pair of quotes, or it would vanish when the line is
    // split.
    bool needsQuotes = argument.empty();
    for (wchar_t const c : argument)
        needsQuotes = needsQuotes || c == L'"' || IsCommandLineBlank(c);
    if (!needsQuotes)
        return argument;
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t const c : argument)
    {
        if (c == L'\\')
        {
            // Backslashes are held back until the next character shows whether they must be
            // doubled. The argument a\"b, with one backslash, needs three before its quote, while
            // those before an ordinary character stay as they are.
            ++slashes;
            continue;
        }
        if (c == L'"')
        {
            // Backslashes before a quote double, and the quote gets its own.
            out.append(slashes * 2 + 1, L'\\');
            out += L'"';
        }
        else
        {
            out.append(slashes, L'\\');
            out += c;
        }
        slashes = 0;
    }
    // Backslashes before the closing quote double.
    out.append(slashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring JoinCommandLine(std::vector<std::wstring> const& arguments)
{
    std::wstring line;
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        if (i > 0)
            line += L' ';
        line += QuoteCommandLineArgument(arguments[i]);
    }
    return line;
}
} // namespace platform

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    if (!count)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> arguments;
    if (commandLine && *commandLine)
        arguments = platform::SplitCommandLine(commandLine);
    else
    {
        // An empty line gives the program's own path.
        std::string self(4096, '\0');
        ssize_t const n = ::readlink("/proc/self/exe", &self[0], self.size());
        // readlink returns a length and adds no terminator, so the buffer is cut to that length,
        // or to nothing on failure.
        self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        arguments.push_back(platform::PosixToInternalPath(self));
    }
    // Everything goes into one block, the pointer table first and the texts behind it, so the
    // caller frees it all with a single LocalFree. With 8-byte pointers and 4-byte characters,
    // "ab" and "c" need 3 * 8 + (3 + 2) * 4 = 44 bytes.
    std::size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    for (std::wstring const& argument : arguments)
        bytes += (argument.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
    if (!block)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* text = reinterpret_cast<wchar_t*>(block + arguments.size() + 1);
    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        block[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(wchar_t));
        text += arguments[i].size() + 1;
    }
    // The closing null pointer is not included in the count.
    block[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return block;
}
