// Writing archives: creating, appending, adding files from disk or buffers, folders and directory entries.
#include "YZlib/YZipFile.h"

#include "YBuffer/YFileBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YTime/YTimeTools.h"
#include "YZlib/YZipFileInternal.h"
#include "YZlib/YZlibIO_YBuffer.h"
#include "win32/File.h"
#include "win32/FileIdentity.h"
#include "win32/FileSystem.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace
{
constexpr unsigned int BlockBytes = 32768;
constexpr unsigned int LanguageEncodingFlag = 0x0800;
// Made on Unix, version 2.0: Linux readers then take the names as they are (they convert names from archives
// made on DOS hosts from the OEM code page, bit 11 or not) and get modes from the high attribute word.
constexpr unsigned long VersionMadeBy = (3u << 8) | 20u;

// The Windows attributes in the low word, the matching Unix mode in the high word.
unsigned long ExternalAttributes(unsigned int attributes, bool folder)
{
    // The octal values combine the Unix file type with the permissions: a folder with rwxr-xr-x or
    // a regular file with rw-r--r--.
    unsigned long mode = folder || (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 040755u : 0100644u;
    // Read-only clears the three write bits. A file with attributes 1 gets mode 0100444, and the
    // result is 0x81240001.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~0222u;
    return (mode << 16) | (attributes & 0xFFFFu);
}

unsigned int Clamp(int value, int low, int high)
{
    return static_cast<unsigned int>(std::min(std::max(value, low), high));
}

// minizip's record for a new entry. DOS dates hold 1980 to 2107: earlier dates become 1980-01-01 00:00:00, later
// ones 2107-12-31 23:59:58 (minizip would write 1970 as 2050).
zip_fileinfo EntryInfo(std::tm const& date, unsigned int attributes, bool folder)
{
    zip_fileinfo info{};
    tm_zip& t = info.tmz_date;
    // tm_year counts from 1900, so 80 is 1980 and 207 is 2107. Months count from 0, which makes 11
    // December.
    if (date.tm_year < 80)
        t = tm_zip{0, 0, 0, 1, 0, 80};
    else if (date.tm_year > 207)
        t = tm_zip{58, 59, 23, 31, 11, 207};
    else
        t = tm_zip{Clamp(date.tm_sec, 0, 59),  Clamp(date.tm_min, 0, 59), Clamp(date.tm_hour, 0, 23),
                   Clamp(date.tm_mday, 1, 31), Clamp(date.tm_mon, 0, 11), static_cast<unsigned int>(date.tm_year)};
    // With dosDate at zero, minizip takes the date from tmz_date.
    info.dosDate = 0;
    info.internal_fa = 0;
    info.external_fa = ExternalAttributes(attributes, folder);
    return info;
}

bool IsAscii(std::string const& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The last-write date of a disk file as local time; now when it cannot be read.
std::tm DiskDate(std::wstring const& name)
{
    std::tm date{};
    if (!YFileToolsV2::GetFileDate(name, nullptr, nullptr, &date))
        date = YTimeTools::GetLocalTime();
    return date;
}

// The last-write date of an open file as local time; now when it cannot be read.
std::tm HandleDate(HANDLE file)
{
    FILETIME write{};
    if (!::GetFileTime(file, nullptr, nullptr, &write))
        return YTimeTools::GetLocalTime();
    long long seconds = 0;
    long nanoseconds = 0;
    platform::FileTimeToUnix(write, seconds, nanoseconds);
    std::tm date{};
    if (!YTimeTools::GetLocalTime(static_cast<std::time_t>(seconds), date))
        return YTimeTools::GetLocalTime();
    return date;
}

unsigned int DiskAttributes(std::wstring const& name)
{
    DWORD const attributes = ::GetFileAttributesW(name.c_str());
    // If the attributes cannot be read, the item is treated as an ordinary one with just the
    // archive bit.
    return attributes == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_ARCHIVE : attributes;
}

// The find call describes the name itself rather than what a link points to, so the reparse
// attribute shows the link. A name that cannot be found counts as no link.
bool IsLink(std::wstring const& name)
{
    WIN32_FIND_DATAW data{};
    HANDLE const find = ::FindFirstFileW(name.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || find == nullptr)
        return false;
    ::FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
} // namespace

// The caller passes its own function and line, so the exception names the public method that was
// misused.
void YZipFile::RequireWrite(char const* function, unsigned int line)
{
    RequireOpen(m_pZipFile, IE_Write, function, line);
}

// Common last step of the four open methods. file is a path or a YBuffer pointer, whichever the
// callbacks in m_pFileFuncs expect, so those must be set first. The handle, name and mode are
// stored only after minizip has succeeded.
void YZipFile::OpenZip(void const* file, std::wstring const& name, int append, int level)
{
    m_Compression = level;
    zipFile const handle = zipOpen2_64(file, append, nullptr, m_pFileFuncs);
    if (handle == nullptr)
        Y_ZIP_THROW(IE_Error_ZipCreationFailed, name, "");
    m_pZipFile = handle;
    m_ZipFileName = name;
    m_Mode = IE_Write;
}

// Reads the names already in the archive so that AddFile and CreateDir can detect duplicates while
// appending. An archive that cannot be opened for reading leaves the index empty, and the outcome
// is then decided by OpenZip.
void YZipFile::IndexNamesForAppend(void const* file)
{
    unzFile const reader = unzOpen2_64(file, m_pFileFuncs);
    if (reader == nullptr)
        return;
    if (unzGoToFirstFile(reader) == UNZ_OK)
    {
        do
        {
            unz_file_info64 info{};
            std::string name;
            if (yzip::CurrentEntry(reader, info, name) != UNZ_OK)
                break;
            // The key alone matters here, so the entry stays default-constructed. Names that fold
            // to the same key share one slot.
            m_FilesIndex[FoldKey(name)];
        } while (unzGoToNextFile(reader) == UNZ_OK);
    }
    // The reader is closed before the callers open the same archive for writing.
    unzClose(reader);
}

void YZipFile::OpenForWrite(std::wstring const& name, bool overwrite, int level)
{
    // The test comes before Close, so a refusal leaves an archive that is already open untouched.
    if (!overwrite && YFileToolsV2::FileExists(name))
        Y_ZIP_THROW(IE_Error_FileAlreadyExists, name, "");
    Close();
    OpenZip(name.c_str(), name, APPEND_STATUS_CREATE, level);
}

void YZipFile::OpenForWrite(YBuffer& buffer, int level)
{
    Close();
    YZlibIO_YBuffer::Fill(m_pFileFuncs);
    // The name "_buffer_" marks an archive without a disk file, and AddDir tests for it.
    OpenZip(&buffer, L"_buffer_", APPEND_STATUS_CREATE, level);
}

void YZipFile::OpenForAppend(std::wstring const& name, int level)
{
    Close();
    // The names are collected first, because the writing handle cannot list them.
    IndexNamesForAppend(name.c_str());
    try
    {
        OpenZip(name.c_str(), name, APPEND_STATUS_ADDINZIP, level);
    }
    catch (...)
    {
        // No archive is open after a failure, so the names collected for it must not remain.
        m_FilesIndex.clear();
        throw;
    }
}

void YZipFile::OpenForAppend(YBuffer& buffer, int level)
{
    Close();
    YZlibIO_YBuffer::Fill(m_pFileFuncs);
    unsigned long long const offset = buffer.CurrentOffset();
    IndexNamesForAppend(&buffer);
    // Indexing moves the buffer's position, so it is put back before the writer opens the buffer.
    buffer.Seek2(offset);
    try
    {
        OpenZip(&buffer, L"_buffer_", APPEND_STATUS_ADDINZIP, level);
    }
    catch (...)
    {
        m_FilesIndex.clear();
        throw;
    }
}

// Turns a caller's name into the form stored in the archive: "\docs\a.txt" becomes "docs/a.txt".
// Drive prefixes, NULs and the components "." and ".." throw. The result can be empty, which
// AddFile treats as an error and CreateDir as nothing to do.
std::string YZipFile::EntryNameForAdd(std::string const& name, char const* function, unsigned int line)
{
    std::string entry = name;
    std::replace(entry.begin(), entry.end(), '\\', '/');
    // A name made only of slashes has no other character to find and is erased whole.
    entry.erase(0, entry.find_first_not_of('/') == std::string::npos ? entry.size() : entry.find_first_not_of('/'));
    // minizip takes the name as a C string, so a NUL inside it would cut it short.
    bool bad = entry.find('\0') != std::string::npos ||
               (entry.size() >= 2 && entry[1] == ':' && std::isalpha(static_cast<unsigned char>(entry[0])));
    std::string::size_type start = 0;
    while (!bad && start < entry.size())
    {
        std::string::size_type const slash = entry.find('/', start);
        std::string const part = entry.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bad = part == "." || part == "..";
        start = slash == std::string::npos ? entry.size() : slash + 1;
    }
    // Thrown without the macro, so that the function and line are those of the caller.
    if (bad)
        throw IException(this, IE_Error_InvalidParameter, yzip::ErrorText(IE_Error_InvalidParameter), L"", name,
                         function, Y_SRC_FILE, line);
    return entry;
}

// Copies size bytes from the source's current position into a new deflated entry. All arguments
// are checked before the entry is opened, so a refused call adds nothing to the archive.
void YZipFile::AddFile(YBuffer& source, unsigned long long size, std::string const& name, unsigned int attributes,
                       std::tm const& date)
{
    RequireWrite(__func__, __LINE__);
    if (name.empty())
        Y_ZIP_THROW(IE_Error_InvalidParameter, L"", "");
    std::string const entryName = EntryNameForAdd(name, __func__, __LINE__);
    if (entryName.empty())
        Y_ZIP_THROW(IE_Error_InvalidParameter, L"", name);
    std::string const key = FoldKey(entryName);
    // The comparison uses the folded key, so two spellings that fold alike count as the same
    // entry.
    if (m_FilesIndex.count(key) != 0)
        Y_ZIP_THROW(IE_Error_InZipFileAlreadyExists, L"", entryName);
    unsigned long long const total = source.Size();
    unsigned long long const offset = source.CurrentOffset();
    // Testing offset first keeps the subtraction from wrapping. With 100 bytes in total and the
    // position at 40, a size of 60 passes and 61 is refused.
    if (offset > total || total - offset < size)
        Y_ZIP_THROW(IE_Error_InvalidParameter, L"", entryName);

    zip_fileinfo const info = EntryInfo(date, attributes, false);
    // The 32-bit size fields of the ZIP format reserve 0xFFFFFFFF as the marker for Zip64, so that
    // size already needs the larger form. minizip must know this when it writes the local header,
    // before any data.
    int const zip64 = size >= 0xFFFFFFFFull ? 1 : 0;
    // The negative window size selects raw deflate without a zlib header, as ZIP entries require.
    if (zipOpenNewFileInZip4_64(m_pZipFile, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                m_Compression, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, VersionMadeBy,
                                LanguageEncodingFlag, zip64) != ZIP_OK)
    {
        zipCloseFileInZip(m_pZipFile);
        Y_ZIP_THROW(IE_Error_FileAddFailed, L"", entryName);
    }
    std::unique_ptr<unsigned char[]> const block(new unsigned char[BlockBytes]);
    unsigned long long remaining = size;
    int written = ZIP_OK;
    try
    {
        while (remaining > 0 && written == ZIP_OK)
        {
            // A size of 70000 is copied as 32768, 32768 and 4464 bytes.
            unsigned int const n = static_cast<unsigned int>(std::min<unsigned long long>(remaining, BlockBytes));
            source.Read(block.get(), n);
            written = zipWriteInFileInZip(m_pZipFile, block.get(), n);
            remaining -= n;
        }
    }
    catch (...)
    {
        // The entry is closed before the exception leaves, so the archive handle is not left in
        // the middle of an entry.
        zipCloseFileInZip(m_pZipFile);
        throw;
    }
    int const closed = zipCloseFileInZip(m_pZipFile);
    if (written != ZIP_OK || closed != ZIP_OK)
        Y_ZIP_THROW(IE_Error_FileAddFailed, L"", entryName);
    // The name is recorded only after success, so a failed add does not block another attempt
    // under the same name.
    m_FilesIndex[key] = IZipFileEntry();
    m_ZipInfo.m_UncompressedSize += size;
    m_ZipInfo.m_FileCount += 1;
}

void YZipFile::AddFile(YBuffer& source, unsigned long long size, std::wstring const& name, unsigned int attributes,
                       std::tm const& date)
{
    AddFile(source, size, EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar), attributes, date);
}

void YZipFile::AddFile(std::wstring const& diskFile, std::string const& name)
{
    RequireWrite(__func__, __LINE__);
    if (!YFileToolsV2::FileExists(diskFile))
        Y_ZIP_THROW(IE_Error_FileDoesNotExist, diskFile, "");
    // Only a regular file is read: opened once, without following a link and without blocking (a FIFO), and its
    // attributes and date are those of the file opened.
    platform::FileIdentity identity;
    HANDLE const handle = platform::OpenRegularFileForRead(diskFile, identity, false);
    if (handle == INVALID_HANDLE_VALUE)
    {
        // The second look separates two failures: a regular file that exists but cannot be opened
        // is an I/O error, and anything else, a link included, is reported as not existing.
        platform::FileIdentity seen;
        if (platform::GetLinkIdentity(diskFile, seen) && seen.regular)
            Y_ZIP_THROW(IE_Error_IOError, diskFile, "");
        Y_ZIP_THROW(IE_Error_FileDoesNotExist, diskFile, "");
    }
    YFileBuffer file;
    file.OpenHandleForRead(handle, diskFile);
    // The owner's write bit decides. Mode 0444 lacks it, so the entry is marked read-only and
    // ExternalAttributes later drops the write bits.
    unsigned int const attributes = FILE_ATTRIBUTE_ARCHIVE | ((identity.mode & 0200) ? 0u : FILE_ATTRIBUTE_READONLY);
    AddFile(file, file.Size(), name, attributes, HandleDate(handle));
}

void YZipFile::AddFile(std::wstring const& diskFile, std::wstring const& name)
{
    AddFile(diskFile, EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar));
}

// Adds a folder's contents below zipFolder, calling itself for subfolders. Without recursion,
// subfolders get no entry at all. An exception ends the walk, and the items added before it stay
// in the archive.
void YZipFile::AddDir(std::wstring diskFolder, std::wstring zipFolder, bool recursive)
{
    RequireWrite(__func__, __LINE__);
    diskFolder = YFileToolsV2::AppendDirDelim(diskFolder, L'\\');
    std::vector<std::pair<std::wstring, bool>> list;
    if (!YFileToolsV2::GetFileList((diskFolder + L"*.*").c_str(), list, 0))
        Y_ZIP_THROW(IE_Error_DirListFailed, diskFolder, "");
    zipFolder = YFileToolsV2::AppendDirDelim(zipFolder, L'\\');
    for (auto const& item : list)
    {
        std::wstring const full = diskFolder + item.first;
        if (item.second)
        {
            // A link to a folder is never entered (it could lead back up or out of the tree).
            if (!recursive || IsLink(full))
                continue;
            // The folder gets its own entry before its contents, so an empty folder is kept too.
            CreateDir(zipFolder + item.first, DiskAttributes(full), DiskDate(full));
            AddDir(full, zipFolder + item.first, true);
        }
        else
        {
            // Only regular files are taken: a link or a FIFO planted in the folder is passed over.
            platform::FileIdentity identity;
            if (!platform::GetLinkIdentity(full, identity) || !identity.regular)
                continue;
            // The archive being written is not added to itself.
            if (m_ZipFileName != L"_buffer_" && platform::IsSameFile(full, m_ZipFileName))
                continue;
            AddFile(full, zipFolder + item.first);
        }
    }
}

void YZipFile::CreateDir(std::string const& name, unsigned int attributes, std::tm const& date)
{
    // The root needs no entry, so these names return before the check for an open archive.
    if (name.empty() || name == "\\" || name == "/")
        return;
    RequireWrite(__func__, __LINE__);
    std::string entryName = EntryNameForAdd(name, __func__, __LINE__);
    if (entryName.empty())
        return;
    // The trailing slash is what marks an entry as a folder in a ZIP archive.
    if (entryName.back() != '/')
        entryName += '/';
    std::string const key = FoldKey(entryName);
    // A folder that is already present is accepted silently, unlike a duplicate file, so several
    // AddDir calls can fill the same folder.
    if (m_FilesIndex.count(key) != 0)
        return;
    zip_fileinfo const info = EntryInfo(date, attributes, true);
    // A non-ASCII folder name is marked UTF-8 like file names, or peers would split the folder in two.
    int const opened = zipOpenNewFileInZip4_64(
        m_pZipFile, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, m_Compression, 0, -MAX_WBITS,
        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, VersionMadeBy, IsAscii(entryName) ? 0 : LanguageEncodingFlag, 0);
    // The entry carries no data and is closed at once. Both results are checked together
    // afterwards.
    int const closed = zipCloseFileInZip(m_pZipFile);
    if (opened != ZIP_OK || closed != ZIP_OK)
        Y_ZIP_THROW(IE_Error_DirAddFailed, L"", entryName);
    m_FilesIndex[key] = IZipFileEntry();
}

void YZipFile::CreateDir(std::wstring const& name, unsigned int attributes, std::tm const& date)
{
    CreateDir(EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar), attributes, date);
}
