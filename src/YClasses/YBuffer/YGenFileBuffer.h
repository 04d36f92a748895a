// A buffer over any YGenericFile: reads come from a read-ahead window, writes go straight to the file.
#pragma once

#include "YBuffer/YBuffer.h"
#include "YFile/YGenericFile.h"

#include <boost/function.hpp>

class YProgressV2;

// Declares a file-backed buffer whose reads and writes share one logical position, m_Offset. Reads
// are served from a window in memory that has its own bookkeeping (the m_RBuffer fields), so code
// that moves the position or changes the file must keep offset, file position and window in
// agreement. The file object is held by raw pointer, and m_bOwnFile records whether it belongs to
// this buffer.
class YGenFileBuffer : public YBuffer
{
public:
    // Holds the file names in string members of its own, so a handler can still read them after
    // the stack has unwound and the buffer is gone.
    class IException : public YBuffer::IException
    {
    public:
        IException(YGenFileBuffer const* pBuffer, EIOError code, std::string const& message, unsigned long long offset);
        // This form also takes the function, source file and line of the throwing place.
        IException(YGenFileBuffer const* pBuffer, EIOError code, std::string const& message, unsigned long long offset,
                   char const* function, char const* file, unsigned int line);
        ~IException() override;

        std::wstring Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const override;

        // The reference is valid only as long as the exception object; copy the string to keep it
        // longer.
        std::wstring const& GetFileNameW() const { return m_FileNameW; }
        std::string const& GetFileName() const { return m_FileName; }

    protected:
        void TakeNames(YGenFileBuffer const* pBuffer);

        std::wstring m_FileNameW;
        std::string m_FileName;
    };

    // (total, done, user) → false cancels the read (code 27).
    using IReadCallback = boost::function<bool(unsigned long long const&, unsigned long long const&, void*)>;

    // 0x200000 is 2,097,152 bytes, or 2 MiB. It is the initial value of m_RBufferSize, but the
    // constructor has no default argument, so a caller who wants this size passes it explicitly.
    static constexpr unsigned long long DefaultReadBufferSize = 0x200000;

    YGenFileBuffer(YGenericFile* pFile, bool ownFile, bool cacheSize, unsigned long long readBufferSize);
    ~YGenFileBuffer() override;

    using YBuffer::Read;

    // The using-declarations for Read and Write are needed because a method declared here hides
    // every base overload of the same name, including those not overridden.
    YBuffer& Read(void* pData, unsigned long long count) override;
    YBuffer& Read(YBuffer& destination, unsigned long long count) override;
    YBuffer& Write(void const* pData, unsigned long long count) override;
    YBuffer& WriteFill(unsigned char value, unsigned long long count) override;
    using YBuffer::Write;
    unsigned long long CurrentOffset() const override;
    // Both arguments are unsigned, so this call cannot express a step back from the base.
    // SeekDelta takes a signed delta for that.
    YBuffer& Seek(unsigned long long base, unsigned long long offset) override;
    unsigned long long Size() const override;
    // Any resize invalidates the read window.
    bool SetSize(unsigned long long size) override;
    YBuffer& Clear() override;
    YBuffer& Flush() override;

    // This group is virtual, so a derived buffer can replace single steps. The opening methods and
    // Close return YGenFileBuffer&, not YBuffer&, so file-specific calls can be chained after
    // them.
    virtual bool IsOpen() const;
    virtual YGenFileBuffer& Open(std::wstring const& name, YGenericFile::IEOpenMode mode);
    virtual YGenFileBuffer& Open(std::string const& name, YGenericFile::IEOpenMode mode);
    virtual YGenFileBuffer& OpenForRead(std::wstring const& name);
    virtual YGenFileBuffer& OpenForRead(std::string const& name);
    virtual YGenFileBuffer& OpenForWrite(std::wstring const& name, bool overwrite);
    virtual YGenFileBuffer& OpenForWrite(std::string const& name, bool overwrite);
    virtual YGenFileBuffer& OpenForRW(std::wstring const& name, bool overwrite);
    virtual YGenFileBuffer& OpenForRW(std::string const& name, bool overwrite);
    virtual YGenFileBuffer& OpenForUpdate(std::wstring const& name, bool create);
    virtual YGenFileBuffer& OpenForUpdate(std::string const& name, bool create);
    virtual YGenFileBuffer& Close();
    // The whole file from its start.
    virtual YBuffer& Read(YBuffer& destination);
    virtual YBuffer& Read(YBuffer& destination, IReadCallback const& callback, void* user);
    virtual YBuffer& Read(void* pData, unsigned long long count, IReadCallback const& callback, void* user);
    virtual YBuffer& Read(YBuffer& destination, unsigned long long count, IReadCallback const& callback, void* user);
    // The progress overloads are thin: each turns the progress object into an IReadCallback and
    // calls the matching callback overload with a null user pointer.
    virtual YBuffer& Read(void* pData, unsigned long long count, YProgressV2* pProgress);
    virtual YBuffer& Read(YBuffer& destination, unsigned long long count, YProgressV2* pProgress);
    virtual YBuffer& SeekDelta(unsigned long long position, int delta);
    virtual void SetReadBufferSize(unsigned long long size);
    virtual unsigned long long GetLastReadSize() const;
    virtual std::wstring GetFileName() const;
    virtual void SetGenericFile(YGenericFile* pFile, bool ownFile);
    virtual YGenericFile* GetGenericFile() const;
    virtual void Init();
    virtual void AllocateRBuffer();
    virtual void RBufferFill();

protected:
    // The steps around opening the file object: the read window is released before and set up after.
    void BeginOpen();
    void EndOpen(YGenericFile::IEOpenMode mode);

private:
    void ReleaseRBuffer();
    // The caller passes its own function name and line, because values taken inside the helper
    // would point at the helper itself.
    void RequireFile(char const* function, unsigned int line) const;
    void RequireOpen(char const* function, unsigned int line) const;
    // Copies c bytes of the window to the destination pointer or buffer, advancing the window and the offset.
    template <class Sink>
    void ReadLoop(unsigned long long count, Sink const& sink, IReadCallback const& callback, void* user,
                  bool wholeFile);

    YGenericFile* m_pFile = nullptr;
    bool m_bOwnFile = false;
    bool m_bRBufferValid = true;
    bool m_bCacheSize = false;
    // Starts null although m_RBufferSize is already 2 MiB, so the size alone does not show that a
    // window has been allocated.
    unsigned char* m_pRBuffer = nullptr;
    unsigned long long m_RBufferSize = DefaultReadBufferSize;
    unsigned long long m_RBufferCount = 0;
    unsigned long long m_RBufferStart = 0;
    unsigned long long m_RBufferPos = 0;
    unsigned long long m_FilePos = 0;
    unsigned long long m_Offset = 0;
    unsigned long long m_LastReadSize = 0;
    // Mutable so that const methods such as Size() are able to update it.
    mutable unsigned long long m_FileSize = 0;
};
