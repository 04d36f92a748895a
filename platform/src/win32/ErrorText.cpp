/*
 * Produces message text for system error codes in the manner of FormatMessage. Both entry points
 * run through Format, which finds the wide text with Lookup, encodes it for the caller's character
 * type and appends a line break. The result goes either into the caller's buffer or into a block
 * from LocalAlloc. Lookup prefers the loader's own words for module and procedure failures and
 * otherwise relies on the fixed table.
 */
#include "win32/ErrorText.h"

#include "win32/Library.h"
#include "win32/Text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
struct CodeText
{
    DWORD code;
    char const* text;
};

// Sorted by code; ASCII only, so the narrow and wide forms are the same characters.
CodeText const Texts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough memory resources are available to complete this operation."},
    {17, "The system cannot move the file to a different disk drive."},
    {18, "There are no more files."},
    {32, "The process cannot access the file because it is being used by another process."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {53, "The network path was not found."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {131, "An attempt was made to move the file pointer before the beginning of the file."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
    {234, "More data is available."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1813, "The specified resource type cannot be found in the image file."},
    {1921, "The name of the file cannot be resolved by the system."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80040110, "Class does not support aggregation (or class object is remote)"},
    {0x80040111, "ClassFactory cannot supply requested class"},
};

// Returns null for a code without text. 0x80070005 carries the Win32 facility, so its low half, 5,
// is looked up and reads "Access is denied." The recursion goes one level at most, because the
// masked code no longer has the facility bits.
char const* Find(DWORD code)
{
    auto const found = std::lower_bound(std::begin(Texts), std::end(Texts), code,
                                        [](CodeText const& entry, DWORD value) { return entry.code < value; });
    if (found != std::end(Texts) && found->code == code)
        return found->text;
    // An HRESULT of the Win32 facility reads as its Win32 code.
    if ((code & 0xFFFF0000u) == 0x80070000u)
        return Find(code & 0xFFFFu);
    return nullptr;
}

// The text of a code, wide; false for a code without one. A failed load or look-up answers the loader's own words.
bool Lookup(DWORD code, std::wstring& text)
{
    if (code == ERROR_MOD_NOT_FOUND || code == ERROR_PROC_NOT_FOUND)
    {
        // An empty answer means the loader has nothing to report, and the table's general sentence
        // for the code is used instead.
        text = platform::LastLoaderErrorText();
        if (!text.empty())
            return true;
    }
    char const* const known = Find(code);
    if (known == nullptr)
        return false;
    // Widening byte by byte is correct only because the table is ASCII; other text here would need
    // a real conversion.
    text.assign(known, known + std::strlen(known));
    return true;
}

// The unnamed second parameter only selects the overload by type; Format passes Char() and its
// value is never read.
std::wstring Encode(std::wstring const& text, wchar_t)
{
    return text;
}

std::string Encode(std::wstring const& text, char)
{
    // The explicit length keeps the terminating null out of the count, so the string needs no
    // trimming afterwards. Empty text gives no positive count and yields an empty string.
    int const needed =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), needed, nullptr,
                            nullptr);
    return narrow;
}

template <class Char> DWORD Format(DWORD flags, DWORD messageId, Char* buffer, DWORD size)
{
    // Only system messages are served, so a call without that flag fails even if it names another
    // source.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring text;
    if (!Lookup(messageId, text))
    {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::basic_string<Char> message = Encode(text, Char());
    message.push_back(Char('\r'));
    message.push_back(Char('\n'));
    // Counts the line break but not the null: "Access is denied." has 17 characters, so length is
    // 19 and the caller's buffer must hold at least 20.
    DWORD const length = static_cast<DWORD>(message.size());
    Char* target = buffer;
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0)
    {
        // In this mode buffer is really the address of a pointer, which receives the new block,
        // and size is not consulted. The caller owns the block and releases it with LocalFree.
        target = static_cast<Char*>(LocalAlloc(LMEM_FIXED, (message.size() + 1) * sizeof(Char)));
        if (target == nullptr)
            return 0;
        *reinterpret_cast<Char**>(buffer) = target;
    }
    else if (size < length + 1)
    {
        // Nothing has been written at this point, and the 0 returned does not tell the caller how
        // much room is needed.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(message.begin(), message.end(), target);
    target[length] = Char(0);
    SetLastError(ERROR_SUCCESS);
    return length;
}
} // namespace

// Source, language and arguments are ignored, so insert sequences in a text are not expanded. The
// buffer's type picks the Format instance.
DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    return Format(flags, messageId, buffer, size);
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    return Format(flags, messageId, buffer, size);
}
