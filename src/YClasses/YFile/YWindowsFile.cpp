/*
 * Carries out the abstract file's operations on one Win32 handle. Open turns the mode into system
 * arguments through OpenFirstStep, or Attach takes over a handle; after that, reads, writes and
 * seeks share m_hFile and m_Position, the tracked position that Tell reports. A null m_hFile means
 * closed, and CheckOpen turns work on a closed file into an exception. Close puts the state back
 * through Init, so the object can be opened again.
 */
#include "YFile/YWindowsFile.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "exceptions/YErrorText.h"

#include <vector>

namespace
{
bool Has(YGenericFile::IEOpenMode mode, YGenericFile::IEOpenMode bit)
{
    return (static_cast<unsigned int>(mode) & static_cast<unsigned int>(bit)) != 0;
}

// A path whose attributes cannot be read counts as missing, and so does a directory, so opening a
// directory with Read alone ends in E_IOE_FileNotFound.
bool ExistsNotDirectory(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

YWindowsFile::YWindowsFile()
{
    m_Caps = 0xFF;
    Init();
}

YWindowsFile::~YWindowsFile()
{
    // Close throws on a closed file, hence the test. An exception that left a destructor would end
    // the program, so a failed close is dropped here.
    if (m_hFile != nullptr)
    {
        try
        {
            Close();
        }
        catch (...)
        {
        }
    }
}

// Resets the fields to the closed state but does not close a handle, so Close calls it only once
// the handle is gone. m_OpenFlags is left alone and applies to later opens too.
void YWindowsFile::Init()
{
    m_OpenMode = static_cast<IEOpenMode>(0);
    m_hFile = nullptr;
    m_Position = 0;
    m_SeekBeforeWrite = true;
    m_SectorSize = 0;
    m_FileNameW.clear();
    m_FileName.clear();
}

// A full disk is the one error with a code of its own here. Format prints system details only for
// E_IOE_IOError, so a full disk shows without them.
EIOError YWindowsFile::WinErrorToWGFError(DWORD error, EIOError defaultError)
{
    return error == ERROR_DISK_FULL ? E_IOE_DiskFull : defaultError;
}

void YWindowsFile::CheckOpen(char const* function, unsigned int line) const
{
    if (m_hFile == nullptr)
        throw IException(this, E_IOE_FileNotOpen, ToStr(E_IOE_FileNotOpen).c_str(), 0, function, Y_SRC_FILE, line);
}

// The error is passed in because looking up its text and logging may change the thread's last
// error. Callers read GetLastError right after the failed call.
void YWindowsFile::Fail(char const* logText, char const* function, unsigned int line, DWORD error) const
{
    std::wstring const text = YErrorText::DefErrorMessage(error);
    YLogLine(LOG_CH_WARNING) << logText << "(" << static_cast<unsigned int>(error) << ") " << text << " - "
                             << m_FileNameW;
    EIOError const code = WinErrorToWGFError(error);
    throw IException(this, code, ToStr(code).c_str(), 0,
                     IException::IIOError(IException::IE_IOType_WN, static_cast<unsigned int>(error), text), function,
                     Y_SRC_FILE, line);
}

bool YWindowsFile::FileExists(std::wstring const& path)
{
    return ExistsNotDirectory(::GetFileAttributesW(YFileToolsV2::GetFSPrefixedName(path).c_str()));
}

bool YWindowsFile::FileExists(std::string const& path)
{
    return ExistsNotDirectory(::GetFileAttributesA(path.c_str()));
}

bool YWindowsFile::IsOpen() const
{
    return m_hFile != nullptr;
}

bool YWindowsFile::IsOpenHere() const
{
    return m_hFile != nullptr && platform::FileHandleDescriptor(m_hFile) >= 0;
}

namespace
{
// The code of a failed open. A file created without overwrite is created exclusively: one that appeared after the
// existence test is reported as existing, never replaced.
EIOError OpenFailure(DWORD error, DWORD disposition)
{
    if (error == ERROR_DISK_FULL)
        return E_IOE_DiskFull;
    if (disposition == CREATE_NEW && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS))
        return E_IOE_FileAlreadyExists;
    return E_IOE_IOError;
}
} // namespace

// Works out the CreateFile arguments and throws for a refused mode before the file is touched. The
// branches run in order, so Read with Write is caught before either alone.
void YWindowsFile::OpenFirstStep(IEOpenMode mode, bool exists, DWORD& access, DWORD& share, DWORD& disposition,
                                 DWORD& flags)
{
    // The callers pass these unset, and some bits below are only added with |=.
    access = share = disposition = flags = 0;
    if (!Has(mode, IE_OpenMode_NoShareRead))
        share |= FILE_SHARE_READ;
    if (!Has(mode, IE_OpenMode_NoShareWrite))
        share |= FILE_SHARE_WRITE;
    auto refuse = [this](EIOError code, unsigned int line) {
        throw IException(this, code, ToStr(code).c_str(), 0, "OpenFirstStep", Y_SRC_FILE, line);
    };
    if (Has(mode, IE_OpenMode_Read) && Has(mode, IE_OpenMode_Write))
    {
        if (exists && !Has(mode, IE_OpenMode_Overwrite))
            refuse(E_IOE_FileAlreadyExists, __LINE__);
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = Has(mode, IE_OpenMode_Overwrite) ? CREATE_ALWAYS : CREATE_NEW;
    }
    else if (Has(mode, IE_OpenMode_Read))
    {
        if (!exists)
            refuse(E_IOE_FileNotFound, __LINE__);
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
    }
    else if (Has(mode, IE_OpenMode_Write))
    {
        if (exists && !Has(mode, IE_OpenMode_Overwrite))
            refuse(E_IOE_FileAlreadyExists, __LINE__);
        // Asks for read access as well, but Read2 still refuses, since it goes by the mode and not
        // by the handle.
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = Has(mode, IE_OpenMode_Overwrite) ? CREATE_ALWAYS : CREATE_NEW;
    }
    else if (Has(mode, IE_OpenMode_Update))
    {
        // Existing contents are kept. Update with Create on a missing file gives CREATE_NEW; on an
        // existing one, OPEN_EXISTING.
        if (!exists && !Has(mode, IE_OpenMode_Create))
            refuse(E_IOE_FileNotFound, __LINE__);
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = exists ? OPEN_EXISTING : CREATE_NEW;
    }
    else
        refuse(E_IOE_InvalidOpenMode, __LINE__);
    if (Has(mode, IE_OpenMode_DenyRead))
        share &= ~FILE_SHARE_READ;
    if (Has(mode, IE_OpenMode_DenyWrite))
        share &= ~FILE_SHARE_WRITE;
    if (Has(mode, IE_OpenMode_DeleteOnClose))
        flags |= FILE_FLAG_DELETE_ON_CLOSE;
    // CreateFile takes attributes and flags in the same argument.
    if (Has(mode, IE_OpenMode_Temporary))
        flags |= FILE_ATTRIBUTE_TEMPORARY;
}

YGenericFile& YWindowsFile::Open(std::wstring const& name, IEOpenMode mode)
{
    if (m_hFile != nullptr)
        throw IException(this, E_IOE_FileAlreadyOpen, ToStr(E_IOE_FileAlreadyOpen).c_str(), 0, "Open", Y_SRC_FILE,
                         __LINE__);
    // Stored before the checks, so an exception thrown from here on names the file. The name stays
    // after a failed open.
    m_FileNameW = name;
    bool const exists = FileExists(name);
    DWORD access, share, disposition, flags;
    OpenFirstStep(mode, exists, access, share, disposition, flags);
    std::wstring const prefixed = YFileToolsV2::GetFSPrefixedName(name);
    // CREATE_ALWAYS already removes the name itself and creates exclusively: no delete-and-retry here.
    HANDLE h = ::CreateFileW(prefixed.c_str(), access, share, nullptr, disposition, flags | m_OpenFlags, nullptr);
    DWORD const error = h == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
    if (h == INVALID_HANDLE_VALUE)
    {
        EIOError const code = OpenFailure(error, disposition);
        throw IException(this, code, ToStr(code).c_str(), 0,
                         IException::IIOError(IException::IE_IOType_WN, static_cast<unsigned int>(error),
                                              YErrorText::DefErrorMessage(error)),
                         "Open", Y_SRC_FILE, __LINE__);
    }
    m_hFile = h;

    // The sector size is a best effort: if a system query below fails, it stays 0 and the open
    // goes on.
    m_SectorSize = 0;
    // The first call returns the size needed with the terminator, the second the length without
    // it, which is the length the string must have.
    DWORD const needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed != 0)
    {
        std::vector<wchar_t> buffer(needed + 1);
        DWORD const length = ::GetFullPathNameW(name.c_str(), needed + 1, buffer.data(), nullptr);
        std::wstring full = YFileToolsV2::StripFSPrefixFromName(std::wstring(buffer.data(), length));
        if (!(full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\'))
        {
            std::wstring const folder = YFileToolsV2::ExtractFilePath(full, true, L'\\');
            DWORD spc = 0, bps = 0, fc = 0, tc = 0;
            if (::GetDiskFreeSpaceW(folder.c_str(), &spc, &bps, &fc, &tc))
                m_SectorSize = bps;
        }
    }
    Seek(0, 0);
    m_Position = 0;
    m_OpenMode = mode;
    return *this;
}

// Works on the name as given, with no prefix and no full path, and fills only m_FileName.
YGenericFile& YWindowsFile::Open(std::string const& name, IEOpenMode mode)
{
    if (m_hFile != nullptr)
        throw IException(this, E_IOE_FileAlreadyOpen, ToStr(E_IOE_FileAlreadyOpen).c_str(), 0, "Open", Y_SRC_FILE,
                         __LINE__);
    m_FileName = name;
    bool const exists = FileExists(name);
    DWORD access, share, disposition, flags;
    OpenFirstStep(mode, exists, access, share, disposition, flags);
    HANDLE h = ::CreateFileA(name.c_str(), access, share, nullptr, disposition, flags | m_OpenFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        DWORD const error = ::GetLastError();
        EIOError const code = OpenFailure(error, disposition);
        throw IException(this, code, ToStr(code).c_str(), 0,
                         IException::IIOError(IException::IE_IOType_WN, static_cast<unsigned int>(error),
                                              YErrorText::DefErrorMessage(error)),
                         "Open", Y_SRC_FILE, __LINE__);
    }
    m_hFile = h;
    m_SectorSize = 0;
    std::string const folder = YFileToolsV2::ExtractFilePath(name, true, '\\');
    DWORD spc = 0, bps = 0, fc = 0, tc = 0;
    // A bare name has no folder; null then asks about the disk of the current directory.
    if (::GetDiskFreeSpaceA(folder.empty() ? nullptr : folder.c_str(), &spc, &bps, &fc, &tc))
        m_SectorSize = bps;
    Seek(0, 0);
    m_Position = 0;
    m_OpenMode = mode;
    return *this;
}

YGenericFile& YWindowsFile::Attach(HANDLE file, std::wstring const& name, IEOpenMode mode)
{
    // The handle belongs to this object from the call on, so a refused one is closed here. The
    // file already open is not affected.
    if (m_hFile != nullptr)
    {
        ::CloseHandle(file);
        throw IException(this, E_IOE_FileAlreadyOpen, ToStr(E_IOE_FileAlreadyOpen).c_str(), 0, "Attach", Y_SRC_FILE,
                         __LINE__);
    }
    if (file == nullptr || file == INVALID_HANDLE_VALUE)
        throw IException(this, E_IOE_FileNotOpen, ToStr(E_IOE_FileNotOpen).c_str(), 0, "Attach", Y_SRC_FILE, __LINE__);
    m_FileNameW = name;
    m_hFile = file;
    m_SectorSize = 0;
    Seek(0, 0);
    m_Position = 0;
    // The mode is not compared with the access the handle really has; later read and write checks
    // go by it alone.
    m_OpenMode = mode;
    return *this;
}

// Leaves m_Position and m_SeekBeforeWrite alone and returns false instead of throwing. A short
// read counts as failure: 100 bytes asked at 950 in a file of 1000 give 50 and false.
bool YWindowsFile::ReadAt(unsigned long long position, void* pData, unsigned int count) const
{
    DWORD read = 0;
    return m_hFile != nullptr && m_hFile != INVALID_HANDLE_VALUE &&
           ::platform::ReadFileAt(m_hFile, pData, count, position, &read) && read == count;
}

unsigned int YWindowsFile::Read2(void* pData, unsigned int count)
{
    CheckOpen("Read2", __LINE__);
    if (!Has(m_OpenMode, IE_OpenMode_Read) && !Has(m_OpenMode, IE_OpenMode_Update))
        throw IException(this, E_IOE_NotOpenInReadMode, ToStr(E_IOE_NotOpenInReadMode).c_str(), 0, "Read2", Y_SRC_FILE,
                         __LINE__);
    // Makes the next write put the handle back at m_Position first. Set before the call, so it
    // holds after a failed read too.
    m_SeekBeforeWrite = true;
    DWORD done = 0;
    if (!::ReadFile(m_hFile, pData, count, &done, nullptr))
        Fail("YWinFile - Read - FAILED - ", "Read2", __LINE__, ::GetLastError());
    m_Position += done;
    return done;
}

YGenericFile& YWindowsFile::Read(void* pData, unsigned int count)
{
    // The bytes that did arrive are used up. With 10 left and 16 asked, the position moves on by
    // 10, and the exception carries that new position.
    if (Read2(pData, count) != count)
        throw IException(this, E_IOE_EOF, ToStr(E_IOE_EOF).c_str(), m_Position, "Read", Y_SRC_FILE, __LINE__);
    return *this;
}

unsigned int YWindowsFile::Write2(void const* pData, unsigned int count)
{
    CheckOpen("Write2", __LINE__);
    if (!Has(m_OpenMode, IE_OpenMode_Write) && !Has(m_OpenMode, IE_OpenMode_Update))
        throw IException(this, E_IOE_NotOpenInWriteMode, ToStr(E_IOE_NotOpenInWriteMode).c_str(), 0, "Write2",
                         Y_SRC_FILE, __LINE__);
    // Only the first write after an open or a read seeks; a run of writes goes on where the handle
    // stands. Seek need not set the flag, as it moves the handle itself.
    if (m_SeekBeforeWrite)
    {
        Seek(0, m_Position);
        m_SeekBeforeWrite = false;
    }
    DWORD done = 0;
    if (!::WriteFile(m_hFile, pData, count, &done, nullptr))
        Fail("YWinFile - Write - FAILED - ", "Write2", __LINE__, ::GetLastError());
    m_Position += done;
    return done;
}

YGenericFile& YWindowsFile::Write(void const* pData, unsigned int count)
{
    if (Write2(pData, count) != count)
        throw IException(this, E_IOE_EOF, ToStr(E_IOE_EOF).c_str(), m_Position, "Write", Y_SRC_FILE, __LINE__);
    return *this;
}

bool YWindowsFile::MovePointer(long long position, DWORD& error)
{
    // The position goes in two halves: 4294967312 is high 1 and low 16.
    LONG high = static_cast<LONG>(static_cast<unsigned long long>(position) >> 32);
    DWORD const low = ::SetFilePointer(m_hFile, static_cast<LONG>(position & 0xFFFFFFFF), &high, FILE_BEGIN);
    error = ::GetLastError();
    // 0xFFFFFFFF is the failure value but also the low half of a real position such as 4294967295,
    // so the last error decides. The caller should read error only when this returns false.
    return low != INVALID_SET_FILE_POINTER || error == ERROR_SUCCESS;
}

YGenericFile& YWindowsFile::Seek(long long base, long long offset)
{
    CheckOpen("Seek", __LINE__);
    long long position;
    DWORD error = ERROR_NEGATIVE_SEEK;
    if (__builtin_add_overflow(base, offset, &position) || !MovePointer(position, error))
    {
        if (error == ERROR_SUCCESS)
            error = ERROR_NEGATIVE_SEEK;
        Fail("YWinFile - Seek - FAILED - ", "Seek", __LINE__, error);
    }
    // Changed only after the handle has moved, so a failed seek leaves the old value.
    m_Position = position;
    return *this;
}

long long YWindowsFile::Tell() const
{
    CheckOpen("Tell", __LINE__);
    return m_Position;
}

YGenericFile& YWindowsFile::Flush()
{
    CheckOpen("Flush", __LINE__);
    if (!Has(m_OpenMode, IE_OpenMode_Write) && !Has(m_OpenMode, IE_OpenMode_Update))
        return *this;
    if (!::FlushFileBuffers(m_hFile))
        Fail("YWinFile - flush - FAILED - ", "Flush", __LINE__, ::GetLastError());
    return *this;
}

void YWindowsFile::Close()
{
    CheckOpen("Close", __LINE__);
    if (!::CloseHandle(m_hFile))
    {
        DWORD const error = ::GetLastError();
        // An unknown handle is gone already; keeping it would fail forever.
        if (error == ERROR_INVALID_HANDLE)
        {
            Init();
            return;
        }
        // Init is not run, so the handle is kept and Close can be tried again.
        Fail("YWinFile - Close - FAILED - ", "Close", __LINE__, error);
    }
    Init();
}

long long YWindowsFile::Size()
{
    CheckOpen("Size", __LINE__);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(m_hFile, &size))
        Fail("YWinFile - Size - FAILED - ", "Size", __LINE__, ::GetLastError());
    return size.QuadPart;
}

bool YWindowsFile::SetSize(long long size)
{
    CheckOpen("SetSize", __LINE__);
    if (!Has(m_OpenMode, IE_OpenMode_Write) && !Has(m_OpenMode, IE_OpenMode_Update))
        throw IException(this, E_IOE_NotOpenInWriteMode, ToStr(E_IOE_NotOpenInWriteMode).c_str(), 0, "SetSize",
                         Y_SRC_FILE, __LINE__);
    DWORD error = ERROR_NEGATIVE_SEEK;
    // Moves the handle but not m_Position, which still holds the place to return to.
    if (size < 0 || !MovePointer(size, error))
        Fail("YWinFile - SetSize seek - FAILED - ", "SetSize", __LINE__,
             error == ERROR_SUCCESS ? ERROR_NEGATIVE_SEEK : error);
    if (!::SetEndOfFile(m_hFile))
    {
        // Saved before Seek, whose system calls could replace it. Seek puts the handle back at the
        // tracked position.
        error = ::GetLastError();
        Seek(0, m_Position);
        Fail("YWinFile - SetSize - FAILED - ", "SetSize", __LINE__, error);
    }
    // A position past the new end is pulled back: at 500 with size 200 it becomes 200 and the
    // result is false. At 100 it stays and the result is true.
    if (size < m_Position)
    {
        Seek(0, size);
        return false;
    }
    Seek(0, m_Position);
    return true;
}

unsigned int YWindowsFile::GetSectorSize()
{
    CheckOpen("GetSectorSize", __LINE__);
    // Found at open; 0 when unknown, and after Attach.
    return m_SectorSize;
}

void YWindowsFile::SetFileDate(FILETIME const* creation, FILETIME const* lastAccess, FILETIME const* lastWrite)
{
    CheckOpen("SetFileDate", __LINE__);
    if (!Has(m_OpenMode, IE_OpenMode_Write) && !Has(m_OpenMode, IE_OpenMode_Update))
        throw IException(this, E_IOE_NotOpenInWriteMode, ToStr(E_IOE_NotOpenInWriteMode).c_str(), 0, "SetFileDate",
                         Y_SRC_FILE, __LINE__);
    if (!::SetFileTime(m_hFile, creation, lastAccess, lastWrite))
        Fail("YWinFile - SetFileDate - FAILED - ", "SetFileDate", __LINE__, ::GetLastError());
}
