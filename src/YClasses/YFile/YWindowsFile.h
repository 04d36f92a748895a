// The abstract file over a Win32 file handle.
#pragma once

#include "YFile/YGenericFile.h"
#include "win32/File.h"

class YWindowsFile : public YGenericFile
{
public:
    YWindowsFile();
    ~YWindowsFile() override;

    bool FileExists(std::wstring const& path) override;
    bool FileExists(std::string const& path) override;
    bool IsOpen() const override;
    // Open, through a handle of this process (not a parent's, found in a child made by fork, where it is not to be
    // used).
    bool IsOpenHere() const;
    // The open file's handle (null when closed); it stays owned here.
    HANDLE Handle() const { return m_hFile; }
    YGenericFile& Open(std::wstring const& name, IEOpenMode mode) override;
    YGenericFile& Open(std::string const& name, IEOpenMode mode) override;
    // Takes a handle that is already open in place of opening by name (owned from then on, closed if this throws).
    YGenericFile& Attach(HANDLE file, std::wstring const& name, IEOpenMode mode);
    YGenericFile& Read(void* pData, unsigned int count) override;
    unsigned int Read2(void* pData, unsigned int count) override;
    bool ReadAt(unsigned long long position, void* pData, unsigned int count) const override;
    YGenericFile& Write(void const* pData, unsigned int count) override;
    unsigned int Write2(void const* pData, unsigned int count) override;
    YGenericFile& Seek(long long base, long long offset) override;
    long long Tell() const override;
    YGenericFile& Flush() override;
    void Close() override;
    long long Size() override;
    bool SetSize(long long size) override;
    unsigned int GetSectorSize() override;
    // Flags added to every later CreateFileW/CreateFileA call (platform::kOwnerOnlyNoFollow for private files).
    void SetOpenFlags(DWORD flags) { m_OpenFlags = flags; }
    // Null pointers leave that time unchanged; the creation time cannot be set here and is skipped.
    virtual void SetFileDate(FILETIME const* creation, FILETIME const* lastAccess, FILETIME const* lastWrite);

    void Init();
    void OpenFirstStep(IEOpenMode mode, bool exists, DWORD& access, DWORD& share, DWORD& disposition, DWORD& flags);
    static EIOError WinErrorToWGFError(DWORD error, EIOError defaultError = E_IOE_IOError);

private:
    void CheckOpen(char const* function, unsigned int line) const;
    [[noreturn]] void Fail(char const* logText, char const* function, unsigned int line, DWORD error) const;
    bool MovePointer(long long position, DWORD& error);

    HANDLE m_hFile = nullptr;
    long long m_Position = 0;
    bool m_SeekBeforeWrite = true;
    unsigned int m_SectorSize = 0;
    DWORD m_OpenFlags = 0;
};
