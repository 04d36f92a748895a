/*
 * Builds text, line, search, compare and dump operations on a few pure virtual primitives: Read,
 * Write, Seek, CurrentOffset and Size. They share one moving position with the std::streambuf
 * overrides at the end. The counted string and vector reads check their length against SizeLeft
 * before allocating, and report an overrun as an IException that carries an offset. 16-bit text
 * passes through a vector of char16_t, swapped first for big-endian data, and is then decoded into
 * wide characters. Methods that only look ahead, such as underflow and ToStr, seek back
 * themselves.
 */
#include "YBuffer/YBuffer.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "core/Utf.h"
#include "exceptions/LogException.h"
#include "vcl/Exception.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
constexpr unsigned long long kCompareBlock = 2097152;
// Ceiling on the bytes ToStr dumps, applied even when the caller passes 0 for no maximum.
constexpr unsigned long long kMaxDump = 2147483647ULL;

std::string Dec(unsigned long long v)
{
    return std::to_string(v);
}

// Clamps to the largest value instead of wrapping, since a wrapped sum would show a small offset
// in an error text or give Search a limit before its start.
unsigned long long SaturatedAdd(unsigned long long a, unsigned long long b)
{
    unsigned long long r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<unsigned long long>::max() : r;
}

// 16-bit units (host order) to wide text: skips leading zero units when asked, stops at the first zero unit,
// joins surrogate pairs into code points.
std::wstring UnitsToWide(std::vector<char16_t> const& units, bool skipZeros)
{
    std::size_t i = 0;
    if (skipZeros)
        while (i < units.size() && units[i] == 0)
            ++i;
    std::wstring out;
    for (; i < units.size() && units[i] != 0; ++i)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf16(units.data() + i, units.data() + units.size());
        char32_t const u = d.value;
        // The loop adds one itself, so only the extra units are skipped here: a surrogate pair has
        // length 2 and moves i by 1 plus 1.
        i += static_cast<std::size_t>(d.length) - 1;
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

// Turns each wide character into one or two 16-bit units in host order. U+0041 stays one unit,
// 0x0041, while U+1F600 becomes the pair 0xD83D, 0xDE00, so the result can be longer than the
// text.
std::vector<char16_t> WideToUnits(std::wstring const& text)
{
    std::vector<char16_t> units;
    units.reserve(text.size());
    for (wchar_t wc : text)
    {
        auto const c = static_cast<char32_t>(wc);
        char16_t pair[2] = {static_cast<char16_t>(c), 0};
        // Beyond U+10FFFF only the low 16 bits are kept.
        int const count = c <= core::utf::kMaxCodePoint ? core::utf::EncodeUtf16(c, pair) : 1;
        units.insert(units.end(), pair, pair + count);
    }
    return units;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// IException

YBuffer::IException::IException(EIOError code, std::string const& message, unsigned long long offset)
    : YException(static_cast<int>(code)), m_OffsetValue(offset)
{
    Set(message, static_cast<int>(code), "", "", 0);
}

YBuffer::IException::IException(EIOError code, std::string const& message, unsigned long long offset,
                                char const* function, char const* file, unsigned int line)
    : YException(static_cast<int>(code)), m_OffsetValue(offset)
{
    Set(message, static_cast<int>(code), function, file, line);
}

YBuffer::IException::~IException() = default;

std::wstring YBuffer::IException::Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const
{
    return YException::Format(catchFunction, catchFile, catchLine) + L"\r\n[Offset\t- " +
           YStringTools::ToHexWStr(m_OffsetValue, false, L"0x") + L"]";
}

std::wstring YBuffer::IException::CodeToStr(int code) const
{
    // The leading :: is needed: inside this nested class a plain ToStr would find a member such as
    // YBuffer::ToStr instead of the free function for EIOError.
    return YStringTools::StrToWStr(::ToStr(static_cast<EIOError>(code)));
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

YBuffer::YBuffer() : std::basic_streambuf<char>() {}

// Ignores the source: the new object starts with a default stream buffer, and copying the contents
// is left to the derived class.
YBuffer::YBuffer(YBuffer const&) : std::basic_streambuf<char>() {}

YBuffer::~YBuffer() = default;

YBuffer& YBuffer::operator=(YBuffer const&)
{
    return *this;
}

void YBuffer::ThrowReadOverflow(unsigned long long end, char const* function, char const* file, unsigned int line) const
{
    // The text shows end, where the read would have stopped, while the exception object keeps the
    // present position. With size 10, position 8 and a request for 4 bytes, the text says 10 and
    // 12 and GetOffset returns 8.
    throw IException(E_IOE_ReadOverflow, "buffer size - " + Dec(Size()) + " - current offset - " + Dec(end),
                     CurrentOffset(), function, file, line);
}

void YBuffer::RequireLeft(unsigned long long count, char const* function) const
{
    if (count > SizeLeft())
        ThrowReadOverflow(SaturatedAdd(CurrentOffset(), count), function, Y_SRC_FILE, __LINE__);
}

// ---------------------------------------------------------------------------------------------------------------
// Positions and bulk transfers

bool YBuffer::IsEOF() const
{
    return Tell() >= Size();
}

unsigned long long YBuffer::Tell() const
{
    return CurrentOffset();
}

YBuffer& YBuffer::RSeek(unsigned long long count)
{
    unsigned long long cur = CurrentOffset();
    // Stepping back too far stops at 0 instead of wrapping: from offset 10, a count of 4 leads to
    // 6 and a count of 12 to 0.
    if (count >= cur)
        return Seek2(0);
    return Seek(cur - count, 0);
}

YBuffer& YBuffer::Seek2(unsigned long long offset)
{
    return Seek(0, offset);
}

unsigned long long YBuffer::SizeLeft() const
{
    unsigned long long size = Size();
    unsigned long long cur = CurrentOffset();
    // A position past the end counts as nothing left; the plain subtraction would wrap to a huge
    // number and defeat the checks that rely on it.
    return cur < size ? size - cur : 0;
}

YBuffer& YBuffer::SeekRead(unsigned long long base, unsigned long long offset)
{
    unsigned long long target;
    unsigned long long const size = Size();
    // Overflow is tested first, because target holds a wrapped value in that case. The end itself
    // is a valid target: with size 100 and base 60, offset 40 passes and 41 throws.
    if (__builtin_add_overflow(base, offset, &target) || target > size)
        throw IException(E_IOE_ReadOverflow,
                         "seek past end - buffer size - " + Dec(size) + " - target - " +
                             Dec(SaturatedAdd(base, offset)),
                         SaturatedAdd(base, offset), "SeekRead", Y_SRC_FILE, __LINE__);
    return Seek(0, target);
}

// Shortens the request instead of throwing: asked for 100 with 30 bytes left, it reads and returns
// 30. At the end it returns 0 without calling Read.
unsigned long long YBuffer::ReadStream(void* pData, unsigned long long count)
{
    unsigned long long k = std::min(count, SizeLeft());
    if (k == 0)
        return 0;
    Read(pData, k);
    return k;
}

YBuffer& YBuffer::ReadV(std::vector<unsigned char>& data, unsigned long long count)
{
    // Must come before the resize, so that an absurd count throws an IException and does not first
    // allocate that much memory.
    RequireLeft(count, "ReadV");
    data.resize(count);
    if (count != 0)
        Read(data.data(), count);
    return *this;
}

YBuffer& YBuffer::WriteV(std::vector<unsigned char> const& data, unsigned long long count)
{
    if (count > data.size())
        throw IException(E_IOE_InvalidParameter, "count larger than the data - " + Dec(count), count, "WriteV",
                         Y_SRC_FILE, __LINE__);
    return Write(data.data(), count);
}

YBuffer& YBuffer::Write(YBuffer& source)
{
    unsigned long long size = source.Size();
    if (size != 0)
    {
        // Rewinds the source and lets its Read push the bytes into this buffer at the current
        // position. The source's old position is not saved.
        source.Seek2(0);
        source.Read(*this, size);
    }
    return *this;
}

YBuffer& YBuffer::Write(YBuffer& source, unsigned long long count)
{
    source.Read(*this, count);
    return *this;
}

YBuffer& YBuffer::WriteLE(void const* pData, unsigned long long count)
{
    return Write(pData, count);
}

// Reverses the whole block as a single number, so an array must be written one element at a time.
// The bytes 78 56 34 12 go out as 12 34 56 78. The caller's data is const, hence the copy.
YBuffer& YBuffer::WriteBE(void const* pData, unsigned long long count)
{
    if (count == 0)
        return *this;
    unsigned char const* p = static_cast<unsigned char const*>(pData);
    std::vector<unsigned char> copy(p, p + count);
    std::reverse(copy.begin(), copy.end());
    return Write(copy.data(), count);
}

unsigned int YBuffer::Read24BE()
{
    unsigned char b[3];
    Read(b, 3);
    // The first byte is the most significant: 01 02 03 gives 65536 + 512 + 3 = 66051.
    return (static_cast<unsigned int>(b[0]) << 16) | (static_cast<unsigned int>(b[1]) << 8) | b[2];
}

// Reads a big-endian unsigned number whose width in bytes is known only at run time. Size 0 gives
// 0 and consumes nothing; an unsupported size such as 3 throws before a byte is read.
unsigned long long YBuffer::ReadUBE(unsigned int size)
{
    switch (size)
    {
    case 0:
        return 0;
    case 1: {
        unsigned char v;
        Read(&v, 1);
        return v;
    }
    case 2: {
        unsigned short v;
        ReadTBE(v);
        return v;
    }
    case 4: {
        unsigned int v;
        ReadTBE(v);
        return v;
    }
    case 8: {
        unsigned long long v;
        ReadTBE(v);
        return v;
    }
    default:
        throw IException(E_IOE_UnknownError, "Unsupported size", size, "ReadUBE", Y_SRC_FILE, __LINE__);
    }
}

void YBuffer::SeekToFirstNonZeroByte()
{
    if (Size() == 0)
        return;
    unsigned long long start = CurrentOffset();
    unsigned char b = 0;
    Read(&b, 1);
    if (b != 0)
    {
        Seek2(start);
        return;
    }
    // The position ends up just behind the byte that stopped the loop. For 00 00 05 that is offset
    // 3, and the step back below lands on 2, the 05. If only zeros follow, it stays at the end.
    while (CurrentOffset() < Size() && b == 0)
        Read(&b, 1);
    if (b != 0)
        Seek2(CurrentOffset() - 1);
}

// ---------------------------------------------------------------------------------------------------------------
// Text

YBuffer& YBuffer::ReadStr(std::string& text, unsigned long long count, bool skipZeros)
{
    if (count == 0)
    {
        text.clear();
        return *this;
    }
    RequireLeft(count, "ReadStr");
    std::unique_ptr<char[]> block(new char[count + 1]);
    Read(block.get(), count);
    block[count] = 0;
    char const* p = block.get();
    char const* end = p + count;
    if (skipZeros)
        while (p < end && *p == 0)
            ++p;
    // All count bytes have been consumed, but the text ends at the first zero. With skipZeros, 00
    // 00 41 42 00 43 gives AB; without it the same bytes give an empty string.
    text.assign(p, std::find(p, end, '\0'));
    return *this;
}

YBuffer& YBuffer::ReadStr16(std::wstring& text, unsigned long long count, bool skipZeros)
{
    if (count == 0)
    {
        text.clear();
        return *this;
    }
    // Dividing the rest avoids overflow in count * 2. With 7 bytes left, 3 units are accepted and
    // 4 are refused.
    if (count > SizeLeft() / 2)
        ThrowReadOverflow(SaturatedAdd(CurrentOffset(), SaturatedAdd(count, count)), "ReadStr16", Y_SRC_FILE, __LINE__);
    std::vector<char16_t> units(count);
    Read(units.data(), count * 2);
    text = UnitsToWide(units, skipZeros);
    return *this;
}

YBuffer& YBuffer::ReadStr(std::wstring& text, unsigned long long count, bool skipZeros)
{
    return ReadStr16(text, count, skipZeros);
}

YBuffer& YBuffer::ReadStr(std::string& text)
{
    return ReadStr(text, SizeLeft(), false);
}

YBuffer& YBuffer::ReadStr(std::wstring& text)
{
    // An odd last byte is left unread, because only whole units are counted.
    return ReadStr(text, SizeLeft() / 2, false);
}

YBuffer& YBuffer::ReadStr16LE(std::wstring& text, unsigned long long count, bool skipZeros)
{
    // No swap happens here, so the units come out right only on a little-endian host.
    return ReadStr16(text, count, skipZeros);
}

YBuffer& YBuffer::ReadStr16BE(std::wstring& text, unsigned long long count, bool skipZeros)
{
    if (count == 0)
    {
        text.clear();
        return *this;
    }
    if (count > SizeLeft() / 2)
        ThrowReadOverflow(SaturatedAdd(CurrentOffset(), SaturatedAdd(count, count)), "ReadStr16BE", Y_SRC_FILE,
                          __LINE__);
    std::vector<char16_t> units(count);
    Read(units.data(), count * 2);
    // The swap has to precede decoding: zero units look the same either way, but surrogates are
    // recognised only in host order.
    YMemTools::SwapEndiannessOfArray(units.data(), units.size());
    text = UnitsToWide(units, skipZeros);
    return *this;
}

YBuffer& YBuffer::ReadStr16E(std::wstring& text, unsigned long long count, bool skipZeros,
                             YMemTools::IEEndianness endianness)
{
    return endianness == YMemTools::IE_LittleEndian ? ReadStr16LE(text, count, skipZeros)
                                                    : ReadStr16BE(text, count, skipZeros);
}

// Writes no terminator and no byte order mark. The byte count is twice the number of units, not of
// characters, since a surrogate pair takes 4 bytes.
YBuffer& YBuffer::WriteStr16LE(std::wstring const& text)
{
    if (text.empty())
        return *this;
    std::vector<char16_t> units = WideToUnits(text);
    return Write(units.data(), units.size() * 2);
}

YBuffer& YBuffer::WriteStr16BE(std::wstring const& text)
{
    if (text.empty())
        return *this;
    std::vector<char16_t> units = WideToUnits(text);
    YMemTools::SwapEndiannessOfArray(units.data(), units.size());
    return Write(units.data(), units.size() * 2);
}

YBuffer& YBuffer::WriteStr16E(std::wstring const& text, YMemTools::IEEndianness endianness)
{
    return endianness == YMemTools::IE_LittleEndian ? WriteStr16LE(text) : WriteStr16BE(text);
}

// ---------------------------------------------------------------------------------------------------------------
// Lines

YBuffer& YBuffer::ReadLine(std::string& line)
{
    line.clear();
    // An empty line and the end of the data both give an empty string, so callers need IsEOF to
    // tell them apart.
    while (CurrentOffset() < Size())
    {
        char c;
        Read(&c, 1);
        if (c == '\n')
            break;
        if (c != '\r')
            line.push_back(c);
    }
    return *this;
}

// Consumes the delimiter without storing it and keeps carriage returns: reading up to a line feed,
// a line ending in CR LF keeps its CR.
YBuffer& YBuffer::ReadLine(char delimiter, std::string& line)
{
    line.clear();
    while (CurrentOffset() < Size())
    {
        char c;
        Read(&c, 1);
        if (c == delimiter)
            break;
        line.push_back(c);
    }
    return *this;
}

namespace
{
// Reads 16-bit units up to the delimiter; dropCR removes unit 13 wherever it occurs.
void ReadWideLine(YBuffer& buffer, char16_t delimiter, bool bigEndian, bool dropCR, std::wstring& line)
{
    line.clear();
    std::vector<char16_t> units;
    while (buffer.CurrentOffset() < buffer.Size())
    {
        unsigned short u;
        if (bigEndian)
            buffer.ReadTBE(u);
        else
            buffer.Read(&u, 2);
        if (u == delimiter)
            break;
        if (dropCR && u == 13)
            continue;
        units.push_back(static_cast<char16_t>(u));
    }
    // Zero units belong to the line here; decode pairs without stopping at them.
    for (std::size_t i = 0; i < units.size(); ++i)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf16(units.data() + i, units.data() + units.size());
        char32_t const u = d.value;
        i += static_cast<std::size_t>(d.length) - 1;
        line.push_back(static_cast<wchar_t>(u));
    }
}
} // namespace

YBuffer& YBuffer::ReadLine(std::wstring& line)
{
    ReadWideLine(*this, 10, false, true, line);
    return *this;
}

YBuffer& YBuffer::ReadLine(wchar_t delimiter, std::wstring& line)
{
    // Only the low 16 bits of the delimiter take part in the comparison, and carriage returns are
    // kept.
    ReadWideLine(*this, static_cast<char16_t>(delimiter), false, false, line);
    return *this;
}

YBuffer& YBuffer::ReadLineLE(wchar_t delimiter, std::wstring& line)
{
    ReadWideLine(*this, static_cast<char16_t>(delimiter), false, false, line);
    return *this;
}

YBuffer& YBuffer::ReadLineBE(wchar_t delimiter, std::wstring& line)
{
    ReadWideLine(*this, static_cast<char16_t>(delimiter), true, false, line);
    return *this;
}

// ---------------------------------------------------------------------------------------------------------------
// Search and compare

bool YBuffer::Search(void const* pPattern, unsigned long long patternLength, unsigned long long searchLength)
{
    // assertion text differs from the condition
    if (pPattern == nullptr)
        Y_THROW("Assertion FAILED - pData");
    unsigned char const* pattern = static_cast<unsigned char const*>(pPattern);
    unsigned long long const start = CurrentOffset();
    unsigned long long const size = Size();
    // A searchLength of 0 means up to the end. The limit bounds where a match may begin, not where
    // it ends: from offset 10 with a length of 5, candidates run from 10 to 14, and a match may
    // reach beyond 15.
    unsigned long long const limit = searchLength == 0 ? size : std::min(SaturatedAdd(start, searchLength), size);
    if (patternLength != 0)
    {
        while (CurrentOffset() < limit)
        {
            unsigned long long const candidate = CurrentOffset();
            unsigned long long matched = 0;
            while (matched < patternLength && CurrentOffset() < size)
            {
                unsigned char b;
                Read(&b, 1);
                if (b != pattern[matched])
                    break;
                ++matched;
            }
            if (matched == patternLength)
            {
                // On success the position is the start of the match, not the place behind it.
                Seek(0, candidate);
                return true;
            }
            // Restarts one byte after the candidate, not after the mismatch: looking for ab in
            // aab, the try at 0 fails on the second a, and the next try at 1 succeeds.
            Seek(0, candidate + 1);
        }
    }
    Seek2(start);
    return false;
}

// Compares both buffers in full from offset 0. Unequal sizes return before any move; once reading
// starts, both positions change and are not restored.
bool YBuffer::Compare(YBuffer& other)
{
    if (&other == this)
        return true;
    if (Size() != other.Size())
        return false;
    if (Size() == 0)
        return true;
    Seek(0, 0);
    other.Seek(0, 0);
    return Compare(other, other.Size());
}

// Works from the current positions and clips the count to what each side has left. With a count of
// 100 and 40 bytes left on both sides, those 40 decide the result; 40 against 50 gives false at
// once.
bool YBuffer::Compare(YBuffer& other, unsigned long long count)
{
    if (&other == this)
        return true;
    unsigned long long const a = std::min(count, SizeLeft());
    unsigned long long const b = std::min(count, other.SizeLeft());
    if (a != b)
        return false;
    if (a == 0)
        return true;
    unsigned long long const block = std::min(count, kCompareBlock);
    std::vector<unsigned char> mine(block), theirs(block);
    unsigned long long done = 0;
    while (done < a)
    {
        unsigned long long step = std::min(block, a - done);
        Read(mine.data(), step);
        other.Read(theirs.data(), step);
        if (std::memcmp(mine.data(), theirs.data(), step) != 0)
            return false;
        done += step;
    }
    return true;
}

bool YBuffer::Compare(void const* pData, unsigned long long count)
{
    unsigned long long const a = std::min(count, SizeLeft());
    // Unlike the buffer overload, fewer than count bytes left is already a mismatch, because the
    // caller's memory is taken to hold count bytes.
    if (a != count)
        return false;
    if (count == 0)
        return true;
    unsigned char const* p = static_cast<unsigned char const*>(pData);
    unsigned long long const block = std::min(count, kCompareBlock);
    std::vector<unsigned char> mine(block);
    unsigned long long done = 0;
    while (done < count)
    {
        unsigned long long step = std::min(block, count - done);
        Read(mine.data(), step);
        if (std::memcmp(mine.data(), p + done, step) != 0)
            return false;
        done += step;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Dump

std::string YBuffer::ToStr(unsigned long long start, unsigned long long count, unsigned long long maximum, bool header)
{
    unsigned long long const cur = CurrentOffset();
    try
    {
        unsigned long long const size = Size();
        if (count == 0)
            count = size;
        // A start beyond the data falls back to 0, which also keeps size - start from wrapping.
        if (start >= size)
            start = 0;
        unsigned long long n = std::min(count, size - start);
        bool truncated = false;
        if (maximum != 0 && n > maximum)
        {
            n = maximum;
            truncated = true;
        }
        if (n > kMaxDump)
        {
            n = kMaxDump;
            truncated = true;
        }
        std::string text;
        if (header)
        {
            auto num = [](unsigned long long v) {
                return YStringTools::ToHexStr(v, false, "0x") + " (" + std::to_string(v) + ")";
            };
            text = "Dump info - bsize - " + num(size) + " - coffset - " + num(cur) + " - dstart - " + num(start) +
                   " - dsize - " + num(n);
            if (truncated)
                text += " - !!! log size is larger than max size - truncated !!!";
        }
        Seek(0, start);
        std::vector<unsigned char> block(static_cast<std::size_t>(n));
        if (n != 0)
            Read(block.data(), n);
        text += YStringTools::BytesToHexStr(block.data(), n, true, "");
        Seek(0, cur);
        return text;
    }
    catch (YException& e)
    {
        // Each handler logs and swallows the exception, so the caller sees a failed dump only as
        // an empty string.
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        LogException(LOG_CH_ERROR, false, e, "ToStr", Y_SRC_FILE, __LINE__);
    }
    catch (EOleException& e)
    {
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        LogException(LOG_CH_ERROR, false, e, "ToStr", Y_SRC_FILE, __LINE__);
    }
    catch (Exception& e)
    {
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        LogException(LOG_CH_ERROR, false, e, "ToStr", Y_SRC_FILE, __LINE__);
    }
    catch (std::exception& e)
    {
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        LogException(LOG_CH_ERROR, false, e, "ToStr", Y_SRC_FILE, __LINE__);
    }
    catch (...)
    {
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
        LogUnknownException(LOG_CH_ERROR, false, "ToStr", Y_SRC_FILE, __LINE__);
    }
    try
    {
        // Second attempt to restore the position, as the failure may have come between the two
        // seeks above; an error here is dropped.
        Seek(0, cur);
    }
    catch (...)
    {
    }
    return std::string();
}

void YBuffer::ToLog(unsigned long long start, unsigned long long count, unsigned long long maximum)
{
    std::string text = ToStr(start, count, maximum, true);
    YLogLine(LOG_CH_INFO, YLogLine::NoTime) << text;
}

// ---------------------------------------------------------------------------------------------------------------
// Stream-buffer face

YBuffer::int_type YBuffer::overflow(int_type c)
{
    if (c != traits_type::eof())
    {
        char b = static_cast<char>(c);
        Write(&b, 1);
    }
    return c;
}

YBuffer::int_type YBuffer::pbackfail(int_type c)
{
    unsigned long long cur = CurrentOffset();
    if (cur == 0)
        return traits_type::eof();
    Seek2(cur - 1);
    // With eof as argument the step back is the whole job; not_eof turns it into a value that
    // means success.
    if (c == traits_type::eof())
        return traits_type::not_eof(c);
    char b = static_cast<char>(c);
    Write(&b, 1);
    Seek2(cur - 1);
    return traits_type::to_int_type(b);
}

std::streamsize YBuffer::showmanyc()
{
    // Clamped because the count is unsigned and the result is signed; a larger value would turn
    // negative.
    unsigned long long left = SizeLeft();
    return left > static_cast<unsigned long long>(std::numeric_limits<std::streamsize>::max())
               ? std::numeric_limits<std::streamsize>::max()
               : static_cast<std::streamsize>(left);
}

YBuffer::int_type YBuffer::underflow()
{
    unsigned long long cur = CurrentOffset();
    if (cur >= Size())
        return traits_type::eof();
    char b;
    Read(&b, 1);
    // underflow must only peek, so the byte is given back by seeking to where it was.
    Seek2(cur);
    // to_int_type maps byte 0xFF to 255, which keeps it distinct from eof.
    return traits_type::to_int_type(b);
}

// Overridden because the inherited uflow moves the get pointer after underflow, and this class
// sets up no get area to move in.
YBuffer::int_type YBuffer::uflow()
{
    if (CurrentOffset() >= Size())
        return traits_type::eof();
    char b;
    Read(&b, 1);
    return traits_type::to_int_type(b);
}

std::streamsize YBuffer::xsgetn(char_type* s, std::streamsize n)
{
    if (n <= 0)
        return 0;
    std::streamsize k = std::min(n, showmanyc());
    if (k > 0)
        Read(s, static_cast<unsigned long long>(k));
    return k;
}

std::streamsize YBuffer::xsputn(char_type const* s, std::streamsize n)
{
    if (n <= 0)
        return 0;
    Write(s, static_cast<unsigned long long>(n));
    return n;
}
