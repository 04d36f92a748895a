/*
 * Puts a YBuffer interface over a YGenericFile and serves reads from one block of memory, the
 * window, which holds a stretch of the file. Opening resets the state, opens the file and then
 * allocates the window if the mode reads. Reads copy from the window and refill it when the offset
 * leaves it; writes go straight to the file and mark the window stale. The buffer keeps its own
 * offset apart from the file's real position, and the two are brought together just before the
 * file is read or written. Settings and file objects can be changed only within limits set by an
 * open file.
 */
#include "YBuffer/YGenFileBuffer.h"
#include "win32/PathEdge.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "win32/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// Window sizes and single writes stay below this, so the casts to unsigned int for the file calls
// lose nothing.
constexpr unsigned long long k32 = 0x100000000ULL;
constexpr unsigned long long kProgressStep = 0x200000;

std::string Dec(unsigned long long v)
{
    return std::to_string(v);
}

using Mode = YGenericFile::IEOpenMode;

Mode M(unsigned int bits)
{
    return static_cast<Mode>(bits);
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// IException

void YGenFileBuffer::IException::TakeNames(YGenFileBuffer const* pBuffer)
{
    if (pBuffer == nullptr || pBuffer->m_pFile == nullptr)
        return;
    // The wide name wins and the narrow one is the fallback, so at most one of the two is filled
    // here. The names are stored in the exception, which may outlive the buffer.
    std::wstring const wide = pBuffer->m_pFile->GetFileNameW();
    if (!wide.empty())
        m_FileNameW = wide;
    else
        m_FileName = pBuffer->m_pFile->GetFileName();
}

YGenFileBuffer::IException::IException(YGenFileBuffer const* pBuffer, EIOError code, std::string const& message,
                                       unsigned long long offset)
    : YBuffer::IException(code, message, offset)
{
    TakeNames(pBuffer);
}

YGenFileBuffer::IException::IException(YGenFileBuffer const* pBuffer, EIOError code, std::string const& message,
                                       unsigned long long offset, char const* function, char const* file,
                                       unsigned int line)
    : YBuffer::IException(code, message, offset, function, file, line)
{
    TakeNames(pBuffer);
}

YGenFileBuffer::IException::~IException() = default;

std::wstring YGenFileBuffer::IException::Format(char const* catchFunction, char const* catchFile,
                                                unsigned int catchLine) const
{
    std::wstring out = YException::Format(catchFunction, catchFile, catchLine);
    // A narrow name is taken as UTF-8; when it is empty the wide name is shown, which may be empty
    // too.
    out += L"\r\n[File       - " + (m_FileName.empty() ? m_FileNameW : platform::Utf8ToUtf32(m_FileName)) + L"]";
    out += L"\r\n[Offset     - " + YStringTools::ToHexWStr(m_OffsetValue, false, L"0x") + L"]";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Construction and state

YGenFileBuffer::YGenFileBuffer(YGenericFile* pFile, bool ownFile, bool cacheSize, unsigned long long readBufferSize)
    : m_bOwnFile(ownFile), m_bCacheSize(cacheSize)
{
    m_Offset = 0;
    Init();
    m_pFile = pFile;
    // No window exists yet, so this just records the size; memory is allocated when a file is
    // opened for reading.
    SetReadBufferSize(readBufferSize ? readBufferSize : DefaultReadBufferSize);
}

YGenFileBuffer::~YGenFileBuffer()
{
    // Exceptions are swallowed because one leaving a destructor would end the program. Closing and
    // deleting have separate blocks, so a failed close does not keep an owned file object from
    // being deleted.
    try
    {
        Clear();
    }
    catch (...)
    {
    }
    try
    {
        if (m_bOwnFile)
            delete m_pFile;
    }
    catch (...)
    {
    }
    m_pFile = nullptr;
}

// Forgets the window pointer without freeing it, so ReleaseRBuffer must run first if there is a
// window. The file object, its ownership and the chosen window size are kept.
void YGenFileBuffer::Init()
{
    m_pRBuffer = nullptr;
    m_RBufferCount = m_RBufferStart = m_RBufferPos = 0;
    m_FilePos = m_Offset = m_LastReadSize = m_FileSize = 0;
    // An empty window that counts as valid covers no offset, so the first read still loads data,
    // but without a needless flush.
    m_bRBufferValid = true;
}

void YGenFileBuffer::ReleaseRBuffer()
{
    if (m_pRBuffer != nullptr)
    {
        ::VirtualFree(m_pRBuffer, 0, MEM_RELEASE);
        m_pRBuffer = nullptr;
    }
}

void YGenFileBuffer::RequireFile(char const* function, unsigned int line) const
{
    if (m_pFile == nullptr)
        throw IException(this, E_IOE_FileObjectNotSet, "E_IOE_FileObjectNotSet", 0, function, Y_SRC_FILE, line);
}

void YGenFileBuffer::RequireOpen(char const* function, unsigned int line) const
{
    if (!IsOpen())
        throw IException(this, E_IOE_NotOpened, "E_IOE_NotOpened", 0, function, Y_SRC_FILE, line);
}

bool YGenFileBuffer::IsOpen() const
{
    return m_pFile != nullptr && m_pFile->IsOpen();
}

// The file object stays in place after its file is closed, so the buffer can be opened again.
YBuffer& YGenFileBuffer::Clear()
{
    if (m_pFile != nullptr && m_pFile->IsOpen())
        m_pFile->Close();
    ReleaseRBuffer();
    Init();
    return *this;
}

YGenFileBuffer& YGenFileBuffer::Close()
{
    Clear();
    return *this;
}

// First half of each open. If the open that follows throws, the buffer is left at offset 0 without
// a window.
void YGenFileBuffer::BeginOpen()
{
    RequireFile("Open", __LINE__);
    ReleaseRBuffer();
    Init();
}

void YGenFileBuffer::EndOpen(YGenericFile::IEOpenMode mode)
{
    // Without one of these two modes there is no window, and a read then runs into the assertion
    // in RBufferFill.
    if (mode & (YGenericFile::IE_OpenMode_Read | YGenericFile::IE_OpenMode_Update))
        AllocateRBuffer();
    // Makes the first read flush the file and load the window afresh.
    if (mode & YGenericFile::IE_OpenMode_Write)
        m_bRBufferValid = false;
}

YGenFileBuffer& YGenFileBuffer::Open(std::wstring const& name, YGenericFile::IEOpenMode mode)
{
    BeginOpen();
    m_pFile->Open(name, mode);
    EndOpen(mode);
    return *this;
}

YGenFileBuffer& YGenFileBuffer::Open(std::string const& name, YGenericFile::IEOpenMode mode)
{
    BeginOpen();
    m_pFile->Open(name, mode);
    EndOpen(mode);
    return *this;
}

YGenFileBuffer& YGenFileBuffer::OpenForRead(std::wstring const& name)
{
    return Open(name, M(0x201));
}
YGenFileBuffer& YGenFileBuffer::OpenForRead(std::string const& name)
{
    return Open(name, M(0x201));
}
YGenFileBuffer& YGenFileBuffer::OpenForWrite(std::wstring const& name, bool overwrite)
{
    return Open(name, M(overwrite ? 0xA : 0x2));
}
YGenFileBuffer& YGenFileBuffer::OpenForWrite(std::string const& name, bool overwrite)
{
    return Open(name, M(overwrite ? 0xA : 0x2));
}
YGenFileBuffer& YGenFileBuffer::OpenForRW(std::wstring const& name, bool overwrite)
{
    return Open(name, M(overwrite ? 0xB : 0x3));
}
YGenFileBuffer& YGenFileBuffer::OpenForRW(std::string const& name, bool overwrite)
{
    return Open(name, M(overwrite ? 0xB : 0x3));
}
YGenFileBuffer& YGenFileBuffer::OpenForUpdate(std::wstring const& name, bool create)
{
    return Open(name, M(create ? 0x14 : 0x10));
}
YGenFileBuffer& YGenFileBuffer::OpenForUpdate(std::string const& name, bool create)
{
    return Open(name, M(create ? 0x14 : 0x10));
}

// ---------------------------------------------------------------------------------------------------------------
// The read window

void YGenFileBuffer::AllocateRBuffer()
{
    ReleaseRBuffer();
    m_RBufferCount = m_RBufferStart = m_RBufferPos = 0;
    // assertion text differs from the condition
    if (m_pFile == nullptr || !m_pFile->IsOpen())
        Y_THROW("Assertion FAILED - m_pFile->IsOpen()");
    unsigned long long const sector = m_pFile->GetSectorSize();
    // Rounds up to whole sectors: 1000 with sectors of 512 leaves 488 over, so 24 are added to
    // give 1024.
    if (sector != 0 && m_RBufferSize % sector != 0)
        m_RBufferSize += sector - m_RBufferSize % sector;
    // Tested after the rounding, which can lift a size just below 4 GiB up to the limit.
    if (m_RBufferSize == 0 || m_RBufferSize >= k32)
        m_RBufferSize = DefaultReadBufferSize;
    m_pRBuffer = static_cast<unsigned char*>(
        ::VirtualAlloc(nullptr, static_cast<SIZE_T>(m_RBufferSize), MEM_COMMIT, PAGE_READWRITE));
    if (m_pRBuffer == nullptr)
        throw std::bad_alloc();
}

// Ensures that the byte at m_Offset is in the window, or throws. ReadLoop relies on this for at
// least one byte to copy on each pass.
void YGenFileBuffer::RBufferFill()
{
    if (!IsOpen())
        throw IException(this, E_IOE_NotOpened, "E_IOE_NotOpened", 0, "RBufferFill", Y_SRC_FILE, __LINE__);
    Y_ASSERT(m_pRBuffer);
    // The start is compared first so that the subtraction cannot wrap. An offset just behind the
    // last byte does not count as inside and causes a reload.
    if (m_bRBufferValid && m_RBufferStart <= m_Offset && m_Offset - m_RBufferStart < m_RBufferCount)
        return;
    unsigned long long const size = Size();
    // This error is the base class's exception, without a file name, so a handler for
    // YGenFileBuffer::IException does not catch it.
    if (m_Offset >= size)
        throw YBuffer::IException(E_IOE_ReadOverflow,
                                  "buffer size - " + Dec(size) + " - current offset - " + Dec(m_Offset), m_Offset,
                                  "RBufferFill", Y_SRC_FILE, __LINE__);
    // Earlier writes may still be held back in the file object, and the read below has to see
    // them.
    if (!m_bRBufferValid)
        m_pFile->Flush();
    m_pFile->Seek(0, static_cast<long long>(m_Offset));
    unsigned int const count = m_pFile->Read2(m_pRBuffer, static_cast<unsigned int>(m_RBufferSize));
    // Near the end of the file this is less than the window size. It is stored before the zero
    // test, so a failed read leaves an empty window that no later read can take for data.
    m_RBufferCount = count;
    if (count == 0)
        throw YBuffer::IException(E_IOE_ReadOverflow,
                                  "buffer size - " + Dec(size) + " - current offset - " + Dec(m_Offset), m_Offset,
                                  "RBufferFill", Y_SRC_FILE, __LINE__);
    m_RBufferStart = m_Offset;
    // The file now stands behind the whole window, while m_Offset stays at its start. Write
    // depends on this difference being recorded.
    m_FilePos = m_Offset + count;
    m_RBufferPos = 0;
    m_bRBufferValid = true;
}

// Shared by all reads: the sink receives each piece with its place in the result. A whole-file
// read ends at the end of the file, other reads at count bytes, and those throw if the file ends
// sooner, after the earlier pieces were delivered.
template <class Sink>
void YGenFileBuffer::ReadLoop(unsigned long long count, Sink const& sink, IReadCallback const& callback, void* user,
                              bool wholeFile)
{
    unsigned long long done = 0;
    unsigned long long sinceCall = 0;
    for (;;)
    {
        // The end is tested before filling, because RBufferFill throws there; an empty file
        // therefore gives an empty result and no error.
        if (wholeFile ? IsEOF() : done >= count)
            break;
        RBufferFill();
        unsigned long long const total = wholeFile ? Size() : count;
        // The size is asked again on each pass, and this keeps total - done from wrapping if the
        // file has shrunk.
        if (wholeFile && total <= done)
            break;
        // With 4096 bytes in the window, position 4000 and 500 still wanted, this pass copies 96
        // and the next one starts with a refill.
        unsigned long long const c = std::min({m_RBufferCount, total - done, m_RBufferCount - m_RBufferPos});
        sink(m_pRBuffer + m_RBufferPos, done, c);
        done += c;
        // Window position and offset advance together, which keeps m_Offset equal to
        // m_RBufferStart + m_RBufferPos.
        m_RBufferPos += c;
        m_Offset += c;
        if (callback)
        {
            sinceCall += c;
            // Calls come after at least 2 MiB of new data and once at the end: reading 5 MiB from
            // the start with a 2 MiB window reports at 2, 4 and 5 MiB.
            if (sinceCall >= kProgressStep || done == total)
            {
                sinceCall = 0;
                // Canceling does not undo anything: the pieces already handed to the sink stay
                // there and the offset stays behind them.
                if (!callback(total, done, user))
                    throw YBuffer::IException(E_IOE_Canceled, "", m_Offset, "Read", Y_SRC_FILE, __LINE__);
            }
        }
    }
    // Set only when the loop finishes, so after an error or a cancel the value of the last
    // complete read remains. Reads of 0 bytes return earlier and leave it alone too.
    m_LastReadSize = done;
}

YBuffer& YGenFileBuffer::Read(void* pData, unsigned long long count, IReadCallback const& callback, void* user)
{
    RequireFile("Read", __LINE__);
    if (count == 0)
        return *this;
    Y_ASSERT(pData);
    unsigned char* out = static_cast<unsigned char*>(pData);
    ReadLoop(
        count,
        [out](unsigned char const* p, unsigned long long at, unsigned long long c) {
            std::memcpy(out + at, p, static_cast<std::size_t>(c));
        },
        callback, user, false);
    return *this;
}

YBuffer& YGenFileBuffer::Read(YBuffer& destination, unsigned long long count, IReadCallback const& callback, void* user)
{
    RequireFile("Read", __LINE__);
    if (count == 0)
        return *this;
    ReadLoop(
        count,
        [&destination](unsigned char const* p, unsigned long long, unsigned long long c) { destination.Write(p, c); },
        callback, user, false);
    return *this;
}

YBuffer& YGenFileBuffer::Read(YBuffer& destination, IReadCallback const& callback, void* user)
{
    RequireFile("Read", __LINE__);
    // A whole-file read starts at the beginning wherever the buffer stood, so the count of bytes
    // done matches the offset.
    Seek2(0);
    ReadLoop(
        0,
        [&destination](unsigned char const* p, unsigned long long, unsigned long long c) { destination.Write(p, c); },
        callback, user, true);
    return *this;
}

YBuffer& YGenFileBuffer::Read(void* pData, unsigned long long count)
{
    return Read(pData, count, IReadCallback(), nullptr);
}

YBuffer& YGenFileBuffer::Read(YBuffer& destination, unsigned long long count)
{
    return Read(destination, count, IReadCallback(), nullptr);
}

YBuffer& YGenFileBuffer::Read(YBuffer& destination)
{
    return Read(destination, IReadCallback(), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Positions, writes, size

unsigned long long YGenFileBuffer::CurrentOffset() const
{
    return m_Offset;
}

unsigned long long YGenFileBuffer::GetLastReadSize() const
{
    return m_LastReadSize;
}

YBuffer& YGenFileBuffer::Seek(unsigned long long base, unsigned long long offset)
{
    RequireOpen("Seek", __LINE__);
    unsigned long long target;
    // The file takes signed 64-bit positions, so a larger target is refused before anything
    // changes. A target behind the end of the file is accepted here; a read from there throws.
    if (__builtin_add_overflow(base, offset, &target) || target > 0x7FFFFFFFFFFFFFFFULL)
        throw IException(this, E_IOE_InvalidParameter, "seek target out of range", base, "Seek", Y_SRC_FILE, __LINE__);
    // Inside the window only the two positions move and the file is left alone. With start 1000
    // and 500 bytes loaded, target 1500 is still accepted, and the next read then reloads the
    // window.
    if (m_bRBufferValid && m_RBufferStart <= target && target - m_RBufferStart <= m_RBufferCount)
    {
        m_Offset = target;
        m_RBufferPos = target - m_RBufferStart;
        return *this;
    }
    m_pFile->Seek(0, static_cast<long long>(target));
    m_Offset = target;
    m_FilePos = target;
    return *this;
}

YBuffer& YGenFileBuffer::SeekDelta(unsigned long long position, int delta)
{
    if (delta == 0)
        return Seek(position, Size());
    if (delta > 0)
        return Seek(position, static_cast<unsigned long long>(delta));
    // Widened before the sign is changed, because the lowest int has no positive counterpart.
    unsigned long long const back = static_cast<unsigned long long>(-static_cast<long long>(delta));
    if (back > position)
        throw IException(this, E_IOE_InvalidParameter, "seek before the start", position, "SeekDelta", Y_SRC_FILE,
                         __LINE__);
    return Seek(0, position - back);
}

YBuffer& YGenFileBuffer::Write(void const* pData, unsigned long long count)
{
    RequireOpen("Write", __LINE__);
    // Null data writes nothing and is no error, whatever the count.
    if (pData == nullptr)
        return *this;
    if (count >= k32)
        throw IException(this, E_IOE_InvalidParameter, "Buffer size must be 32bit", 0, "Write", Y_SRC_FILE, __LINE__);
    // After a read the file stands at the end of the window: with 10 bytes used of 4096 loaded
    // from 0, the write belongs at 10, not at 4096. Writes in a row find both positions equal and
    // skip the seek.
    if (m_bRBufferValid || m_Offset != m_FilePos)
    {
        m_pFile->Seek(0, static_cast<long long>(m_Offset));
        m_FilePos = m_Offset;
    }
    unsigned int const written = m_pFile->Write2(pData, static_cast<unsigned int>(count));
    // Advances by what was really written, before the short write is reported, so the offset is
    // right even when this throws.
    m_Offset += written;
    m_FilePos = m_Offset;
    if (m_FileSize < m_Offset)
        m_FileSize = m_Offset;
    // The window may hold old copies of the bytes just written. It is dropped whole, without
    // checking whether the two ranges meet.
    m_bRBufferValid = false;
    if (written != count)
        throw IException(this, E_IOE_FileWrite, "E_IOE_FileWrite", m_Offset, "Write", Y_SRC_FILE, __LINE__);
    return *this;
}

YBuffer& YGenFileBuffer::WriteFill(unsigned char value, unsigned long long count)
{
    RequireOpen("WriteFill", __LINE__);
    if (count == 0)
        return *this;
    // One block of at most 65535 bytes serves for all pieces: 100000 bytes go out as 65535 and
    // 34465. This also keeps each call under the size limit of Write.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::min<unsigned long long>(count, 0xFFFF)), value);
    while (count != 0)
    {
        unsigned long long const piece = std::min<unsigned long long>(count, block.size());
        Write(block.data(), piece);
        count -= piece;
    }
    return *this;
}

unsigned long long YGenFileBuffer::Size() const
{
    // A stored size of 0 counts as unknown, so an empty file is asked again on each call even with
    // caching on.
    if (m_bCacheSize && m_FileSize != 0)
        return m_FileSize;
    if (m_pFile == nullptr || !m_pFile->IsOpen())
        return 0;
    long long const size = m_pFile->Size();
    // A negative answer from the file is taken as size 0, since the cast would make it enormous.
    m_FileSize = size < 0 ? 0 : static_cast<unsigned long long>(size);
    return m_FileSize;
}

bool YGenFileBuffer::SetSize(unsigned long long size)
{
    RequireOpen("SetSize", __LINE__);
    if (size > 0x7FFFFFFFFFFFFFFFULL)
        throw IException(this, E_IOE_InvalidParameter, "size out of range", size, "SetSize", Y_SRC_FILE, __LINE__);
    m_pFile->SetSize(static_cast<long long>(size));
    m_FileSize = size;
    // Read back from the file because changing the size may move its position. The next write
    // compares this with m_Offset and seeks if they differ.
    m_FilePos = static_cast<unsigned long long>(m_pFile->Tell());
    // The window may hold bytes that are no longer in the file.
    m_bRBufferValid = false;
    // Judged on this buffer's own offset: the file's position is only where the window was last filled.
    if (m_Offset <= size)
        return true;
    // The offset is pulled back to the new end, and false tells the caller so: offset 500 with a
    // new size of 200 becomes 200.
    m_Offset = size;
    return false;
}

YBuffer& YGenFileBuffer::Flush()
{
    RequireOpen("Flush", __LINE__);
    m_pFile->Flush();
    return *this;
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void YGenFileBuffer::SetReadBufferSize(unsigned long long size)
{
    if (size >= k32)
        throw IException(this, E_IOE_InvalidParameter, "Buffer size must be 32bit", 0, "SetReadBufferSize", Y_SRC_FILE,
                         __LINE__);
    // Before an open any size below 4 GiB is accepted as given; rounding to sectors and replacing
    // 0 wait until the window is allocated.
    if (m_pRBuffer == nullptr)
    {
        m_RBufferSize = size;
        return;
    }
    // An existing window can only grow. A smaller request is logged and ignored, so the caller
    // gets no error.
    if (size < m_RBufferSize)
    {
        YLogLine(LOG_CH_WARNING) << "Can't make buffer smaller - current "
                                 << YStringTools::ToHexWStr(m_RBufferSize, false, L"0x") << " - wanted - "
                                 << YStringTools::ToHexWStr(size, false, L"0x");
        return;
    }
    if (size == m_RBufferSize || m_pFile == nullptr)
        return;
    unsigned long long const sector = m_pFile->GetSectorSize();
    if (sector != 0 && size % sector != 0)
        size += sector - size % sector;
    unsigned char* block =
        static_cast<unsigned char*>(::VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT, PAGE_READWRITE));
    // The old window is still in place here, so a failed allocation leaves the buffer usable as it
    // was.
    if (block == nullptr)
        throw std::bad_alloc();
    // Loaded bytes keep their places in the new block, so start, count and position of the window
    // stay valid without a reload.
    std::memcpy(block, m_pRBuffer, static_cast<std::size_t>(m_RBufferSize));
    ::VirtualFree(m_pRBuffer, 0, MEM_RELEASE);
    m_pRBuffer = block;
    m_RBufferSize = size;
}

std::wstring YGenFileBuffer::GetFileName() const
{
    return IsOpen() ? m_pFile->GetFileNameW() : std::wstring();
}

YGenericFile* YGenFileBuffer::GetGenericFile() const
{
    return m_pFile;
}

void YGenFileBuffer::SetGenericFile(YGenericFile* pFile, bool ownFile)
{
    if (pFile == nullptr)
        throw IException(this, E_IOE_CantChangeFileObject, "E_IOE_CantChangeFileObject", 0, "SetGenericFile",
                         Y_SRC_FILE, __LINE__);
    // Window and offsets describe the current file, so it must be closed before it is exchanged.
    // On a refusal the old object stays and the new one is not taken over.
    if (m_pFile != nullptr && m_pFile->IsOpen())
    {
        YLogLine(LOG_CH_ERROR) << "SetGenericFile - FAILED - current file is open";
        throw IException(this, E_IOE_CantChangeFileObject, "E_IOE_CantChangeFileObject", 0, "SetGenericFile",
                         Y_SRC_FILE, __LINE__);
    }
    if (pFile->IsOpen())
    {
        YLogLine(LOG_CH_ERROR) << "SetGenericFile - FAILED - new file is already open";
        throw IException(this, E_IOE_CantChangeFileObject, "E_IOE_CantChangeFileObject", 0, "SetGenericFile",
                         Y_SRC_FILE, __LINE__);
    }
    // Passing the present object again is allowed: it is not deleted, and just its ownership
    // changes.
    if (m_bOwnFile && m_pFile != pFile)
        delete m_pFile;
    m_pFile = pFile;
    m_bOwnFile = ownFile;
}
