// A UTF-8 log file: lines are written through at once, a byte-order mark starts an empty file and a
// terminator line ends a graceful close.
#pragma once

#include "YFile/YWindowsFile.h"

#include <string>

class YLogObserver_YLogFile;

class YLogFile
{
public:
    YLogFile();
    YLogFile(YLogFile const&) = delete;
    YLogFile& operator=(YLogFile const&) = delete;
    virtual ~YLogFile();

    virtual bool Open(std::wstring const& name, YGenericFile::IEOpenMode mode);
    bool Open(std::string const& name, YGenericFile::IEOpenMode mode);
    bool Open(wchar_t const* name, YGenericFile::IEOpenMode mode);
    bool Open(char const* name, YGenericFile::IEOpenMode mode);
    // Writes the terminator (when enabled), syncs once and closes; the file of another process (see Owned) is only let
    // go.
    virtual void Close();
    // Closes the file without writing anything to it, as Close does last: how a child made by fork lets go of its copy
    // of its parent's file.
    void LetGo();

    bool IsOpen() const { return m_File.IsOpen(); }

    bool AddLine(std::string const& text);
    bool AddLine(std::wstring const& text);
    bool Add(std::string const& text);
    bool Add(std::wstring const& text);

    // The content after the first three bytes; the write position is kept.
    std::string GetText() const;
    std::wstring GetTextW() const;
    unsigned long long GetSize() const;
    std::wstring GetFileName() const;
    unsigned long long GetStartOffset() const { return m_StartOffset; }
    int GetErrorCount() const { return m_ErrorCount; }
    int GetWarningCount() const { return m_WarningCount; }

    static bool WasClosedGracefully(wchar_t const* name);

    // UTF-16/UTF-32 wide text to UTF-8; what cannot be converted becomes U+FFFD.
    static std::string ToUtf8(std::wstring const& text);
    static std::wstring FromUtf8(std::string const& text);
    static char const* Terminator() { return "Log closed gracefully."; }

protected:
    friend class YLogObserver_YLogFile;

    // Starts a file that is already open (the handle is owned from then on) as Open starts a named one; with
    // truncate it is emptied first.
    bool Attach(HANDLE file, std::wstring const& name, YGenericFile::IEOpenMode mode, bool truncate);
    // WasClosedGracefully of a file that is already open (the handle is owned and closed).
    static bool WasClosedGracefully(HANDLE file, std::wstring const& name);
    bool InitFile();
    void WriteTerminator();
    // Writes the terminator (when enabled) and syncs once, as Close does before it lets go; false, writing nothing,
    // when nothing is open or the file is another process's (see Owned).
    bool Finish();
    bool WriteRaw(char const* data, std::size_t size);
    // Current write position (the end of the file after opening and after every write).
    unsigned long long Position() const;
    // Whether the open file was opened by this process. One opened by another (a parent's log found in a child made
    // by fork before the child let go of it) is never written, read or closed with a terminator: the child's copy of
    // the file shares its position with the parent's.
    bool Owned() const;
    // Writes a line the observer made (its indentation, tags and end); `alerts`: an error or a warning line.
    virtual bool WriteLine(std::string const& line, bool alerts);

    // Created owner-only, never through a link (see platform::kOwnerOnlyNoFollow).
    mutable YWindowsFile m_File;
    unsigned long long m_StartOffset;
    bool m_WriteTerminator;
    // Set while the file position is in use: a line that a failure of the file causes (the file logs its failures)
    // comes back to this file and is dropped instead of written at the wrong place or failing again without end.
    mutable bool m_Busy;
    int m_WarningCount;
    int m_ErrorCount;

private:
    bool ClosedGracefully();
};
