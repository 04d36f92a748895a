// Zip archives (with the zip64 extensions) read and written through minizip, on a disk file or on a YBuffer.
// Reading builds a sorted index of the entry names; lookups, sizes and listings are answered from it. Every
// failure is thrown as YZipFile::IException.
#pragma once

#include "exceptions/YException.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

class YBuffer;
namespace platform
{
class BeneathFolder;
}

class YZipFile
{
public:
    enum IEMode : int
    {
        IE_Closed = 0,
        IE_Read = 1,
        IE_Write = 2
    };

    enum IEFileNameEncoding : int
    {
        IE_Encoding_Auto = 0,
        IE_Encoding_Local = 1,
        IE_Encoding_UTF8 = 2
    };

    enum IError : int
    {
        IE_Error_NoError = 1,
        IE_Error_FileAlreadyExists = -1,
        IE_Error_ZipCreationFailed = -2,
        IE_Error_ZipCloseFailed = -3,
        IE_Error_ZipNotOpened = -4,
        IE_Error_InvalidParameter = -5,
        IE_Error_FileAddFailed = -6,
        IE_Error_DirAddFailed = -7,
        IE_Error_DirListFailed = -8,
        IE_Error_InZipFileAlreadyExists = -9,
        IE_Error_FileDoesNotExist = -10,
        IE_Error_ZipOpenFailed = -11,
        IE_Error_ZipGetFilePosFailed = -12,
        IE_Error_InZipGetFileInfoFailed = -13,
        IE_Error_InZipFileDoesNotExist = -14,
        IE_Error_ZipNotOpenedInWriteMode = -15,
        IE_Error_ZipNotOpenedInReadMode = -16,
        IE_Error_InZipOpenfileFailed = -17,
        IE_Error_InZipSeekFailed = -18,
        IE_Error_InZipReadFileFailed = -19,
        IE_Error_DirCreationFailed = -20,
        IE_Error_IOError = -21
    };

    class IException : public YException
    {
    public:
        IException(YZipFile* pZip, IError code, char const* message, std::wstring const& diskFileName,
                   std::string const& inZipFileName);
        IException(YZipFile* pZip, IError code, char const* message, std::wstring const& diskFileName,
                   std::string const& inZipFileName, char const* function, char const* file, unsigned int line);
        ~IException() override;

        IError GetError() const { return m_Error; }
        std::wstring& GetDiskFileName() { return m_DiskFileName; }
        std::string& GetInZipFileName() { return m_InZipFileName; }

        std::wstring Format(char const* catchFunction, char const* catchFile, unsigned int catchLine) const override;
        std::wstring CodeToStr(int code) const override;

    protected:
        IError m_Error;
        std::wstring m_DiskFileName;
        std::string m_InZipFileName;
    };

    struct IZipFileInfo
    {
        int m_FileCount = 0;
        int m_Reserved = 0;
        unsigned long long m_UncompressedSize = 0;
    };

    struct IZipFileEntry
    {
        // Null for entries added while writing.
        std::unique_ptr<unz64_file_pos> m_pPos;
        unsigned long long m_UncompressedSize = 0;
        // Where the entry's compressed data lies in the archive; entries whose ranges overlap are never read.
        unsigned long long m_DataStart = 0;
        unsigned long long m_DataEnd = 0;
        bool m_HasRange = false;
        bool m_Overlaps = false;
    };

    using IFilesIndex = std::map<std::string, IZipFileEntry>;

    // true: the disk table reads through YFileBuffers; false: minizip's own stdio table.
    static bool g_YBufferLoadMethod;

    explicit YZipFile(bool caseSensitive);
    YZipFile(YZipFile const&) = delete;
    YZipFile& operator=(YZipFile const&) = delete;
    ~YZipFile();

    void OpenForRead(std::wstring const& name);
    void OpenForRead(YBuffer& buffer);
    void OpenForWrite(std::wstring const& name, bool overwrite, int level);
    void OpenForWrite(YBuffer& buffer, int level);
    void OpenForAppend(std::wstring const& name, int level);
    void OpenForAppend(YBuffer& buffer, int level);
    void Close();

    void SetFileNameEncoding(IEFileNameEncoding encoding, char replacement);
    void SetCompression(int level);
    void GetZipInfo(IZipFileInfo& info);
    std::wstring GetZipFileName() const;

    std::string EncodeInZipFileName(std::wstring const& name, IEFileNameEncoding encoding, char replacement);
    std::wstring ZipToOSFileName(std::string const& name, IEFileNameEncoding encoding, wchar_t replacement);
    std::string PrepareZipFileName(std::string name);

