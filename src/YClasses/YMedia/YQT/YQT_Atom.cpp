/*
 * Handles the framing common to all boxes: the size and type header, the nesting limit and the
 * bounds of the box within its buffer. Read parses and checks the header, lets DoRead take the
 * payload, then compares the bytes consumed with the declared size. Write works the other way
 * round, running DoWrite first and filling in the header once the size is known. The static
 * ReadAtomID and SkipAtom work on a box in the buffer without building an object for it.
 */
#include "YMedia/YQT/YQT_Atom.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT_Exception.h"
#include "YStringTools/YStringTools.h"

#include <limits>
#include <ostream>

namespace
{
// Kept per thread, so reads running on different threads do not add to each other's depth.
thread_local unsigned t_AtomDepth = 0;

// Counts how deep box reads are nested on this thread and refuses a tree deeper than the limit.
class DepthGuard
{
public:
    // The check throws before the count is raised. A constructor that throws gets no destructor
    // call, so the count stays balanced.
    DepthGuard(YBuffer& buffer, std::string const& id)
    {
        if (t_AtomDepth >= YLimits::MaxBoxDepth)
            throw YQT_Exception("Atom nesting too deep", YQT_Error::ProbablyCorrupted, buffer.CurrentOffset(), id,
                                "Read", Y_SRC_FILE, __LINE__);
        ++t_AtomDepth;
    }
    ~DepthGuard() { --t_AtomDepth; }
    DepthGuard(DepthGuard const&) = delete;
    DepthGuard& operator=(DepthGuard const&) = delete;
};

std::wstring Hex(std::uint64_t value)
{
    return YStringTools::ToHexWStr(static_cast<unsigned long long>(value), false, L"0x");
}

// Builds the exception and leaves the throwing to the caller. The offset in the message is where
// the box claims to end; a sum that wraps past 64 bits is reported as the largest value.
YBuffer::IException PastEnd(YBuffer& buffer, std::uint64_t start, std::uint64_t size, char const* function,
                            unsigned line)
{
    std::uint64_t end = start + size;
    if (end < start)
        end = std::numeric_limits<std::uint64_t>::max();
    return YBuffer::IException(E_IOE_ReadOverflow,
                               "buffer size - " + std::to_string(buffer.Size()) + " - current offset - " +
                                   std::to_string(end),
                               buffer.CurrentOffset(), function, Y_SRC_FILE, line);
}
} // namespace

YQT_Atom::YQT_Atom(std::string const& id) : m_ID(id)
{
    Y_ASSERT(m_ID.length() == 4);
}

YQT_Atom::~YQT_Atom() = default;

// The type in m_ID is kept.
void YQT_Atom::Clear()
{
    m_StartOffset = 0;
    m_Size = 0;
    m_Is64BitSize = false;
    DoClear();
}

void YQT_Atom::LogStartWarning(YBuffer& buffer) const
{
    YLogLine(LOG_CH_WARNING) << L"Start offset - " << Hex(m_StartOffset) << L" - buffer size - " << Hex(buffer.Size());
}

