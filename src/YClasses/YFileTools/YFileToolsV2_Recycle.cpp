// Sending files and folders to the recycle bin.
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YStringTools/YStringTools.h"
#include "win32/ShellFileOp.h"

#include <vector>

namespace
{
// The shell call shared by both forms; the list is already double-terminated.
int SendToRecycleBin(std::vector<wchar_t> const& list)
{
    // The braces zero the whole structure, so members not set below do not hold random values.
    SHFILEOPSTRUCTW op{};
    op.hwnd = nullptr;
    op.wFunc = FO_DELETE;
    op.pFrom = list.data();
    op.pTo = nullptr;
    // FOF_ALLOWUNDO is what sends the items to the bin; without it FO_DELETE removes them for
    // good. FOF_NOCONFIRMATION answers the shell's questions with yes.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION;
    // The result is the shell's own code, with zero for success. Callers log this value, not the
    // last error.
    return ::SHFileOperationW(&op);
}
} // namespace

bool YFileToolsV2::MoveToRecycleBin(std::wstring const& name)
{
    // A name that is neither file nor folder counts as done.
    if (!FileExists(name) && !DirectoryExists(name))
        return true;
    std::vector<wchar_t> list(name.begin(), name.end());
    // The first zero ends the name, the second ends the list. Without the second the shell would
    // read on past the buffer.
    list.push_back(0);
    list.push_back(0);
    int const result = SendToRecycleBin(list);
    if (result == 0)
        return true;
    yfiletools::LogFailure("Move file to Recycle Bin - FAILED - ", name, static_cast<unsigned int>(result));
    return false;
}

bool YFileToolsV2::MoveToRecycleBin(std::string const& name)
{
    return MoveToRecycleBin(YStringTools::StrToWStr(name));
}

bool YFileToolsV2::MoveToRecycleBin(std::vector<std::wstring> const& names)
{
    // Also guarantees that names.front() in the failure message is valid.
    if (names.empty())
        return true;
    std::vector<wchar_t> list;
    // The names "a" and "bc" become a, 0, b, c, 0, with one more zero after the loop to end the
    // list.
    for (std::wstring const& name : names)
    {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
    }
    list.push_back(0);
    int const result = SendToRecycleBin(list);
    if (result == 0)
        return true;
    yfiletools::LogFailure("Move files to Recycle Bin - FAILED - ",
                           std::to_wstring(names.size()) + L" - first - " + names.front(),
                           static_cast<unsigned int>(result));
    return false;
}
