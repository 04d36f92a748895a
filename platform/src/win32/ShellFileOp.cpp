/*
 * Implements the recoverable delete of SHFileOperationW by moving items into the user's trash
 * folder. Each name in the caller's list is converted to a POSIX path and handed to Trash, which
 * accepts only items below the home folder and on the trash's own filesystem. Trash first writes a
 * record with the original path and date under "info", then renames the item into "files" under
 * the same entry name. The record's exclusive creation reserves that name, and a failed rename
 * removes the record again.
 */
#include "win32/ShellFileOp.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"
#include "win32/Time.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Most numbered names tried for one item in the trash.
constexpr int kMaxTrashNames = 10000;

// Resolves links and dots; an empty string means the path could not be resolved. realpath
// allocates the result when given a null buffer, hence the free.
std::string RealPath(std::string const& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string out(real);
    std::free(real);
    return out;
}

// A folder that is a real folder (not a link to one), made 0700 when missing.
int EnsureFolder(std::string const& path)
{
    // An existing entry is no error yet; the lstat below decides whether it is a folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Every missing folder of an absolute path, parents first.
int EnsureFolders(std::string const& path)
{
    // The search starts at 1 to pass over the root slash. For "/a/b/c" the loop handles "/a" and
    // "/a/b", and the return statement handles "/a/b/c".
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
    {
        struct stat st;
        std::string const part = path.substr(0, pos);
        if (::stat(part.c_str(), &st) != 0)
            if (int err = EnsureFolder(part))
                return err;
    }
    struct stat st;
    // stat is used here, so an existing link to a folder is accepted; EnsureFolder would refuse
    // it.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EnsureFolder(path);
}

std::string TrashFolder()
{
    char const* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME. If HOME is not absolute either, the
    // empty result makes Trash give up.
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/Trash";
    char const* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return {};
    return std::string(home) + "/.local/share/Trash";
}

// The path as a trash record writes it: bytes outside the unreserved set and '/' percent-encoded.
std::string Escape(std::string const& path)
{
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte must be unsigned: with a signed char, values from 0x80 up would give negative
    // indexes into hex. A space, 0x20, becomes "%20".
    for (unsigned char c : path)
    {
        bool const plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool WriteAll(int fd, std::string const& text)
{
    std::size_t done = 0;
    while (done < text.size())
    {
        // write may accept only part of the text, so the loop continues from done; an interrupted
        // call is repeated.
        ssize_t const n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Moves one item (a POSIX path) into the trash; 0 or a Win32 code.
DWORD Trash(std::string path)
{
    // With a trailing slash, lstat would follow a link to its target and the last component would
    // be empty. A lone "/" is kept and rejected below for its empty name.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat item;
    if (::lstat(path.c_str(), &item) != 0)
        return platform::ErrnoToWin32ForPath(errno, path);

    // The item's absolute name, its own last component unresolved (a link goes to the trash, not its target).
    std::size_t const slash = path.find_last_of('/');
    std::string const name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string const parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (name.empty() || name == "." || name == "..")
        return ERROR_INVALID_PARAMETER;
    // Item and home are both resolved, so the prefix test compares like with like even when home
    // is reached through a link.
    std::string const realParent = RealPath(parent);
    char const* homeEnv = std::getenv("HOME");
    std::string const home = homeEnv != nullptr && homeEnv[0] == '/' ? RealPath(homeEnv) : std::string();
    if (realParent.empty() || home.empty())
        return ERROR_NOT_SUPPORTED;
    std::string const absolute = (realParent == "/" ? "" : realParent) + "/" + name;
    // The added slash keeps "/home/u2/f" from passing as part of "/home/u", and also refuses the
    // home folder itself.
    if (absolute.compare(0, home.size() + 1, home + "/") != 0)
        return ERROR_NOT_SUPPORTED;

    std::string const trash = TrashFolder();
    if (trash.empty())
        return ERROR_NOT_SUPPORTED;
    if (int err = EnsureFolders(trash))
        return platform::ErrnoToWin32(err, platform::ErrnoContext::MoveOrFolder);
    std::string const files = trash + "/files", info = trash + "/info";
    for (std::string const& folder : {files, info})
        if (int err = EnsureFolder(folder))
            return platform::ErrnoToWin32(err, platform::ErrnoContext::MoveOrFolder);
    struct stat trashStat;
    // A rename cannot cross filesystems, so an item on another device is turned down before a
    // record is written.
    if (::stat(files.c_str(), &trashStat) != 0 || trashStat.st_dev != item.st_dev)
        return ERROR_NOT_SUPPORTED;
    // The trash itself and anything holding it stay where they are.
    std::string const realTrash = RealPath(trash);
    // Moving a folder into itself is impossible. With the trash at "/home/u/.local/share/Trash",
    // the item "/home/u/.local" is a prefix of it and is refused.
    if (realTrash.empty() || (realTrash + "/").compare(0, absolute.size() + 1, absolute + "/") == 0)
        return ERROR_ACCESS_DENIED;

    char date[32] = {};
    std::time_t const now = std::time(nullptr);
    std::tm local{};
    platform::LocalTimeOf(now, local, true);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::string const record = "[Trash Info]\nPath=" + Escape(absolute) + "\nDeletionDate=" + date + "\n";

    for (int i = 1; i <= kMaxTrashNames; ++i)
    {
        // Repeated deletes of "a.txt" are stored as "a.txt", "a.txt.2", "a.txt.3" and so on.
        std::string const entry = i == 1 ? name : name + "." + std::to_string(i);
        std::string const infoName = info + "/" + entry + ".trashinfo";
        // O_EXCL makes creation fail if the record exists, so two processes cannot claim the same
        // entry name.
        int const fd = ::open(infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return platform::ErrnoToWin32(errno);
        }
        bool const written = WriteAll(fd, record);
        // close is checked as well, since a write error may only surface there.
        bool const closed = ::close(fd) == 0;
        if (!written || !closed)
        {
            ::unlink(infoName.c_str());
            return ERROR_IO_DEVICE;
        }
        std::string const target = files + "/" + entry;
        // RENAME_NOREPLACE protects an item already in "files" that has no record. That case gives
        // EEXIST, and the next number is tried.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return ERROR_SUCCESS;
        // Saved before unlink, which may overwrite errno.
        int const err = errno;
        ::unlink(infoName.c_str());
        if (err == EEXIST)
            continue;
        return platform::ErrnoToWin32(err, platform::ErrnoContext::MoveOrFolder);
    }
    return ERROR_ALREADY_EXISTS;
}
} // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp)
{
    if (lpFileOp == nullptr || lpFileOp->pFrom == nullptr)
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    lpFileOp->fAnyOperationsAborted = FALSE;
    // A permanent delete, a copy, a move or a rename is refused before anything is touched.
    if (lpFileOp->wFunc != FO_DELETE || !(lpFileOp->fFlags & FOF_ALLOWUNDO))
        return static_cast<int>(ERROR_NOT_SUPPORTED);
    // The list is a run of null-terminated names closed by an empty one, so pFrom needs two
    // terminators at its end. The + 1 steps over each name's own terminator.
    for (LPCWSTR name = lpFileOp->pFrom; *name != 0; name += std::wstring(name).size() + 1)
    {
        std::string path;
        DWORD err = platform::InternalToPosixPath(std::wstring(name), path);
        if (err == ERROR_SUCCESS)
            err = Trash(path);
        // The first failure ends the operation; items handled before it stay in the trash. The
        // code is the return value, and this function does not set the last error itself.
        if (err != ERROR_SUCCESS)
        {
            lpFileOp->fAnyOperationsAborted = TRUE;
            return static_cast<int>(err);
        }
    }
    return 0;
}
