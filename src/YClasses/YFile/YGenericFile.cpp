/*
 * Builds the exceptions that file operations throw and supplies the parts of the abstract file
 * that make no system call of their own. An exception copies the names, code, offset and system
 * error when it is made; its text is put together later, in Format and UserMessageW. Both compares
 * work through the virtual Seek, Tell, Size and Read and move the positions of both files. The
 * whole-file compare rewinds and checks sizes, then hands over to the counted one.
 */
#include "YFile/YGenericFile.h"
#include "win32/PathEdge.h"

#include "YStringTools/YStringTools.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

namespace
{
constexpr unsigned long long kDefaultChunk = 2097152;

std::wstring Widen(std::string const& s)
{
    // Narrow names are UTF-8.
    return platform::Utf8ToUtf32(s);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// IException

void YGenericFile::IException::TakeNames(YGenericFile const* pFile)
{
    if (pFile == nullptr)
        return;
    // One name is taken, the wide one first. The text methods test for an empty name to find which
    // was filled.
    if (!pFile->m_FileNameW.empty())
        m_FileNameW = pFile->m_FileNameW;
    else
        m_FileName = pFile->m_FileName;
}

YGenericFile::IException::IException(std::wstring const& fileName, EIOError code, char const* message, long long offset)
    : YException(static_cast<int>(code)), m_FileNameW(fileName), m_Offset(offset)
{
    Set(message ? message : "", static_cast<int>(code), "", "", 0);
}

YGenericFile::IException::IException(std::wstring const& fileName, EIOError code, char const* message, long long offset,
                                     char const* function, char const* file, unsigned int line)
    : YException(static_cast<int>(code)), m_FileNameW(fileName), m_Offset(offset)
{
    Set(message ? message : "", static_cast<int>(code), function, file, line);
}

YGenericFile::IException::IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset)
    : YException(static_cast<int>(code)), m_Offset(offset)
{
    TakeNames(pFile);
    Set(message ? message : "", static_cast<int>(code), "", "", 0);
}

YGenericFile::IException::IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                                     char const* function, char const* file, unsigned int line)
    : YException(static_cast<int>(code)), m_Offset(offset)
{
    TakeNames(pFile);
    Set(message ? message : "", static_cast<int>(code), function, file, line);
}

// The system error is copied whole, but Format and UserMessageW print it only when code is
// E_IOE_IOError.
YGenericFile::IException::IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                                     IIOError const& ioError)
    : YException(static_cast<int>(code)), m_Offset(offset), m_IOError(ioError)
{
    TakeNames(pFile);
    Set(message ? message : "", static_cast<int>(code), "", "", 0);
}

YGenericFile::IException::IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                                     IIOError const& ioError, char const* function, char const* file, unsigned int line)
    : YException(static_cast<int>(code)), m_Offset(offset), m_IOError(ioError)
{
    TakeNames(pFile);
    Set(message ? message : "", static_cast<int>(code), function, file, line);
}

YGenericFile::IException::~IException() = default;

std::wstring YGenericFile::IException::CodeToStr(int code) const
{
    return ToWStr(static_cast<EIOError>(code));
}

std::wstring YGenericFile::IException::Format(char const* catchFunction, char const* catchFile,
                                              unsigned int catchLine) const
{
    std::wstring out = YException::Format(catchFunction, catchFile, catchLine);
    out += L"\r\n[File       - " + (m_FileName.empty() ? m_FileNameW : Widen(m_FileName)) + L"]";
    out +=
        L"\r\n[Offset     - " + YStringTools::ToHexWStr(static_cast<unsigned long long>(m_Offset), false, L"0x") + L"]";
    // The type indexes labels, which follow the order of IEIOType, so a value past the last
    // enumerator must not get in.
    if (m_Code == E_IOE_IOError && m_IOError.m_ErrorType <= IE_IOType_iPhone)
    {
        static wchar_t const* const labels[] = {L"[IOError    - (", L"[STD IO Error - (", L"[WN IO Error  - (",
                                                L"[HFS IO Error - (", L"[iPhone IO Error - ("};
        // Codes are stored as int. Casting back gives the number the system used: 0x80070005 is
        // held as -2147024891 and prints as 2147942405.
        std::wstring number = m_IOError.m_ErrorType == IE_IOType_WN
                                  ? std::to_wstring(static_cast<unsigned int>(m_IOError.m_ErrorCode))
                                  : std::to_wstring(m_IOError.m_ErrorCode);
        out += L"\r\n" + std::wstring(labels[m_IOError.m_ErrorType]) + number + L") " + m_IOError.m_ErrorText + L"]";
    }
    return out;
}

