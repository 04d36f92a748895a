// Copying one file: the system copy with progress reports, the library's own copy loop, the copy through file
// buffers and the retrying forms.
#include "YBuffer/YFileBuffer.h"
#include "YFile/YWindowsFile.h"
#include "YFileTools/YFileToolsV2_Internal.h"
#include "YTime/YTimer.h"
#include "exceptions/LogException.h"
#include "win32/FileCopy.h"
#include "win32/FileIdentity.h"
#include "win32/FileSystem.h"
#include "win32/Sync.h"
#include "win32/VirtualMemory.h"

namespace
{
// What CopyFileW hands the system's copy for its progress routine.
struct IProgressRecord
{
    // The record sits on CopyFileW's stack. That is enough because CopyFileExW makes its progress
    // calls before it returns.
    YFileToolsV2::IProgressCallback m_Callback;
    void* m_Context;
};

std::wstring CopyDetails(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    return from + L" - to - " + to + L" - overwrite - " + (overwrite ? L"TRUE" : L"FALSE");
}
} // namespace

// Adapts the system's progress call to the library's callback: the record arrives through the data
// pointer, and the callback's true or false becomes continue or cancel.
DWORD CopyProgressCB(LARGE_INTEGER totalFileSize, LARGE_INTEGER totalBytesTransferred, LARGE_INTEGER, LARGE_INTEGER,
                     DWORD, DWORD, HANDLE, HANDLE, LPVOID data)
{
    IProgressRecord* const pRecord = static_cast<IProgressRecord*>(data);
    // With nobody to ask, the copy simply goes on.
    if (pRecord == nullptr || !pRecord->m_Callback)
        return PROGRESS_CONTINUE;
    unsigned long long const total = static_cast<unsigned long long>(totalFileSize.QuadPart);
    unsigned long long const done = static_cast<unsigned long long>(totalBytesTransferred.QuadPart);
    // PROGRESS_CANCEL makes the system stop, delete the partial destination and fail the copy, so
    // CopyFileW then returns false.
    return pRecord->m_Callback(total, done, pRecord->m_Context) ? PROGRESS_CONTINUE : PROGRESS_CANCEL;
}

bool YFileToolsV2::CopyFileW(std::wstring const& from, std::wstring const& to, bool overwrite,
                             IProgressCallback callback, void* context)
{
    // An empty callback leads to the form without progress, so the record below always holds a
    // callable one.
    if (!callback)
        return CopyFileW(from, to, overwrite);
    IProgressRecord record{callback, context};
    // Stays FALSE throughout; a copy is stopped only through the callback's return value.
    BOOL cancel = FALSE;
    if (::CopyFileExW(GetFSPrefixedName(from).c_str(), GetFSPrefixedName(to).c_str(), &CopyProgressCB, &record, &cancel,
                      overwrite ? 0 : COPY_FILE_FAIL_IF_EXISTS))
        return true;
    yfiletools::LogFailure("Copy file - FAILED - ", CopyDetails(from, to, overwrite), ::GetLastError());
    return false;
}

// Only forwards to CopyFileW, which takes the callback by value, hence the explicit copy.
bool YFileToolsV2::FileCopy(std::wstring const& from, std::wstring const& to, bool overwrite,
                            IProgressCallback const& callback, void* context)
{
    return CopyFileW(from, to, overwrite, IProgressCallback(callback), context);
}

