/*
 * Tells which kind of Windows, DOS or OS/2 program a file is by reading its headers.
 * GetBinaryTypeW converts the path, opens the file and hands the descriptor to Classify, which
 * follows the MZ header to a PE or NE one. The .pif extension is considered only when the contents
 * are not recognized.
 */
#include "win32/Executable.h"

#include "win32/ErrnoMap.h"
#include "win32/PathEdge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace
{
constexpr std::size_t kDosHeader = 64;
// e_lfanew beyond this is not a header Windows would follow.
constexpr std::uint32_t kMaxHeaderOffset = 0x10000000;

// A short read counts as failure, so callers never look at bytes the file did not supply.
bool ReadAt(int fd, off_t offset, unsigned char* out, std::size_t count)
{
    ssize_t const n = ::pread(fd, out, count, offset);
    return n == static_cast<ssize_t>(count);
}

std::uint32_t LE32(unsigned char const* p)
{
    // The top byte is widened to unsigned first, since shifting a value of 0x80 or more by 24
    // would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool EndsWithPif(std::wstring const& name)
{
    if (name.size() < 4)
        return false;
    std::wstring ext = name.substr(name.size() - 4);
    for (wchar_t& c : ext)
        c = (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    return ext == L".pif";
}

// The class of an open file; false when it is none.
bool Classify(int fd, DWORD& type)
{
    unsigned char dos[kDosHeader];
    if (!ReadAt(fd, 0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z')
    {
        // A short MZ file is still a DOS program.
        unsigned char two[2];
        if (ReadAt(fd, 0, two, 2) && two[0] == 'M' && two[1] == 'Z')
        {
            type = SCS_DOS_BINARY;
            return true;
        }
        return false;
    }
    std::uint32_t const next = LE32(dos + 0x3C);
    // From here on the file is at least a DOS program; a missing, out-of-range or unreadable
    // second header leaves this answer standing.
    type = SCS_DOS_BINARY;
    unsigned char header[0x40];
    if (next < kDosHeader || next > kMaxHeaderOffset || !ReadAt(fd, next, header, 2))
        return true;
    if (header[0] == 'P' && header[1] == 'E')
    {
        // Signature (4), file header (20), optional header magic (2).
        if (!ReadAt(fd, next, header, 26) || header[2] != 0 || header[3] != 0)
            return true;
        // The optional header magic separates 32-bit (0x10B) from 64-bit (0x20B) images; another
        // value leaves the DOS type.
        unsigned const magic = header[24] | (header[25] << 8);
        if (magic == 0x10B)
            type = SCS_32BIT_BINARY;
        else if (magic == 0x20B)
            type = SCS_64BIT_BINARY;
        return true;
    }
    if (header[0] == 'N' && header[1] == 'E')
    {
        // Target operating system at offset 0x36: 1 OS/2, 2 Windows.
        if (ReadAt(fd, next, header, 0x37) && header[0x36] == 1)
            type = SCS_OS216_BINARY;
        else
            type = SCS_WOW_BINARY;
    }
    return true;
}
} // namespace

// binaryType is written only on success; on failure the reason is in the last error.
BOOL GetBinaryTypeW(LPCWSTR applicationName, LPDWORD binaryType)
{
    if (!applicationName || !binaryType)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    DWORD const code = platform::InternalToPosixPath(std::wstring(applicationName), path);
    if (code != ERROR_SUCCESS)
    {
        ::SetLastError(code);
        return FALSE;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; the S_ISREG test then turns both away.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        platform::SetLastErrorFromErrno(errno, path);
        return FALSE;
    }
    struct stat st;
    DWORD type = 0;
    bool known = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Classify(fd, type);
    ::close(fd);
    // Contents win over the name: an MZ file called "x.pif" keeps its header type.
    if (!known && EndsWithPif(applicationName))
    {
        type = SCS_PIF_BINARY;
        known = true;
    }
    if (!known)
    {
        ::SetLastError(ERROR_BAD_EXE_FORMAT);
        return FALSE;
    }
    *binaryType = type;
    return TRUE;
}
