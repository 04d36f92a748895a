/*
 * Creates, detects, reads and removes directory junctions by sending reparse-point control codes
 * to a folder handle. CreateJunction builds the complete request before it touches the disk and
 * removes a folder it made itself if a later step fails. GetJunctionDirectory and DeleteJunction
 * first ask IsDirectoryJunction and then open the folder again by its path. Names pass through
 * UTF-8 on their way to and from the 16-bit units that the reparse data holds.
 */
#include "YSystem/YSystem.h"

#include "YSystem/YSystemInternal.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"

#include "win32/Devices.h"
#include "win32/File.h"

#include <cstring>
#include <vector>

namespace
{
// Without backup semantics CreateFileW opens no folder; without the reparse flag it would follow
// the junction and open the target.
constexpr DWORD kOpenFolderFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr std::size_t kReparseHeader = 8;     // tag, data length, reserved
constexpr std::size_t kMountPointHeader = 16; // the header and the four name fields
constexpr wchar_t const kNtPrefix[] = L"\\??\\";

// " - (code) NAME" of a Win32 error.
std::wstring CodePart(DWORD code)
{
    return L" - (" + std::to_wstring(code) + L") " + YOSHelper_MSWindows::DefErrorMessage(code);
}

// File systems that hold no links.
bool HoldsNoLinks(std::wstring const& lowered)
{
    // Compares whole names, so the caller must lower-case first. A file system not listed here
    // passes, and setting the reparse point then decides.
    for (wchar_t const* name : {L"vfat", L"msdos", L"fat", L"fat32", L"exfat", L"iso9660"})
    {
        if (lowered == name)
            return true;
    }
    return false;
}

// A folder handle closed when it goes.
class IFolderHandle : public ysystem::IFileHandle
{
public:
    // Share mode 0 asks for exclusive use, so the folder cannot be opened while others hold it
    // with conflicting access. The base class reads the last error right after CreateFileW, before
    // another call can change it.
    IFolderHandle(std::wstring const& path, DWORD access)
        : IFileHandle(::CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, kOpenFolderFlags, nullptr))
    {
    }
};

std::u16string ToUtf16(std::wstring const& text)
{
    std::u16string out;
    YStringTools::Utf8ToUtf16(YStringTools::Utf16ToUtf8(text), out);
    return out;
}

std::wstring FromUtf16(std::u16string const& text)
{
    std::string utf8;
    YStringTools::Utf16ToUtf8(text, utf8);
    return YStringTools::Utf8ToUtf16(utf8);
}

// Writes the low byte first and drops bits above 16. The size limit in MountPointRequest keeps its
// values far below 65536.
void Put16(std::vector<BYTE>& bytes, std::size_t at, std::size_t value)
{
    bytes[at] = static_cast<BYTE>(value & 0xFF);
    bytes[at + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
}

unsigned Get16(BYTE const* p)
{
    return p[0] | (p[1] << 8);
}

// The mount-point request for a target; empty when it does not fit the largest reparse buffer.
std::vector<BYTE> MountPointRequest(std::wstring const& target)
{
    std::u16string const name = ToUtf16(kNtPrefix + target);
    std::size_t const nameBytes = name.size() * 2;
    // Twelve is 8 bytes for the four name fields plus two 2-byte terminators. For C:\a the name
    // has 8 units, so nameBytes is 16, dataLength 28 and total 36.
    std::size_t const dataLength = nameBytes + 12;
    std::size_t const total = dataLength + kReparseHeader;
    if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE)
        return {};
    // The zero fill supplies the reserved field and both terminators, which are not written below.
    std::vector<BYTE> request(total, 0);
    DWORD const tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(request.data(), &tag, sizeof(tag));
    // The data length leaves out the 8-byte header. Then come offset and length of the substitute
    // name and of the print name, in bytes from the end of the 16-byte header. The print name is
    // empty and starts behind the first terminator, at 18 in the example above.
    Put16(request, 4, dataLength);
    Put16(request, 8, 0);
    Put16(request, 10, nameBytes);
    Put16(request, 12, nameBytes + 2);
    Put16(request, 14, 0);
    std::memcpy(request.data() + kMountPointHeader, name.data(), nameBytes);
    return request;
}

