// Reading entries: into buffers, to disk files and whole folders, with the checks that make untrusted archives
// safe to extract.
#include "YZlib/YZipFile.h"

#include "YBuffer/YBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLimits.h"
#include "YLogger/YLogger.h"
#include "YZlib/YZipFileInternal.h"
#include "exceptions/LogException.h"
#include "win32/BeneathFolder.h"
#include "win32/File.h"

#include <algorithm>
#include <cctype>
#include <memory>

namespace
{
constexpr unsigned int BlockBytes = 32768;

// A write-only buffer over a file handle of the Win32 layer.
class HandleSink : public YBuffer
{
public:
    // The sink borrows the handle and never closes it. ExtractToDisk opens and closes it around
    // the sink's lifetime.
    explicit HandleSink(HANDLE handle) : m_Handle(handle) {}

    using YBuffer::Read;
    using YBuffer::Write;
    // Reading throws, since the data goes one way, from the archive to the file.
    YBuffer& Read(void*, unsigned long long) override { Refuse("Read"); }
    YBuffer& Read(YBuffer&, unsigned long long) override { Refuse("Read"); }
    YBuffer& Write(void const* pData, unsigned long long count) override
    {
        unsigned char const* p = static_cast<unsigned char const*>(pData);
        while (count > 0)
        {
            // WriteFile takes a 32-bit count, so larger writes go out in pieces of at most 1 GiB.
            // A short write counts as a failure, just like a false return.
            DWORD const piece = static_cast<DWORD>(std::min<unsigned long long>(count, 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(m_Handle, p, piece, &written, nullptr) || written != piece)
                throw IException(E_IOE_FileWrite, "write to extracted file failed", m_Size, "Write", Y_SRC_FILE,
                                 __LINE__);
            p += piece;
            count -= piece;
            // m_Size grows after each complete piece, so it is the file's length and its write
            // position at once, and the exceptions report how far the output got.
            m_Size += piece;
        }
        return *this;
    }
    YBuffer& WriteFill(unsigned char value, unsigned long long count) override
    {
        unsigned char block[256];
        std::fill(block, block + sizeof block, value);
        while (count > 0)
        {
            // A fill of 600 bytes goes out as 256, 256 and 88.
            unsigned long long const n = std::min<unsigned long long>(count, sizeof block);
            Write(block, n);
            count -= n;
        }
        return *this;
    }
    unsigned long long CurrentOffset() const override { return m_Size; }
    YBuffer& Seek(unsigned long long base, unsigned long long offset) override
    {
        // The one position accepted is the current end, where the next write lands anyway. Any
        // other target throws instead of silently writing in the wrong place.
        if (base + offset != m_Size)
            Refuse("Seek");
        return *this;
    }
    unsigned long long Size() const override { return m_Size; }
    bool SetSize(unsigned long long) override { return false; }
    YBuffer& Clear() override { Refuse("Clear"); }
    YBuffer& Flush() override { return *this; }

private:
    [[noreturn]] void Refuse(char const* function) const
    {
        throw IException(E_IOE_InvalidParameter, "extraction sink only appends", m_Size, function, Y_SRC_FILE,
                         __LINE__);
    }

    HANDLE m_Handle;
    unsigned long long m_Size = 0;
};

// An entry's name below the extraction folder, '\' read as '/': relative, without drive, ".", ".." or empty
// components (a folder's trailing '/' aside) and without NUL.
bool IsSafeRelativeName(std::string const& rest, bool isFolder)
{
    // An empty rest is the selected folder itself, which is fine for a folder entry but leaves a
    // file without a name.
    if (rest.empty())
        return isFolder;
    if (rest.find('\0') != std::string::npos)
        return false;
    std::string name = rest;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name[0] == '/')
        return false;
    // A drive prefix such as "C:x" has no leading slash, so it needs its own test.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    // One trailing slash is dropped, so "docs/" passes for a folder. For a file the same name ends
    // in an empty component and is refused, as is "docs//" for a folder.
    if (isFolder && name.back() == '/')
        name.pop_back();
    std::string::size_type start = 0;
    while (true)
    {
        std::string::size_type const slash = name.find('/', start);
        std::string const part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}
} // namespace

// Streams one entry into the destination in blocks and succeeds only if exactly the declared
// number of bytes arrives. The entry must carry a position in m_pPos. Size and overlap are checked
// before minizip is touched, but a later failure leaves the bytes already written in the
// destination, so callers must discard partial output.
int YZipFile::ReadFile(IFilesIndex::iterator entry, YBuffer& destination)
{
    unz64_file_pos* const pPos = entry->second.m_pPos.get();
    Y_ASSERT(pPos);
    unsigned long long const declared = entry->second.m_UncompressedSize;
    if (declared > YLimits::MaxZipEntryBytes)
        Y_ZIP_THROW(IE_Error_InZipReadFileFailed, L"", entry->first);
    if (entry->second.m_Overlaps)
        Y_ZIP_THROW(IE_Error_InZipOpenfileFailed, L"", entry->first);
    if (unzGoToFilePos64(m_pUnzipFile, pPos) != UNZ_OK)
        Y_ZIP_THROW(IE_Error_InZipSeekFailed, L"", entry->first);
    if (unzOpenCurrentFile(m_pUnzipFile) != UNZ_OK)
        Y_ZIP_THROW(IE_Error_InZipOpenfileFailed, L"", entry->first);
    std::unique_ptr<unsigned char[]> const block(new unsigned char[BlockBytes]);
    unsigned long long total = 0;
    while (true)
    {
        int const n = unzReadCurrentFile(m_pUnzipFile, block.get(), BlockBytes);
        if (n == 0)
            break;
        // total never exceeds declared, so the subtraction cannot wrap. With 40000 bytes declared
        // and 32768 read, at most 7232 more are accepted. The test comes before the write, so the
        // destination never receives more than the declared size.
        if (n < 0 || static_cast<unsigned long long>(n) > declared - total)
        {
            unzCloseCurrentFile(m_pUnzipFile);
            Y_ZIP_THROW(IE_Error_InZipReadFileFailed, L"", entry->first);
        }
        destination.Write(block.get(), static_cast<unsigned long long>(n));
        total += static_cast<unsigned long long>(n);
    }
    // minizip checks the CRC only when every declared byte came: a short entry is caught by the count.
    int const closed = unzCloseCurrentFile(m_pUnzipFile);
    if (closed != UNZ_OK || total != declared)
        Y_ZIP_THROW(IE_Error_InZipReadFileFailed, L"", entry->first);
    return closed;
}

void YZipFile::GetFile(std::string const& name, YBuffer& destination)
{
    ReadFile(FindForRead(name, __func__, __LINE__), destination);
}

void YZipFile::GetFile(std::wstring const& name, YBuffer& destination)
{
    GetFile(EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar), destination);
}

