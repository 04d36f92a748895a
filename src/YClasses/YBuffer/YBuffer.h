// The abstract random-access byte buffer every reader and writer works on.
#pragma once

#include "YBuffer/YEndianness.h"
#include "exceptions/EIOError.h"
#include "exceptions/YException.h"

#include <streambuf>
#include <string>
#include <vector>

// Interface over one byte position. A concrete buffer supplies the pure virtual members; the rest,
// including the std::streambuf hooks, is built on those, so direct calls and stream operators move
// the same position.
class YBuffer : public std::basic_streambuf<char>
{
public:
    // The EIOError travels as the plain int code of YException and is cast back in GetError.
    class IException : public YException
    {
    public:
        IException(EIOError code, std::string const& message, unsigned long long offset);
        IException(EIOError code, std::string const& message, unsigned long long offset, char const* function,
                   char const* file, unsigned int line);
        ~IException() override;

        std::wstring Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const override;
        std::wstring CodeToStr(int code) const override;

        EIOError GetError() const { return static_cast<EIOError>(m_Code); }
        unsigned long long GetOffset() const { return m_OffsetValue; }

    protected:
        // What it means depends on the throw site: the present position in ThrowReadOverflow, the
        // requested target in SeekRead, the rejected count in WriteV.
        unsigned long long m_OffsetValue = 0;
    };

    YBuffer();
    YBuffer(YBuffer const& other);
    ~YBuffer() override;

    // Must move the position by count and throw when it cannot deliver all of it: callers in this
    // class use the data without checking any length.
    virtual YBuffer& Read(void* pData, unsigned long long count) = 0;
    // Both Write overloads that take a source are built on it, so implementing it through
    // destination.Write(source) would make the two call each other without end.
    virtual YBuffer& Read(YBuffer& destination, unsigned long long count) = 0;
    virtual unsigned long long ReadStream(void* pData, unsigned long long count);
    virtual YBuffer& ReadV(std::vector<unsigned char>& data, unsigned long long count);
    // count is in 16-bit units here, but in bytes in the narrow overload.
    virtual YBuffer& ReadStr(std::wstring& text, unsigned long long count, bool skipZeros);
    virtual YBuffer& ReadStr(std::string& text, unsigned long long count, bool skipZeros);
    virtual YBuffer& ReadLine(std::string& line);
    virtual YBuffer& ReadLine(std::wstring& line);
    virtual YBuffer& ReadLine(char delimiter, std::string& line);
    virtual YBuffer& ReadLine(wchar_t delimiter, std::wstring& line);
    virtual YBuffer& ReadLineLE(wchar_t delimiter, std::wstring& line);
    virtual YBuffer& ReadLineBE(wchar_t delimiter, std::wstring& line);
    // Has to accept the whole count or throw, since no caller in this class looks for a partial
    // write.
    virtual YBuffer& Write(void const* pData, unsigned long long count) = 0;
    virtual YBuffer& WriteFill(unsigned char value, unsigned long long count) = 0;
    virtual YBuffer& Write(YBuffer& source);
    virtual YBuffer& Write(YBuffer& source, unsigned long long count);
    virtual YBuffer& WriteV(std::vector<unsigned char> const& data, unsigned long long count);
    virtual bool IsEOF() const;
    virtual unsigned long long CurrentOffset() const = 0;
    virtual unsigned long long Tell() const;
    // The target is base + offset, so Seek(0, x) is absolute. Whether a target past the end is
    // accepted is up to the subclass, which is why SizeLeft and IsEOF allow for it.
    virtual YBuffer& Seek(unsigned long long base, unsigned long long offset) = 0;
    virtual YBuffer& RSeek(unsigned long long count);
    virtual YBuffer& Seek2(unsigned long long offset);
    // Called once per byte or unit by the line readers, so its cost matters.
    virtual unsigned long long Size() const = 0;
    virtual bool SetSize(unsigned long long size) = 0;
    virtual unsigned long long SizeLeft() const;
    virtual YBuffer& Clear() = 0;
    virtual bool Search(void const* pPattern, unsigned long long patternLength, unsigned long long searchLength);
    virtual bool Compare(YBuffer& other);
    virtual bool Compare(YBuffer& other, unsigned long long count);
    virtual bool Compare(void const* pData, unsigned long long count);
    virtual void ToLog(unsigned long long start, unsigned long long count, unsigned long long maximum);
    virtual std::string ToStr(unsigned long long start, unsigned long long count, unsigned long long maximum,
                              bool header);
    virtual YBuffer& Flush() = 0;
    virtual YBuffer& operator=(YBuffer const& other);

