// The abstract random-access file: open modes, block reads and writes, positions, size and whole-file compare.
#pragma once

#include "exceptions/EIOError.h"
#include "exceptions/YException.h"

#include <boost/function.hpp>

#include <string>

// Holds the names, mode and compare settings, while a derived class supplies the handle work.
// Compare is built on the pure virtual methods, so a derived class need not write its own.
class YGenericFile
{
public:
    // Single bits, joined with the operator | defined below. YWindowsFile::OpenFirstStep settles
    // what a mix means for a Win32 file.
    enum IEOpenMode : unsigned int
    {
        IE_OpenMode_Read = 0x1,
        IE_OpenMode_Write = 0x2,
        // In YWindowsFile this matters only with Update, where it lets a missing file be created;
        // Write creates without it.
        IE_OpenMode_Create = 0x4,
        // Lets Write replace a file that exists. Without it, YWindowsFile refuses with
        // E_IOE_FileAlreadyExists.
        IE_OpenMode_Overwrite = 0x8,
        // Opens for reading and writing and keeps the contents, unlike Write.
        IE_OpenMode_Update = 0x10,
        // In YWindowsFile this takes read sharing away just as NoShareRead does; either one is
        // enough.
        IE_OpenMode_DenyRead = 0x20,
        IE_OpenMode_DenyWrite = 0x40,
        IE_OpenMode_NoShareRead = 0x80,
        IE_OpenMode_NoShareWrite = 0x100,
        IE_OpenMode_Sequential = 0x200,
        IE_OpenMode_DeleteOnClose = 0x400,
        IE_OpenMode_Temporary = 0x800
    };

    // Copies the names from the file and keeps no pointer to it, so it can outlive the file
    // object.
    class IException : public YException
    {
    public:
        // The values index the label table in Format, which also tests against the last one. A new
        // type needs a label and a new bound.
        enum IEIOType : unsigned int
        {
            IE_IOType_IO = 0,
            IE_IOType_STD = 1,
            IE_IOType_WN = 2,
            IE_IOType_HFS = 3,
            IE_IOType_iPhone = 4
        };

        class IIOError
        {
        public:
            IIOError() = default;
            IIOError(IIOError const&) = default;
            IIOError& operator=(IIOError const&) = default;
            IIOError(IEIOType type, int code) : m_ErrorType(type), m_ErrorCode(code) {}
            // Takes an unsigned system code without a cast at the call. The bits are kept in an
            // int, and Format turns them back for IE_IOType_WN.
            IIOError(IEIOType type, unsigned int code) : m_ErrorType(type), m_ErrorCode(static_cast<int>(code)) {}
            IIOError(IEIOType type, int code, std::wstring const& text)
                : m_ErrorType(type), m_ErrorText(text), m_ErrorCode(code)
            {
            }
            IIOError(IEIOType type, unsigned int code, std::wstring const& text)
                : m_ErrorType(type), m_ErrorText(text), m_ErrorCode(static_cast<int>(code))
            {
            }

            IEIOType m_ErrorType = IE_IOType_IO;
            std::wstring m_ErrorText;
            int m_ErrorCode = 0;
        };

        IException(std::wstring const& fileName, EIOError code, char const* message, long long offset);
        IException(std::wstring const& fileName, EIOError code, char const* message, long long offset,
                   char const* function, char const* file, unsigned int line);
        IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset);
        IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                   char const* function, char const* file, unsigned int line);
        IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                   IIOError const& ioError);
        IException(YGenericFile const* pFile, EIOError code, char const* message, long long offset,
                   IIOError const& ioError, char const* function, char const* file, unsigned int line);
        ~IException() override;

        std::wstring Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const override;
        std::wstring CodeToStr(int code) const override;
        std::wstring UserMessageW() const override;

        EIOError GetError() const { return static_cast<EIOError>(m_Code); }
        IIOError const& GetIOError() const { return m_IOError; }
        // An exception made from a file has at most one of the two names filled, so a reader
        // should try both.
        std::wstring const& GetFileNameW() const { return m_FileNameW; }
        std::string const& GetFileName() const { return m_FileName; }
        long long GetOffset() const { return m_Offset; }

    protected:
        void TakeNames(YGenericFile const* pFile);

        std::wstring m_FileNameW;
        std::string m_FileName;
        // YWindowsFile gives its position for a short Read or Write and 0 for other errors.
        long long m_Offset = 0;
        IIOError m_IOError;
    };

    // (total, done, context) → false asks the operation to stop.
    using IProgressCallback = boost::function<bool(unsigned long long const&, unsigned long long const&, void*)>;

    YGenericFile();
    virtual ~YGenericFile();

    virtual unsigned int GetCaps();
    virtual bool FileExists(std::wstring const& path) = 0;
    virtual bool FileExists(std::string const& path) = 0;
    virtual bool IsOpen() const = 0;
    virtual YGenericFile& Open(std::wstring const& name, IEOpenMode mode) = 0;
    virtual YGenericFile& Open(std::string const& name, IEOpenMode mode) = 0;
    // In YWindowsFile this delivers all count bytes or throws, while Read2 returns the number it
    // got. Compare checks no count and depends on this.
    virtual YGenericFile& Read(void* pData, unsigned int count) = 0;
    virtual unsigned int Read2(void* pData, unsigned int count) = 0;
    // Reads count bytes at a position without moving the file's own position, so several threads may read at
    // once; false when the file cannot read by position or the bytes are not all there.
    virtual bool ReadAt(unsigned long long position, void* pData, unsigned int count) const;
    virtual YGenericFile& Write(void const* pData, unsigned int count) = 0;
    virtual unsigned int Write2(void const* pData, unsigned int count) = 0;
    // The target is base plus offset from the start of the file, so a relative move passes Tell()
    // as base.
    virtual YGenericFile& Seek(long long base, long long offset) = 0;
    virtual long long Tell() const = 0;
    virtual YGenericFile& Flush() = 0;
    virtual void Close() = 0;
    virtual long long Size() = 0;
    // In YWindowsFile false is not a failure: the size was set, but the position lay past the new
    // end and was moved back to it.
    virtual bool SetSize(long long size) = 0;
    virtual unsigned int GetSectorSize();
    virtual std::string GetFileName() const;
    virtual std::wstring GetFileNameW() const;
    virtual IEOpenMode GetOpenMode();
    // Whole files from their first bytes; files of different sizes are different.
    virtual bool Compare(YGenericFile& other, unsigned int skip, IProgressCallback const& callback, void* context);
    // Up to count bytes from both current positions.
    virtual bool Compare(YGenericFile& other, long long count, unsigned int skip, IProgressCallback const& callback,
                         void* context);
    virtual void SetCompareBufferSize(unsigned int size);
    virtual void SetBytesToProcessBeforeOnProgress(unsigned int size);

protected:
    unsigned int m_Caps = 0;
    IEOpenMode m_OpenMode = static_cast<IEOpenMode>(0);
    std::wstring m_FileNameW;
    std::string m_FileName;
    // Both sizes start at the same 2 MiB that the setters put in for zero.
    unsigned long long m_CompareBufferSize = 2097152;
    unsigned long long m_BytesToProcessBeforeOnProgress = 2097152;

    friend class IException;
};

// Without this, joining two flags yields an integer that Open does not accept as a mode. Write
// with Overwrite gives 0x2 | 0x8 = 0xA.
inline YGenericFile::IEOpenMode operator|(YGenericFile::IEOpenMode a, YGenericFile::IEOpenMode b)
{
    return static_cast<YGenericFile::IEOpenMode>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}