// On success the position stands at the end of the box, or at the buffer's end for a box allowed
// to run past it, so the next sibling can be read straight away. The depth guard comes first, so a
// box refused for its depth has neither its state cleared nor any byte read.
void YQT_Atom::Read(YBuffer& buffer)
{
    DepthGuard depth(buffer, m_ID);

    Clear();
    m_EndsPastBuffer = false;
    m_StartOffset = buffer.CurrentOffset();

    std::uint32_t size32 = 0;
    buffer.ReadTBE(size32);
    buffer.ReadStr(m_ID, 4, false);
    // A 32-bit size of 1 is a marker: the real size follows the type as a 64-bit value.
    m_Is64BitSize = size32 == 1;
    if (m_Is64BitSize)
    {
        unsigned long long size64 = 0;
        buffer.ReadTBE(size64);
        m_Size = size64;
    }
    else
        m_Size = size32;

    if (m_Size == 0)
    {
        LogStartWarning(buffer);
        YQT_THROW("Atom size is zero", YQT_Error::ProbablyCorrupted, buffer.CurrentOffset(), m_ID);
    }
    if (m_ID.empty())
    {
        LogStartWarning(buffer);
        YQT_THROW("Atom ID empty", YQT_Error::ProbablyCorrupted, buffer.CurrentOffset(), m_ID);
    }
    // A size below the header's would put the end of the box before bytes already read.
    if (m_Size < GetHeaderSize())
    {
        LogStartWarning(buffer);
        YQT_THROW("Atom size smaller than its header", YQT_Error::ProbablyCorrupted, buffer.CurrentOffset(), m_ID);
    }

    // The box must end inside the buffer; only a box that is skipped may end past it, and then the
    // reading stops at the buffer's end.
    std::uint64_t const bufferSize = buffer.Size();
    // Comparing with the space left avoids a sum that could wrap for a huge 64-bit size. With a
    // buffer of 1000 bytes and a start of 900, a size of 200 exceeds the 100 left. The first test
    // keeps the subtraction from going below zero.
    if (m_StartOffset > bufferSize || m_Size > bufferSize - m_StartOffset)
    {
        if (!MayEndPastBuffer())
            throw PastEnd(buffer, m_StartOffset, m_Size, "Read", __LINE__);
        m_EndsPastBuffer = true;
        YLogLine(LOG_CH_WARNING) << "Atom ID - " << m_ID << L" - Size - " << Hex(m_Size);
        YLogLine(LOG_CH_WARNING) << L"Start offset - " << Hex(m_StartOffset) << L" - buffer size - " << Hex(bufferSize)
                                 << L" - truncated - " << Hex(m_Size - (bufferSize - m_StartOffset));
    }

    DoRead(buffer);

    std::uint64_t const consumed = buffer.CurrentOffset() - m_StartOffset;
    if (consumed != m_Size && !(m_EndsPastBuffer && buffer.CurrentOffset() == bufferSize))
    {
        bool const over = consumed > m_Size;
        YLogLine(LOG_CH_WARNING) << "Atom ID - " << m_ID << L" - Size - " << Hex(m_Size);
        YLogLine(LOG_CH_WARNING) << L"Start offset - " << Hex(m_StartOffset) << L" - buffer size - "
                                 << Hex(buffer.Size()) << (over ? L" - overflow - " : L" - underflow - ")
                                 << Hex(over ? consumed - m_Size : m_Size - consumed);
        if (over)
            YQT_THROW("Read more bytes than size", YQT_Error::ReadOverflow, buffer.CurrentOffset(), m_ID);

        // A payload not fully taken by DoRead is no error: the rest is kept aside, and reading it
        // moves the position to the end of the box. A box of 100 bytes with 60 consumed leaves 40
        // here.
        m_pUnreadData = std::make_unique<YMemoryBuffer>();
        buffer.Read(*m_pUnreadData, m_Size - consumed);
    }

    DoAfterRead();
}

// The size is known only after the payload is written, so room for the header is skipped first and
// filled in afterwards. With a start of 100 and a 20-byte payload, the end is 128 and the size 28,
// header included.
void YQT_Atom::Write(YBuffer& buffer)
{
    m_StartOffset = buffer.CurrentOffset();
    buffer.Seek(m_StartOffset, m_Is64BitSize ? 16 : 8);
    DoWrite(buffer);
    std::uint64_t const end = buffer.CurrentOffset();
    m_Size = end - m_StartOffset;
    buffer.Seek2(m_StartOffset);

    // A type cut short by a zero byte is written padded with zero bytes.
    char type[4] = {0, 0, 0, 0};
    m_ID.copy(type, 4);
    // The header form was fixed before the payload was placed. A small box therefore keeps its
    // 16-byte header with just a warning, while a box too large for 32 bits has to fail, as only 8
    // bytes were reserved.
    if (m_Is64BitSize)
    {
        if (m_Size <= 0xFFFFFFFFull)
            YLogLine(LOG_CH_WARNING) << "QT Atom size can be shinked - " << m_ID;
        buffer.WriteTBE(static_cast<std::uint32_t>(1));
        buffer.Write(type, 4);
        buffer.WriteTBE(static_cast<unsigned long long>(m_Size));
    }
    else
    {
        if (m_Size > 0xFFFFFFFFull)
            YQT_THROW("Atom size 64bit unexpected", YQT_Error::WriteSizeUnexpected64bit, buffer.CurrentOffset(), m_ID);
        buffer.WriteTBE(static_cast<std::uint32_t>(m_Size));
        buffer.Write(type, 4);
    }
    // Back to the end of the payload, so that whatever is written next follows this box.
    buffer.Seek2(end);
}