std::wstring YGenericFile::IException::UserMessageW() const
{
    std::wstring out = L"An error occurred while accessing file\r\n\r\nFile - ";
    out += m_FileNameW.empty() ? Widen(m_FileName) : m_FileNameW;
    out += L"\r\nError - (" + std::to_wstring(m_Code) + L")" + CodeToStr(m_Code);
    if (m_Code == E_IOE_IOError)
    {
        int number = m_IOError.m_ErrorType <= IE_IOType_iPhone ? m_IOError.m_ErrorCode : 0;
        out += L" - " + m_IOError.m_ErrorText + L"(" + std::to_wstring(number) + L")";
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// YGenericFile

YGenericFile::YGenericFile() = default;

YGenericFile::~YGenericFile() = default;

bool YGenericFile::ReadAt(unsigned long long, void*, unsigned int) const
{
    return false;
}

unsigned int YGenericFile::GetCaps()
{
    return m_Caps;
}

unsigned int YGenericFile::GetSectorSize()
{
    return 0;
}

std::string YGenericFile::GetFileName() const
{
    return m_FileName;
}

std::wstring YGenericFile::GetFileNameW() const
{
    return m_FileNameW;
}

YGenericFile::IEOpenMode YGenericFile::GetOpenMode()
{
    return m_OpenMode;
}

void YGenericFile::SetCompareBufferSize(unsigned int size)
{
    // A zero would give the compare loop blocks of no bytes, and it would never get to the end.
    m_CompareBufferSize = size ? size : kDefaultChunk;
}

void YGenericFile::SetBytesToProcessBeforeOnProgress(unsigned int size)
{
    // The least number of bytes between two progress calls. A value below the block size gives a
    // call after each full block.
    m_BytesToProcessBeforeOnProgress = size ? size : kDefaultChunk;
}

bool YGenericFile::Compare(YGenericFile& other, unsigned int skip, IProgressCallback const& callback, void* context)
{
    // One object has one position, so reading it as both sides would compare neighbouring blocks.
    if (&other == this)
        return true;
    // Rewound first, because the counted compare starts wherever the two files stand.
    Seek(0, 0);
    other.Seek(0, 0);
    long long const size = Size();
    if (size != other.Size())
        return false;
    return Compare(other, size, skip, callback, context);
}

// A false result means a difference or a stop asked for by the callback; the caller has to
// remember which. With skip above zero, true means only that the bytes read were equal.
bool YGenericFile::Compare(YGenericFile& other, long long count, unsigned int skip, IProgressCallback const& callback,
                           void* context)
{
    if (&other == this)
        return true;
    if (count < 0)
        count = 0;
    // What each side can still deliver, 0 for a position past the end. Size 100 at position 90
    // with count 50 gives 10; if the other side gives 50, the files differ without a read.
    long long const leftThis = std::min(count, std::max<long long>(0, Size() - Tell()));
    long long const leftOther = std::min(count, std::max<long long>(0, other.Size() - other.Tell()));
    if (leftThis != leftOther)
        return false;
    // Two empty ranges are equal. Leaving here also keeps the block size from being 0.
    if (leftThis == 0)
        return true;
    unsigned long long const left = static_cast<unsigned long long>(leftThis);
    // File reads take 32-bit counts.
    unsigned long long const chunk = std::min<unsigned long long>({left, m_CompareBufferSize, 0xFFFFFFFFULL});
    std::vector<unsigned char> mine(static_cast<std::size_t>(chunk)), theirs(static_cast<std::size_t>(chunk));
    unsigned long long const total = left;
    unsigned long long remaining = left;
    unsigned long long sinceProgress = 0;
    for (;;)
    {
        // Less than a full block is left. For 5000000 bytes and the default size, two blocks of
        // 2097152 are followed by a tail of 805696.
        if (remaining < chunk)
        {
            // remaining is 0 here only after the progress call for the last full chunk.
            if (remaining > 0)
            {
                Read(mine.data(), static_cast<unsigned int>(remaining));
                other.Read(theirs.data(), static_cast<unsigned int>(remaining));
                if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(remaining)) != 0)
                    return false;
                // Everything has been compared by now, so the answer to this call is ignored.
                if (callback)
                    callback(total, total, context);
            }
            return true;
        }
        Read(mine.data(), static_cast<unsigned int>(chunk));
        other.Read(theirs.data(), static_cast<unsigned int>(chunk));
        if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(chunk)) != 0)
            return false;
        remaining -= chunk;
        sinceProgress += chunk;
        // Passes over skip bytes unread after a full block. The strict test leaves at least one
        // byte to compare: with 100 left, a skip of 40 leaves 60, and a skip of 100 is not taken.
        if (skip != 0 && skip < remaining)
        {
            remaining -= skip;
            sinceProgress += skip;
            Seek(Tell(), skip);
            other.Seek(other.Tell(), skip);
        }
        // The end of the range gets through whatever the threshold, so a last full block is
        // reported too.
        if (sinceProgress < m_BytesToProcessBeforeOnProgress && remaining != 0)
            continue;
        sinceProgress = 0;
        if (!callback)
            continue;
        // Skipped bytes count as done, so the figure reaches total.
        if (!callback(total, total - remaining, context))
            return false;
    }
}