// Extracts into a temporary file in the folder and moves it to its final name only once it is
// complete, so a failed read never leaves a partial file under that name. diskName serves the
// error messages only, while the file operations use the relative name.
void YZipFile::ExtractToDisk(IFilesIndex::iterator entry, platform::BeneathFolder& folder, std::wstring const& relative,
                             bool overwrite, std::wstring const& diskName)
{
    std::wstring temp;
    HANDLE const handle = folder.CreateTemporary(relative, temp);
    if (handle == nullptr)
        Y_ZIP_THROW(IE_Error_IOError, diskName, "");
    try
    {
        HandleSink sink(handle);
        ReadFile(entry, sink);
    }
    catch (...)
    {
        ::CloseHandle(handle);
        // The handle is closed before the temporary file is removed, and the original exception
        // then continues to the caller.
        folder.Remove(temp);
        throw;
    }
    // A failing close may be the first report of lost data, so it counts as a failed extraction
    // and the file is not committed.
    if (!::CloseHandle(handle))
    {
        folder.Remove(temp);
        Y_ZIP_THROW(IE_Error_IOError, diskName, "");
    }
    // Commit applies overwrite itself, which also covers a target that appeared after the callers'
    // earlier existence checks.
    DWORD const error = folder.Commit(temp, relative, overwrite);
    if (error == ERROR_SUCCESS)
        return;
    folder.Remove(temp);
    if (error == ERROR_FILE_EXISTS)
        Y_ZIP_THROW(IE_Error_FileAlreadyExists, diskName, "");
    Y_ZIP_THROW(IE_Error_IOError, diskName, "");
}

void YZipFile::GetFile(std::string const& name, std::wstring const& diskFile, bool overwrite)
{
    IFilesIndex::iterator const entry = FindForRead(name, __func__, __LINE__);
    // This early test avoids decompressing an entry whose target already exists.
    if (!overwrite && YFileToolsV2::FileExists(diskFile))
        Y_ZIP_THROW(IE_Error_FileAlreadyExists, diskFile, "");
    std::wstring const folderName = YFileToolsV2::ExtractFilePath(diskFile, true, L'\\');
    std::wstring const fileName = YFileToolsV2::ExtractFileName(diskFile, L'\\');
    platform::BeneathFolder folder;
    // A bare file name has no folder part and goes to the current folder, while a path without a
    // file name is an error.
    if (fileName.empty() || folder.Open(folderName.empty() ? std::wstring(L".") : folderName) != ERROR_SUCCESS)
        Y_ZIP_THROW(IE_Error_IOError, diskFile, "");
    try
    {
        ExtractToDisk(entry, folder, fileName, overwrite, diskFile);
    }
    catch (YZipFile::IException& e)
    {
        // An existing target is an expected answer when overwrite is off, so it is passed on
        // without a log entry.
        if (e.GetError() != IE_Error_FileAlreadyExists)
            ::LogException(LOG_CH_ERROR, false, e, "GetFile", Y_SRC_FILE, __LINE__);
        throw;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION_RECORD(LOG_CH_ERROR);
        throw;
    }
}