// Reads the reparse data of an open folder; false with the Win32 error.
bool QueryReparsePoint(HANDLE folder, std::vector<BYTE>& reply, DWORD& returned, DWORD& error)
{
    // The reply has the largest size a reparse point can have, so one call is enough.
    reply.assign(MAXIMUM_REPARSE_DATA_BUFFER_SIZE, 0);
    returned = 0;
    if (::DeviceIoControl(folder, FSCTL_GET_REPARSE_POINT, nullptr, 0, reply.data(), static_cast<DWORD>(reply.size()),
                          &returned, nullptr))
        return true;
    error = ::GetLastError();
    return false;
}
} // namespace

bool YSystem::CreateJunction(std::wstring const& target, std::wstring const& junction, bool useExisting)
{
    std::wstring fileSystem;
    if (!GetDiskFileSystemV2(junction, fileSystem))
    {
        YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - get filesystem - " << junction;
        return false;
    }
    std::wstring const lowered = YStringTools::ToLowerCaseAZ(fileSystem);
    if (HoldsNoLinks(lowered))
    {
        YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - filesystem is not NTFS - " << junction << " - fs - "
                               << lowered;
        return false;
    }
    // Built before the folder is created, so a target that is too long leaves nothing behind.
    std::vector<BYTE> const request = MountPointRequest(target);
    if (request.empty())
    {
        YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - target too long - " << junction;
        return false;
    }
    // Remembered for the clean-up: a folder that was there before the call is not deleted on
    // failure.
    bool const existed = YFileToolsV2::DirectoryExists(junction);
    if (!existed)
    {
        if (!YFileToolsV2::CreateDirectoryA(junction))
        {
            YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - create directory - " << junction;
            return false;
        }
    }
    else if (!useExisting)
    {
        YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - directory already exists - " << junction;
        return false;
    }
    DWORD error = 0;
    {
        // The inner block closes this handle before the folder is deleted below; an open handle
        // without sharing would block the deletion.
        IFolderHandle folder(junction, GENERIC_WRITE);
        if (!folder.IsValid())
        {
            YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - error opening - " << junction
                                   << CodePart(folder.Error());
            if (!existed)
                YFileToolsV2::DeleteDirectory(junction);
            return false;
        }
        DWORD returned = 0;
        if (::DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, const_cast<BYTE*>(request.data()),
                              static_cast<DWORD>(request.size()), nullptr, 0, &returned, nullptr))
            return true;
        // Saved before the handle closes and the queries for the log line can overwrite it.
        error = ::GetLastError();
    }
    std::wstring targetFileSystem;
    GetDiskFileSystemV2(target, targetFileSystem);
    std::wstring const junctionType = ToStr(GetDriveTypeA(junction));
    std::wstring const targetType = ToStr(GetDriveTypeA(target));
    YLogLine(LOG_CH_ERROR) << "Create junction - FAILED - set reparse point - " << junction << " - drive type - "
                           << junctionType << " - to - " << target << " - drive type - " << targetType << " - fs - "
                           << targetFileSystem << CodePart(error);
    if (!existed)
        YFileToolsV2::DeleteDirectory(junction);
    return false;
}

