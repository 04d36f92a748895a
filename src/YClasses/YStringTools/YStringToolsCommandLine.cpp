/*
 * Splits a command line into parameters and takes a quoted path out of one. The splitter walks the
 * line once: blanks are skipped, a leading quote starts a parameter that runs to the next quote
 * not preceded by a backslash, and other text runs to the next blank.
 */
#include "YStringTools/YStringTools.h"

namespace
{
bool IsBlank(wchar_t ch)
{
    return ch == L' ' || ch == L'\t' || ch == 0x3000;
}
} // namespace

std::vector<std::wstring> YStringTools::ExtractCommandLineParameters(std::wstring const& commandLine)
{
    std::vector<std::wstring> parameters;
    std::size_t const length = commandLine.size();
    std::size_t i = 0;
    while (i < length)
    {
        if (IsBlank(commandLine[i]))
        {
            ++i;
            continue;
        }
        std::size_t start;
        std::size_t end;  // one past the parameter's text
        std::size_t next; // where the walk goes on
        bool escaped = false;
        if (commandLine[i] == L'"')
        {
            start = i + 1;
            std::size_t search = start;
            std::size_t found;
            while (true)
            {
                found = commandLine.find(L'"', search);
                // found is at least start, which is at least 1, so found - 1 stays within the
                // line.
                if (found == std::wstring::npos || commandLine[found - 1] != L'\\')
                    break;
                escaped = true;
                search = found + 1;
            }
            // A quote left open takes the rest of the line as its parameter.
            if (found == std::wstring::npos)
                end = next = length;
            else
            {
                end = found;
                next = found + 1;
            }
        }
        else
        {
            start = i;
            end = i;
            while (end < length && !IsBlank(commandLine[end]))
                ++end;
            next = end;
        }
        // A quote as the last character has nothing behind it and adds no parameter, while a
        // closed pair "" adds an empty one.
        if (start >= length)
            break;
        std::wstring parameter = commandLine.substr(start, end - start);
        if (escaped)
            parameter = SearchAndReplace2T(parameter, std::wstring(L"\\\""), std::wstring(L"\""), true, true);
        parameters.push_back(std::move(parameter));
        i = next;
    }
    return parameters;
}

// Takes what lies between the first two quotes, so "C:\a b.exe" /x gives C:\a b.exe; with fewer
// than two quotes out becomes empty.
std::wstring& YStringTools::ExtractFullPathFromWinCommandLine(std::wstring const& commandLine, std::wstring& out)
{
    std::wstring path;
    std::size_t first = commandLine.size() < 2 ? std::wstring::npos : commandLine.find(L'"');
    std::size_t second = first == std::wstring::npos ? first : commandLine.find(L'"', first + 1);
    if (second != std::wstring::npos)
        path = commandLine.substr(first + 1, second - first - 1);
    out = std::move(path);
    return out;
}