std::string YQT_Atom::GetID() const
{
    return m_ID;
}

std::uint64_t YQT_Atom::GetStartOffset() const
{
    return m_StartOffset;
}

std::uint64_t YQT_Atom::GetSize() const
{
    return m_Size;
}

void YQT_Atom::DoAfterRead() {}

// Measures from the current position to the end of the box, negative once the position has passed
// it. For a box at 100 of size 50, position 120 gives 30, 160 gives -10 and 90 gives 60. Results
// are clamped because a 64-bit size may not fit the signed type.
std::int64_t YQT_Atom::BytesToReadLeft(YBuffer& buffer) const
{
    constexpr std::uint64_t maxLeft = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t const size = GetSize();
    std::uint64_t const current = buffer.CurrentOffset();
    std::uint64_t const start = GetStartOffset();
    if (current < start)
        return static_cast<std::int64_t>(std::min(size + (start - current), maxLeft));
    std::uint64_t const consumed = current - start;
    if (consumed <= size)
        return static_cast<std::int64_t>(std::min(size - consumed, maxLeft));
    return -static_cast<std::int64_t>(std::min(consumed - size, maxLeft));
}

// Peeks at the type and puts the position back, so the box can then be read from its start. It
// takes 8 bytes, size and type, and cuts the type at its first zero byte.
std::string YQT_Atom::ReadAtomID(YBuffer& buffer)
{
    std::uint64_t const position = buffer.CurrentOffset();
    char header[8];
    buffer.Read(header, sizeof(header));
    buffer.Seek2(position);
    std::string id(header + 4, 4);
    return id.substr(0, id.find('\0'));
}

// Moves past a box by its header alone. Both size checks restore the starting position before they
// throw, and a box that ends past the buffer is refused here without exception.
void YQT_Atom::SkipAtom(YBuffer& buffer)
{
    std::uint64_t const start = buffer.CurrentOffset();
    std::uint32_t size32 = 0;
    buffer.ReadTBE(size32);
    std::uint64_t size = size32;
    std::uint64_t header = 8;
    if (size32 == 1)
    {
        char type[4];
        buffer.Read(type, sizeof(type));
        unsigned long long size64 = 0;
        buffer.ReadTBE(size64);
        size = size64;
        header = 16;
    }
    // This also refuses a size of 0, so a successful skip moves forward by at least 8 bytes and a
    // loop of skips cannot stall.
    if (size < header)
    {
        buffer.Seek2(start);
        YQT_THROW("Atom size smaller than its header", YQT_Error::ProbablyCorrupted, start, "");
    }
    if (start > buffer.Size() || size > buffer.Size() - start)
    {
        buffer.Seek2(start);
        throw PastEnd(buffer, start, size, "SkipAtom", __LINE__);
    }
    buffer.SeekRead2(start + size);
}

// Prints one line for the box, with DoDump adding details to that line, and then the children one
// level deeper, two spaces per level.
void YQT_Atom::Dump(std::ostream& os, unsigned depth) const
{
    os << std::string(depth * 2, ' ') << GetID() << " @" << GetStartOffset() << " size " << GetSize();
    DoDump(os);
    if (m_EndsPastBuffer)
        os << " (ends past the buffer)";
    if (m_pUnreadData)
        os << " unread " << m_pUnreadData->Size();
    os << '\n';
    DoDumpChildren(os, depth + 1);
}

void YQT_Atom::DoDump(std::ostream&) const {}

void YQT_Atom::DoDumpChildren(std::ostream&, unsigned) const {}