// Returns 1 for a junction, 0 for anything else that exists and -1 when the path cannot be
// examined.
int YSystem::IsDirectoryJunction(std::wstring const& path)
{
    DWORD const attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        YLogLine(LOG_CH_ERROR) << "IsDirectoryJunction - FAILED - get file attributes - " << path
                               << CodePart(::GetLastError());
        return -1;
    }
    // Both bits are needed: a plain folder lacks the reparse bit, a file link lacks the directory
    // bit.
    DWORD const wanted = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if ((attributes & wanted) != wanted)
        return 0;
    IFolderHandle folder(path, GENERIC_READ);
    if (!folder.IsValid())
    {
        YLogLine(LOG_CH_ERROR) << "IsDirectoryJunction - FAILED - open dir - " << path << CodePart(folder.Error());
        return -1;
    }
    std::vector<BYTE> reply;
    DWORD returned = 0;
    DWORD error = 0;
    if (!QueryReparsePoint(folder.Get(), reply, returned, error))
    {
        YLogLine(LOG_CH_ERROR) << "IsDirectoryJunction - FAILED - get reparse point - " << path << CodePart(error);
        return -1;
    }
    // Stays 0, and so counts as no junction, when fewer than four bytes came back. A directory
    // symbolic link carries another tag and also gives 0.
    DWORD tag = 0;
    if (returned >= sizeof(tag))
        std::memcpy(&tag, reply.data(), sizeof(tag));
    return tag == IO_REPARSE_TAG_MOUNT_POINT ? 1 : 0;
}

// Writes target only when it returns true.
bool YSystem::GetJunctionDirectory(std::wstring const& junction, std::wstring& target)
{
    if (IsDirectoryJunction(junction) != 1)
        return false;
    IFolderHandle folder(junction, GENERIC_READ);
    if (!folder.IsValid())
    {
        YLogLine(LOG_CH_ERROR) << "GetJunctionDirectory - FAILED - open dir - " << junction << CodePart(folder.Error());
        return false;
    }
    std::vector<BYTE> reply;
    DWORD returned = 0;
    DWORD error = 0;
    if (!QueryReparsePoint(folder.Get(), reply, returned, error))
    {
        YLogLine(LOG_CH_ERROR) << "GetJunctionDirectory - FAILED - get reparse point - " << junction << CodePart(error);
        return false;
    }
    // The substitute name by its offset and length, inside what the file system returned.
    std::size_t const size = std::min<std::size_t>(returned, reply.size());
    if (size < kMountPointHeader)
        return false;
    std::size_t const offset = Get16(reply.data() + 8);
    std::size_t const length = Get16(reply.data() + 10);
    // Odd values would split a 16-bit unit. The sum cannot overflow, as both parts are at most
    // 65535. With offset 0, length 16 and size 36, 16 + 0 + 16 = 32 fits.
    if (offset % 2 || length % 2 || kMountPointHeader + offset + length > size)
        return false;
    std::u16string name(length / 2, u'\0');
    std::memcpy(name.data(), reply.data() + kMountPointHeader + offset, length);
    std::wstring text = FromUtf16(name);
    if (text.compare(0, 4, kNtPrefix) == 0)
        text.erase(0, 4);
    target = text;
    return true;
}

bool YSystem::DeleteJunction(std::wstring const& junction, bool keepFolder)
{
    if (IsDirectoryJunction(junction) != 1)
        return false;
    // Without keepFolder the folder goes together with its link; otherwise the link data alone is
    // removed and a plain folder stays.
    if (!keepFolder)
        return YFileToolsV2::DeleteDirectory(junction);
    IFolderHandle folder(junction, GENERIC_WRITE);
    if (!folder.IsValid())
    {
        YLogLine(LOG_CH_ERROR) << "DeleteJunction - FAILED - open dir - " << junction << CodePart(folder.Error());
        return false;
    }
    // A delete request is the bare header: the tag must match the one on disk, and the data length
    // stays 0.
    BYTE request[kReparseHeader] = {0};
    DWORD const tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(request, &tag, sizeof(tag));
    DWORD returned = 0;
    if (!::DeviceIoControl(folder.Get(), FSCTL_DELETE_REPARSE_POINT, request, sizeof(request), nullptr, 0, &returned,
                           nullptr))
    {
        YLogLine(LOG_CH_ERROR) << "DeleteJunction - FAILED - delete reparse point - " << junction
                               << CodePart(::GetLastError());
        return false;
    }
    return true;
}