void YZipFile::GetFile(std::wstring const& name, std::wstring const& diskFile, bool overwrite)
{
    GetFile(EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar), diskFile, overwrite);
}

// Works in two passes: the first selects and checks the entries, the second creates folders and
// files. The result counts extracted files and folder entries. If an entry fails in the second
// pass, those before it stay on disk.
int YZipFile::GetDir(std::string const& folder, std::wstring const& diskFolder, bool recursive, bool overwrite)
{
    RequireRead(__func__, __LINE__);
    std::wstring const target = YFileToolsV2::AppendDirDelim(diskFolder, L'\\');
    std::string const prefix = FoldKey(PrepareZipFileName(folder));
    // A folder named without its final slash selects its entries too: their rest then begins with that slash, which
    // belongs to the folder's name, not to the name below it.
    bool const withoutSlash = !prefix.empty() && prefix.back() != '/';
    std::vector<ISelected> selected;
    for (ISelected& s : SelectBelow(prefix))
    {
        // Folder "docs" gives "/a.txt" for the entry "docs/a.txt", and this turns it into "a.txt".
        if (withoutSlash && !s.m_Rest.empty() && s.m_Rest[0] == '/')
            s.m_Rest.erase(0, 1);
        // Without recursion, folder entries and nested files such as "sub/a.txt" are left out. The
        // search starts at index 1, so a name that still begins with a slash stays selected and is
        // refused by the name check below instead of being skipped silently.
        if (recursive || (!s.m_IsFolder && s.m_Rest.find('/', 1) == std::string::npos))
            selected.push_back(std::move(s));
    }

    // Every check before anything is created.
    std::vector<std::wstring> names;
    unsigned long long total = 0;
    for (ISelected const& s : selected)
    {
        std::wstring const osName =
            ZipToOSFileName(s.m_Rest, m_FileNameEncoding, static_cast<unsigned char>(m_ReplacementChar));
        // An empty converted name is accepted only for the selected folder itself, whose rest is
        // empty too.
        if (!IsSafeRelativeName(s.m_Rest, s.m_IsFolder) || (osName.empty() && !s.m_Rest.empty()))
            Y_ZIP_THROW(IE_Error_InvalidParameter, L"", s.m_Entry->first);
        // Folders get a name as well, because the second pass pairs names[i] with selected[i].
        names.push_back(osName);
        if (s.m_IsFolder)
            continue;
        unsigned long long const size = s.m_Entry->second.m_UncompressedSize;
        // total stays within MaxZipExtractBytes, so comparing with what is left of the allowance
        // cannot overflow, whereas adding an entry's huge declared size to total could.
        if (size > YLimits::MaxZipEntryBytes || size > YLimits::MaxZipExtractBytes - total)
            Y_ZIP_THROW(IE_Error_InZipReadFileFailed, L"", s.m_Entry->first);
        total += size;
        if (s.m_Entry->second.m_Overlaps)
            Y_ZIP_THROW(IE_Error_InZipOpenfileFailed, L"", s.m_Entry->first);
        if (!overwrite && YFileToolsV2::FileExists(target + osName))
            Y_ZIP_THROW(IE_Error_FileAlreadyExists, target + osName, "");
    }
    // Nothing selected means nothing created, not even the target folder.
    if (selected.empty())
        return 0;

    if (!YFileToolsV2::CreateDirectoryList(target))
        Y_ZIP_THROW(IE_Error_DirCreationFailed, target, "");
    platform::BeneathFolder below;
    if (below.Open(target) != ERROR_SUCCESS)
        Y_ZIP_THROW(IE_Error_DirCreationFailed, target, "");
    int count = 0;
    for (std::size_t i = 0; i < selected.size(); ++i)
    {
        std::wstring const& osName = names[i];
        if (selected[i].m_IsFolder)
        {
            if (below.CreateFolders(osName) != ERROR_SUCCESS)
                Y_ZIP_THROW(IE_Error_DirCreationFailed, target + osName, "");
            ++count;
            continue;
        }
        // An archive may hold "a/b.txt" without an entry for "a/", so the parent folders are
        // created here. They do not add to the count.
        std::wstring const parent = YFileToolsV2::ExtractFilePath(osName, true, L'\\');
        if (!parent.empty() && below.CreateFolders(parent) != ERROR_SUCCESS)
            Y_ZIP_THROW(IE_Error_DirCreationFailed, target + parent, "");
        ExtractToDisk(selected[i].m_Entry, below, osName, overwrite, target + osName);
        ++count;
    }
    return count;
}

int YZipFile::GetDir(std::wstring const& folder, std::wstring const& diskFolder, bool recursive, bool overwrite)
{
    return GetDir(EncodeInZipFileName(folder, m_FileNameEncoding, m_ReplacementChar), diskFolder, recursive, overwrite);
}