    // Checked seek for readers: the target (base + offset) must lie within [0, Size()]; anything else throws
    // code 25 (ReadOverflow) and leaves the position. Never grows the buffer. Use it for every offset that
    // comes from the data being parsed.
    YBuffer& SeekRead(unsigned long long base, unsigned long long offset);
    // Absolute form of SeekRead, as Seek2 is to Seek, but with the range check.
    YBuffer& SeekRead2(unsigned long long offset) { return SeekRead(0, offset); }
    // Throws code 25 unless at least count bytes are left; touches nothing.
    void RequireLeft(unsigned long long count, char const* function) const;

    // Whole text to the end (narrow), or the remaining 16-bit units (wide).
    YBuffer& ReadStr(std::string& text);
    YBuffer& ReadStr(std::wstring& text);
    // count 16-bit units; little-endian, big-endian or by the given order.
    YBuffer& ReadStr16(std::wstring& text, unsigned long long count, bool skipZeros);
    YBuffer& ReadStr16LE(std::wstring& text, unsigned long long count, bool skipZeros);
    YBuffer& ReadStr16BE(std::wstring& text, unsigned long long count, bool skipZeros);
    YBuffer& ReadStr16E(std::wstring& text, unsigned long long count, bool skipZeros,
                        YMemTools::IEEndianness endianness);
    YBuffer& WriteStr16LE(std::wstring const& text);
    YBuffer& WriteStr16BE(std::wstring const& text);
    YBuffer& WriteStr16E(std::wstring const& text, YMemTools::IEEndianness endianness);

    // T is filled as raw bytes and then swapped as one element, so it has to be a plain number,
    // not a struct. On a little-endian host the bytes 12 34 read into a 16-bit T give 0x1234.
    template <class T> YBuffer& ReadTBE(T& value)
    {
        Read(&value, sizeof(T));
        YMemTools::SwapEndiannessOfArray(&value, 1);
        return *this;
    }
    // Swaps a copy, because value is const and must stay as the caller had it.
    template <class T> YBuffer& WriteTBE(T const& value)
    {
        T copy = value;
        YMemTools::SwapEndiannessOfArray(&copy, 1);
        return Write(&copy, sizeof(T));
    }
    // The little-endian branch does no conversion, which gives the right value only on a
    // little-endian host.
    template <class T> YBuffer& ReadTE(T& value, YMemTools::IEEndianness endianness)
    {
        if (endianness == YMemTools::IE_LittleEndian)
            return Read(&value, sizeof(T));
        return ReadTBE(value);
    }
    template <class T> YBuffer& WriteTE(T const& value, YMemTools::IEEndianness endianness)
    {
        if (endianness == YMemTools::IE_LittleEndian)
            return Write(&value, sizeof(T));
        return WriteTBE(value);
    }

    unsigned int Read24BE();
    unsigned long long ReadUBE(unsigned int size);
    YBuffer& WriteLE(void const* pData, unsigned long long count);
    YBuffer& WriteBE(void const* pData, unsigned long long count);
    void SeekToFirstNonZeroByte();

protected:
    // These hooks keep no get or put area, so stream calls and direct Read or Write calls can be
    // mixed without a sync. The price is at least one virtual call per single character.
    int_type overflow(int_type c) override;
    int_type pbackfail(int_type c) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    int_type uflow() override;
    std::streamsize xsgetn(char_type* s, std::streamsize n) override;
    std::streamsize xsputn(char_type const* s, std::streamsize n) override;

    // Throws code 25 with "buffer size - <size> - current offset - <end>".
    [[noreturn]] void ThrowReadOverflow(unsigned long long end, char const* function, char const* file,
                                        unsigned int line) const;
};