// Copies in one pass: open and measure the source, allocate the buffer, open the destination, copy
// blocks until a read returns nothing, close, then carry over the attributes. A copy that does not
// complete is deleted, and the error that stopped it is put back as the last error.
bool YFileToolsV2::SafeFileCopy(std::wstring const& from, std::wstring const& to, bool overwrite,
                                IProgressCallback callback, void* context)
{
    try
    {
        std::wstring const details = CopyDetails(from, to, overwrite);
        // Compares the spelling only. Two different names for one file are caught further down by
        // IsSameFile.
        if (from == to)
        {
            yfiletools::LogFailure("Copy file - FAILED - source and dest are the same - ", from, ::GetLastError());
            return false;
        }
        // Unbuffered reads need a length that is a multiple of the sector size and a suitably
        // aligned buffer. The sector query, the buffer size and VirtualAlloc below all serve this.
        DWORD flags = FILE_FLAG_NO_BUFFERING;
        DWORD sectorSize = 4096;
        // Names that start with two backslashes are read with normal buffering and skip the sector
        // query; 4096 then only sets the block size.
        if (from.size() > 1 && from[0] == L'\\' && from[1] == L'\\')
            flags = 0;
        else
        {
            DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
            // A sector size of zero is treated like a failed query, since it would give an empty
            // buffer. In both cases the copy goes on with buffered reads.
            if (::GetDiskFreeSpaceW(GetFSPrefixedName(ExtractFilePath(from, true, L'\\')).c_str(), &sectorsPerCluster,
                                    &bytesPerSector, &freeClusters, &clusters) &&
                bytesPerSector != 0)
                sectorSize = bytesPerSector;
            else
            {
                yfiletools::LogFailure("Copy file - FAILED - GDFS - ", details, ::GetLastError());
                flags = 0;
            }
        }
        // Share mode 0 keeps others from opening the source during the copy. It also makes this
        // open fail while somebody else holds the file open.
        HANDLE const source =
            ::CreateFileW(GetFSPrefixedName(from).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, flags, nullptr);
        if (source == INVALID_HANDLE_VALUE || source == nullptr)
        {
            yfiletools::LogFailure("Copy file - FAILED - CFR - ", details, ::GetLastError());
            return false;
        }
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(source, &size))
        {
            yfiletools::LogFailure("Copy file - FAILED - GFS - ", details, ::GetLastError());
            ::CloseHandle(source);
            return false;
        }
        // Used only for progress reports. The loop ends at the end of the file, not at this count.
        unsigned long long const total = static_cast<unsigned long long>(size.QuadPart);
        FILETIME times[3];
        // Creation, access and write time, read now and stamped on the finished copy. Failing to
        // read them is logged but does not stop the copy.
        bool const haveTimes = ::GetFileTime(source, &times[0], &times[1], &times[2]) != FALSE;
        if (!haveTimes)
            yfiletools::LogFailure("Copy file - FAILED - get file date - ", from, ::GetLastError());
        // Fifty sectors, so always a multiple of one: 512 gives 25600 bytes, 4096 gives 204800.
        unsigned long long const bufferSize = static_cast<unsigned long long>(sectorSize) * 50;
        // VirtualAlloc returns page-aligned memory, which ordinary heap memory does not promise
        // and unbuffered reads rely on.
        void* const buffer = ::VirtualAlloc(nullptr, bufferSize, MEM_COMMIT, PAGE_READWRITE);
        if (buffer == nullptr)
        {
            ::CloseHandle(source);
            yfiletools::LogFailure("Copy file - FAILED - VA - ", details, ::GetLastError());
            return false;
        }

        // Declared outside the try blocks so that the copy loop and the later Close can both reach
        // it.
        YWindowsFile destination;
        try
        {
            // Without share modes a destination that is the source itself would be truncated or replaced: refuse
            // it here as the sharing violation Windows reports.
            if (platform::IsSameFile(from, to))
            {
                ::SetLastError(ERROR_SHARING_VIOLATION);
                // Thrown into the handler below, so this refusal and a failed Open share one
                // clean-up.
                throw YGenericFile::IException(to, E_IOE_SharingViolation,
                                               "Open - FAILED - source and destination are the same file", 0,
                                               "SafeFileCopy", Y_SRC_FILE, __LINE__);
            }
            destination.Open(to, overwrite ? YGenericFile::IE_OpenMode_Write | YGenericFile::IE_OpenMode_Overwrite
                                           : YGenericFile::IE_OpenMode_Write);
        }
        catch (...)
        {
            // Saved before logging and releasing, which could replace it, and restored just before
            // the return.
            DWORD const error = ::GetLastError();
            Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
            ::CloseHandle(source);
            ::VirtualFree(buffer, 0, MEM_RELEASE);
            SetLastError(error);
            return false;
        }

        // Set only when a read returns zero bytes. Every other way out of the loop leaves it
        // false, which later deletes the destination.
        bool complete = false;
        YTimer timer;
        unsigned long long copied = 0;
        try
        {
            // The callback is asked once before the first read; if it declines, the loop is
            // skipped and the copy counts as aborted.
            bool go = !callback || callback(total, 0, context);
            while (go)
            {
                DWORD read = 0;
                // A read error leaves the loop with go still true, so it is not reported as an
                // abort as well.
                if (!::ReadFile(source, buffer, static_cast<DWORD>(bufferSize), &read, nullptr))
                {
                    yfiletools::LogFailure("Copy file - FAILED - RF - ", details, ::GetLastError());
                    break;
                }
                destination.Write(buffer, read);
                copied += read;
                // Limits how often the callback runs; a copy may pass many blocks without a
                // report. A refusal here cancels even when the last read had already returned zero
                // bytes, because that is tested afterwards.
                if (timer.IsElapsed(250))
                {
                    if (callback && !callback(total, copied, context))
                    {
                        go = false;
                        break;
                    }
                    timer.Start();
                }
                // A file of 60000 bytes with a 25600-byte buffer is read as 25600, 25600, 8800 and
                // 0; the zero marks the end.
                if (read == 0)
                {
                    complete = true;
                    // The closing report comes whatever the timer says. Its answer is ignored, as
                    // all the data has been written.
                    if (callback)
                        callback(total, copied, context);
                    break;
                }
            }
            if (!go)
            {
                ::SetLastError(ERROR_REQUEST_ABORTED);
                yfiletools::LogFailure("Copy file - ABORTED - ", details, ERROR_REQUEST_ABORTED);
            }
            // Times that could not be read are not stamped.
            if (complete && haveTimes)
                destination.SetFileDate(&times[0], &times[1], &times[2]);
        }
        catch (...)
        {
            // An exception during the loop leaves complete false. One from the time stamping comes
            // after complete was set, so the copy is kept.
            Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        }
        // The clean-up below must not hide why the copy stopped.
        unsigned int const failure = GetLastError();
        // Close has a try block of its own because a failure here turns a seemingly finished copy
        // into a failed one.
        try
        {
            destination.Close();
        }
        catch (...)
        {
            Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
            complete = false;
        }
        // Runs after Close so that our own handle does not stand in the way of deleting the
        // partial file.
        if (!complete)
            DeleteFileW(to.c_str());
        ::CloseHandle(source);
        if (!::VirtualFree(buffer, 0, MEM_RELEASE))
            yfiletools::LogFailure("Copy file - FAILED - VF - ", details, ::GetLastError());
        if (!complete)
        {
            // Deleting the file and freeing the buffer may have changed the last error, so the
            // saved one is put back for the caller.
            SetLastError(failure);
            return false;
        }
        // Attributes come last, once the data is complete and the destination closed. Failing to
        // read or set them is logged, but the copy still counts as successful.
        DWORD const attributes = ::GetFileAttributesW(GetFSPrefixedName(from).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            yfiletools::LogFailure("Copy file - FAILED - to get file attributes - ", from, ::GetLastError());
        else if (!::SetFileAttributesW(GetFSPrefixedName(to).c_str(), attributes))
            yfiletools::LogFailure("Copy file - FAILED - to set file attributes - ", to, ::GetLastError());
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YFileToolsV2::CopyWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite, unsigned int pauseMs,
                                 unsigned int tries)
{
    try
    {
        // Each attempt is the system copy without progress reports; nothing can cancel it from
        // outside.
        return yfiletools::RetryOnSource(
            from, "Copy with retry - FAILED - source does not exist - ",
            "Copy with retry - FAILED - max iterations reached - from - ", from + L" - to - " + to,
            [&] { return CopyFileW(from, to, overwrite); }, pauseMs, tries);
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

namespace
{
// SimpleFileCopy's work; YException on failure. A destination that is the source itself is refused before
// anything is opened for writing.
void CopyThroughBuffers(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    YFileBuffer source;
    // Opened first, so a source that cannot be opened throws before the destination is touched.
    source.OpenForRead(from);
    if (platform::IsSameFile(from, to))
        throw YGenericFile::IException(to, E_IOE_SharingViolation,
                                       "Open - FAILED - source and destination are the same file", 0, "SimpleFileCopy",
                                       Y_SRC_FILE, __LINE__);
    YFileBuffer destination;
    destination.OpenForWrite(to, overwrite);
    destination.Write(source);
}
} // namespace

// Reports failure only through its result: a YException becomes false without a log entry here,
// and other exception types pass through to the caller.
bool YFileToolsV2::SimpleFileCopy(std::wstring const& from, std::wstring const& to, bool overwrite)
{
    try
    {
        CopyThroughBuffers(from, to, overwrite);
        return true;
    }
    catch (YException&)
    {
        return false;
    }
}

bool YFileToolsV2::SimpleFileCopyWithRetry(std::wstring const& from, std::wstring const& to, bool overwrite,
                                           unsigned int pauseMs, unsigned int tries)
{
    // Counts from 1. With tries = 3 there are three attempts and two pauses; with 0 or 1 there is
    // one attempt and no pause.
    for (unsigned int attempt = 1;; ++attempt)
    {
        try
        {
            // Calls the worker directly instead of SimpleFileCopy, because the exception's details
            // are needed for the final message.
            CopyThroughBuffers(from, to, overwrite);
            return true;
        }
        catch (YException& e)
        {
            if (attempt < tries)
            {
                ::Sleep(pauseMs);
                continue;
            }
            // Only the last failure is logged, and a channel of 0 turns even that off.
            unsigned long long const channel = GetErrorLoggingChannel();
            if (channel != 0)
                YLogLine(channel) << "Simple copy with retry - FAILED - max iterations reached - " << e.Name() << " - "
                                  << e.Message() << " - code - " << e.Code() << " - from - " << from << " - to - "
                                  << to;
            return false;
        }
    }
}