    void GetFileList(std::string const& folder, std::vector<std::string>& list, bool recursive, bool withFolders);
    void GetFileList(std::wstring const& folder, std::vector<std::wstring>& list, bool recursive, bool withFolders);
    unsigned long long GetUncompressedDirSize(std::string const& folder, bool recursive);
    unsigned long long GetUncompressedDirSize(std::wstring const& folder, bool recursive);
    bool FileExists(std::string const& name);
    bool FileExists(std::wstring const& name);
    unsigned long long GetUncompressedFileSize(std::string const& name);
    unsigned long long GetUncompressedFileSize(std::wstring const& name);

    void GetFile(std::string const& name, YBuffer& destination);
    void GetFile(std::wstring const& name, YBuffer& destination);
    // Written to an exclusive temporary beside the file and moved in when complete; an existing file is replaced
    // only with overwrite and is left as it was on failure.
    void GetFile(std::string const& name, std::wstring const& diskFile, bool overwrite);
    void GetFile(std::wstring const& name, std::wstring const& diskFile, bool overwrite);
    // Every name is checked (no absolute, drive, "." or ".." forms) and the sizes capped before anything is
    // created; below the disk folder no link is followed or created. Returns the folders and files written.
    int GetDir(std::string const& folder, std::wstring const& diskFolder, bool recursive, bool overwrite);
    int GetDir(std::wstring const& folder, std::wstring const& diskFolder, bool recursive, bool overwrite);
    // Inflates the entry into the destination; throws unless every declared byte arrived and the CRC held.
    int ReadFile(IFilesIndex::iterator entry, YBuffer& destination);
    void Unzip_CreateFilesIndex();

    void AddFile(std::wstring const& diskFile, std::string const& name);
    void AddFile(YBuffer& source, unsigned long long size, std::string const& name, unsigned int attributes,
                 std::tm const& date);
    void AddFile(std::wstring const& diskFile, std::wstring const& name);
    void AddFile(YBuffer& source, unsigned long long size, std::wstring const& name, unsigned int attributes,
                 std::tm const& date);
    void AddDir(std::wstring diskFolder, std::wstring zipFolder, bool recursive);
    void CreateDir(std::string const& name, unsigned int attributes, std::tm const& date);
    void CreateDir(std::wstring const& name, unsigned int attributes, std::tm const& date);

    static void SetDefaultReadBufferSize(unsigned int size);
    static void SetThreadReadBufferSize(unsigned int size);

private:
    std::string FoldKey(std::string key) const;
    // Index keys below a folder, in index order, with their rest after the prefix.
    struct ISelected
    {
        IFilesIndex::iterator m_Entry;
        std::string m_Rest;
        bool m_IsFolder;
    };
    std::vector<ISelected> SelectBelow(std::string const& prefix);
    IFilesIndex::iterator FindForRead(std::string const& name, char const* function, unsigned int line);
    // Throws IE_Error_ZipNotOpened without the handle, else the mode's "not opened in … mode" error unless in it.
    void RequireOpen(void const* handle, IEMode mode, char const* function, unsigned int line);
    void RequireRead(char const* function, unsigned int line);
    void RequireWrite(char const* function, unsigned int line);
    void OpenUnzip(void const* file, std::wstring const& name);
    void OpenZip(void const* file, std::wstring const& name, int append, int level);
    void IndexNamesForAppend(void const* file);
    void MarkOverlaps();
    // The entry name of an added file or folder: backslashes made slashes, leading slashes dropped; throws for
    // "." and ".." components and drive forms.
    std::string EntryNameForAdd(std::string const& name, char const* function, unsigned int line);
    // Inflates the entry into an exclusive temporary beside relative and moves it in; removes the temporary on
    // any failure.
    void ExtractToDisk(IFilesIndex::iterator entry, platform::BeneathFolder& folder, std::wstring const& relative,
                       bool overwrite, std::wstring const& diskName);

    zlib_filefunc64_def* m_pFileFuncs = nullptr;
    zipFile m_pZipFile = nullptr;
    unzFile m_pUnzipFile = nullptr;
    std::wstring m_ZipFileName;
    IZipFileInfo m_ZipInfo;
    IEMode m_Mode = IE_Closed;
    int m_Compression = -1;
    IEFileNameEncoding m_FileNameEncoding = IE_Encoding_Auto;
    char m_ReplacementChar = '_';
    IFilesIndex m_FilesIndex;
    bool m_CaseSensitive = false;
};
