// The box frame of the HEIF reader: header, payload hooks and the size check.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class YBuffer;
class YMemoryBuffer;

class YQT_Atom
{
public:
    explicit YQT_Atom(std::string const& id);
    YQT_Atom(YQT_Atom const&) = delete;
    YQT_Atom& operator=(YQT_Atom const&) = delete;
    virtual ~YQT_Atom();

    virtual void Clear();
    virtual void Read(YBuffer& buffer);
    virtual void Write(YBuffer& buffer);
    virtual std::string GetID() const;
    virtual std::uint64_t GetStartOffset() const;
    virtual std::uint64_t GetSize() const;

protected:
    virtual void DoClear() = 0;
    virtual void DoRead(YBuffer& buffer) = 0;
    virtual void DoWrite(YBuffer& buffer) = 0;
    virtual void DoAfterRead();

public:
    // Payload bytes left between the buffer position and the box end; negative past the end.
    virtual std::int64_t BytesToReadLeft(YBuffer& buffer) const;

    // Writes the box, its fields and its children as indented text, one box per line.
    void Dump(std::ostream& os, unsigned depth = 0) const;

    // Type of the box at the buffer position; the position does not move.
    static std::string ReadAtomID(YBuffer& buffer);
    // Moves the position from the start of a box to its end.
    static void SkipAtom(YBuffer& buffer);

    bool Is64BitSize() const { return m_Is64BitSize; }
    std::uint64_t GetHeaderSize() const { return m_Is64BitSize ? 16 : 8; }
    // Payload bytes the box's reader left over; null when there were none.
    YMemoryBuffer const* GetUnreadData() const { return m_pUnreadData.get(); }
    // True when the box's declared end lay past the end of the buffer it was read from (skipped boxes only).
    bool EndsPastBuffer() const { return m_EndsPastBuffer; }

protected:
    virtual void DoDump(std::ostream& os) const;
    virtual void DoDumpChildren(std::ostream& os, unsigned depth) const;
    // A box that may declare an end past the buffer's end (it is skipped, never read).
    virtual bool MayEndPastBuffer() const { return false; }

    void LogStartWarning(YBuffer& buffer) const;

    bool m_Is64BitSize = false;
    std::uint64_t m_StartOffset = 0;
    std::uint64_t m_Size = 0;
    std::string m_ID;
    std::unique_ptr<YMemoryBuffer> m_pUnreadData;
    bool m_EndsPastBuffer = false;
};
