/*
 * Opens zip archives for reading from disk or from a YBuffer and answers name, listing and size
 * questions from an in-memory index. OpenForRead closes whatever was open, and both of its forms
 * go through OpenUnzip, which walks the entries once to build the index; Close clears the index
 * and restores the disk I/O table. Index keys and looked-up names pass through the same FoldKey,
 * so a change to the folding affects both sides. Wide names are first encoded with the object's
 * current encoding setting.
 */
#include "YZlib/YZipFile.h"

#include "YBuffer/YBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLimits.h"
#include "YStringTools/YStringTools.h"
#include "YZlib/YZipFileInternal.h"
#include "YZlib/YZlibIO_GenFileBuffer.h"
#include "YZlib/YZlibIO_YBuffer.h"
#include "win32/PathEdge.h"

#include <algorithm>
#include <cstring>

bool YZipFile::g_YBufferLoadMethod = true;

namespace yzip
{
char const* ErrorText(int code)
{
    static char const* const texts[] = {
        "IE_Error_FileAlreadyExists",      "IE_Error_ZipCreationFailed",     "IE_Error_ZipCloseFailed",
        "IE_Error_ZipNotOpened",           "IE_Error_InvalidParameter",      "IE_Error_FileAddFailed",
        "IE_Error_DirAddFailed",           "IE_Error_DirListFailed",         "IE_Error_InZipFileAlreadyExists",
        "IE_Error_FileDoesNotExist",       "IE_Error_ZipOpenFailed",         "IE_Error_ZipGetFilePosFailed",
        "IE_Error_InZipGetFileInfoFailed", "IE_Error_InZipFileDoesNotExist", "IE_Error_ZipNotOpenedInWriteMode",
        "IE_Error_ZipNotOpenedInReadMode", "IE_Error_InZipOpenfileFailed",   "IE_Error_InZipSeekFailed",
        "IE_Error_InZipReadFileFailed",    "IE_Error_DirCreationFailed",     "IE_Error_IOError"};
    if (code == 1)
        return "IE_Error_NoError";
    // The codes run from -1 to -21 without a gap, so -code - 1 is the table index: -1 gives entry
    // 0 and -14 gives entry 13, IE_Error_InZipFileDoesNotExist. The table must keep the order of
    // IError.
    if (code <= -1 && code >= -21)
        return texts[-code - 1];
    return "IE_Error_UnknownError";
}

// Asks minizip twice: the first call has no name buffer and only yields the length, the second
// fills a buffer of that length. Returns minizip's code; name is complete only with UNZ_OK.
int CurrentEntry(unzFile file, unz_file_info64& info, std::string& name)
{
    int answer = unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (answer != UNZ_OK)
        return answer;
    // One byte more than the name leaves room for the terminator minizip writes; the resize below
    // cuts it off again.
    name.assign(info.size_filename + 1, '\0');
    answer = unzGetCurrentFileInfo64(file, &info, &name[0], name.size(), nullptr, 0, nullptr, 0);
    if (answer != UNZ_OK)
        return answer;
    name.resize(info.size_filename);
    // Archives may hold backslashes as separators; the index and its prefix searches work with
    // forward slashes only.
    std::replace(name.begin(), name.end(), '\\', '/');
    return UNZ_OK;
}
} // namespace yzip

namespace
{
// minizip's stdio table behind an open that turns our wide internal names into POSIX names.
open64_file_func g_StdioOpen = nullptr;

// Receives the archive name as an untyped pointer and takes it for a wide string, so this table
// must not be given a YBuffer address. A null name or a failed conversion returns null, which
// minizip treats as a failed open.
voidpf ZCALLBACK StdioOpenWide(voidpf opaque, void const* file, int mode)
{
    std::string posix;
    if (file == nullptr || platform::InternalToPosixPath(static_cast<wchar_t const*>(file), posix) != ERROR_SUCCESS)
        return nullptr;
    return g_StdioOpen(opaque, posix.c_str(), mode);
}

void FillStdioTable(zlib_filefunc64_def* pTable)
{
    fill_fopen64_filefunc(pTable);
    // The original open function has to be saved before it is replaced. The fill above resets the
    // table each time, so the saved pointer never becomes StdioOpenWide itself, which would
    // recurse without end.
    g_StdioOpen = pTable->zopen64_file;
    pTable->zopen64_file = &StdioOpenWide;
}

// Changes only the bytes A to Z, whatever the locale: 'Q' becomes 'q', while bytes outside ASCII
// stay as they are.
std::string FoldAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Slashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}
} // namespace

// ---- exception

YZipFile::IException::IException(YZipFile* pZip, IError code, char const* message, std::wstring const& diskFileName,
                                 std::string const& inZipFileName)
    : IException(pZip, code, message, diskFileName, inZipFileName, "", "", 0)
{
}

YZipFile::IException::IException(YZipFile*, IError code, char const* message, std::wstring const& diskFileName,
                                 std::string const& inZipFileName, char const* function, char const* file,
                                 unsigned int line)
    : m_Error(code), m_DiskFileName(diskFileName), m_InZipFileName(inZipFileName)
{
    Set(message, code, function, file, line);
}

YZipFile::IException::~IException() = default;

// Extends the base text with one line for each name that is set, so an error without a disk or
// entry name shows no empty brackets.
std::wstring YZipFile::IException::Format(char const* catchFunction, char const* catchFile,
                                          unsigned int catchLine) const
{
    std::wstring out = YException::Format(catchFunction, catchFile, catchLine);
    if (!m_DiskFileName.empty())
        out += L"\r\n[DiskFile   - " + m_DiskFileName + L"]";
    if (!m_InZipFileName.empty())
        out += L"\r\n[InZipFile  - " + std::wstring(m_InZipFileName.begin(), m_InZipFileName.end()) + L"]";
    return out;
}

std::wstring YZipFile::IException::CodeToStr(int code) const
{
    char const* const text = yzip::ErrorText(code);
    return std::wstring(text, text + std::strlen(text));
}

// ---- object

YZipFile::YZipFile(bool caseSensitive) : m_pFileFuncs(new zlib_filefunc64_def()), m_CaseSensitive(caseSensitive)
{
    // The choice is read here and again in each Close, so changing the static flag affects an
    // existing object after its next Close.
    if (g_YBufferLoadMethod)
        YZlibIO_GenFileBuffer::Fill(m_pFileFuncs);
    else
        FillStdioTable(m_pFileFuncs);
}

YZipFile::~YZipFile()
{
    // Close throws when minizip reports an error, and an exception must not leave a destructor.
    // The table is deleted only afterwards because Close still writes to it.
    try
    {
        Close();
    }
    catch (...)
    {
    }
    delete m_pFileFuncs;
}

void YZipFile::SetFileNameEncoding(IEFileNameEncoding encoding, char replacement)
{
    m_FileNameEncoding = encoding;
    m_ReplacementChar = replacement;
}

void YZipFile::SetCompression(int level)
{
    m_Compression = level;
}

void YZipFile::GetZipInfo(IZipFileInfo& info)
{
    info = m_ZipInfo;
}

std::wstring YZipFile::GetZipFileName() const
{
    return m_ZipFileName;
}

void YZipFile::SetDefaultReadBufferSize(unsigned int size)
{
    YZlibIO_GenFileBuffer::SetDefaultReadBufferSize(size);
}

void YZipFile::SetThreadReadBufferSize(unsigned int size)
{
    YZlibIO_GenFileBuffer::SetThreadReadBufferSize(size);
}

// ---- names

std::string YZipFile::EncodeInZipFileName(std::wstring const& name, IEFileNameEncoding encoding, char replacement)
{
    std::string out;
    switch (encoding)
    {
    case IE_Encoding_Auto:
        // The local code page is tried first; UTF-8 is used only for names it cannot express.
        if (!YStringTools::WStrToStr(name, out))
            YStringTools::Utf16ToUtf8(name, out);
        return out;
    case IE_Encoding_Local:
        if (YStringTools::WStrToStr(name, out))
            return out;
        out.clear();
        // The whole name did not convert, so each character is tried alone and only the failing
        // ones are replaced: with '_', a name whose second of three characters fails keeps the
        // first and third around one '_'.
        for (wchar_t c : name)
        {
            std::string piece;
            out += YStringTools::WStrToStr(c, piece) ? piece : std::string(1, replacement);
        }
        return out;
    case IE_Encoding_UTF8:
        return YStringTools::Utf16ToUtf8(name);
    }
    Y_THROW("Internal error - unknown file name encoding type", static_cast<int>(encoding));
}

std::wstring YZipFile::ZipToOSFileName(std::string const& name, IEFileNameEncoding encoding, wchar_t replacement)
{
    std::wstring out;
    switch (encoding)
    {
    case IE_Encoding_Auto:
        out = YStringTools::SafeStrToWStr(name, L"unzip filename");
        break;
    case IE_Encoding_Local:
        if (!YStringTools::StrToWStr(name, out))
        {
            // The failed conversion of the whole name may have left partial output, so decoding
            // starts again from nothing.
            out.clear();
            std::size_t i = 0;
            while (i < name.size())
            {
                wchar_t c = 0;
                int const used = YStringTools::StrToWStr(name.c_str() + i, name.size() - i, c);
                if (used > 0)
                {
                    out += c;
                    i += static_cast<std::size_t>(used);
                }
                else
                {
                    // A byte that starts no valid character yields one replacement and is stepped
                    // over. Both branches advance i, so the loop ends on any input.
                    out += replacement;
                    ++i;
                }
            }
        }
        break;
    case IE_Encoding_UTF8:
        YStringTools::Utf8ToUtf16(name, out);
        break;
    default:
        Y_THROW("Internal error - unknown file name encoding type", static_cast<int>(encoding));
    }
    // Reverses the separator change made for the index: "docs/a.txt" becomes "docs\a.txt".
    std::replace(out.begin(), out.end(), L'/', L'\\');
    return out;
}

std::string YZipFile::PrepareZipFileName(std::string name)
{
    name = Slashes(std::move(name));
    // Only one leading slash goes: "\docs\a.txt" becomes "docs/a.txt", while "//a" keeps one and
    // becomes "/a".
    if (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    return name;
}

// Has to be applied to every key stored and every name or prefix looked up; a name left unfolded
// would miss its entry in a case-insensitive archive.
std::string YZipFile::FoldKey(std::string key) const
{
    return m_CaseSensitive ? key : FoldAscii(std::move(key));
}

// ---- open and close

void YZipFile::OpenUnzip(void const* file, std::wstring const& name)
{
    unzFile const handle = unzOpen2_64(file, m_pFileFuncs);
    if (handle == nullptr)
        Y_ZIP_THROW(IE_Error_ZipOpenFailed, name, "");
    // Handle, name and mode are set before indexing because Unzip_CreateFilesIndex asserts the
    // first and the last and puts the name in its errors.
    m_pUnzipFile = handle;
    m_ZipFileName = name;
    m_Mode = IE_Read;
    try
    {
        Unzip_CreateFilesIndex();
    }
    catch (...)
    {
        // An open that fails leaves no archive open.
        unzClose(m_pUnzipFile);
        m_pUnzipFile = nullptr;
        m_FilesIndex.clear();
        m_ZipFileName.clear();
        m_Mode = IE_Closed;
        m_ZipInfo = IZipFileInfo();
        throw;
    }
}

void YZipFile::OpenForRead(std::wstring const& name)
{
    Close();
    // Checked beforehand so that a missing file is reported as such and not as a general open
    // failure.
    if (!YFileToolsV2::FileExists(name))
        Y_ZIP_THROW(IE_Error_FileDoesNotExist, name, "");
    OpenUnzip(name.c_str(), name);
}

void YZipFile::OpenForRead(YBuffer& buffer)
{
    Close();
    // Must follow Close, which puts the disk table back. The buffer's address then goes in where a
    // disk open passes a file name, and "_buffer_" stands as the archive name in errors.
    YZlibIO_YBuffer::Fill(m_pFileFuncs);
    OpenUnzip(&buffer, L"_buffer_");
}

void YZipFile::Close()
{
    if (m_pZipFile != nullptr)
    {
        int const answer = zipClose(m_pZipFile, nullptr);
        // Cleared before the result is tested, so that a later Close, such as the destructor's,
        // does not close the same handle twice.
        m_pZipFile = nullptr;
        if (answer != ZIP_OK)
            Y_ZIP_THROW(IE_Error_ZipCloseFailed, m_ZipFileName, "");
    }
    else if (m_pUnzipFile != nullptr)
    {
        unzCloseCurrentFile(m_pUnzipFile);
        int const answer = unzClose(m_pUnzipFile);
        m_pUnzipFile = nullptr;
        if (answer != UNZ_OK)
            Y_ZIP_THROW(IE_Error_ZipCloseFailed, m_ZipFileName, "");
    }
    // Also reached when nothing was open; the object then simply returns to its closed defaults.
    m_ZipFileName.clear();
    m_Mode = IE_Closed;
    m_FilesIndex.clear();
    m_ZipInfo = IZipFileInfo();
    // A buffer table used last goes back to the disk table.
    if (g_YBufferLoadMethod)
        YZlibIO_GenFileBuffer::Fill(m_pFileFuncs);
    else
        FillStdioTable(m_pFileFuncs);
}

// ---- index

void YZipFile::Unzip_CreateFilesIndex()
{
    Y_ASSERT(m_pUnzipFile);
    Y_ASSERT(m_Mode == IE_Read);
    m_FilesIndex.clear();
    m_ZipInfo = IZipFileInfo();
    if (unzGoToFirstFile(m_pUnzipFile) != UNZ_OK)
        return;
    unsigned long long count = 0;
    do
    {
        // Counts before allocating anything for the entry: exactly MaxZipEntries entries are
        // accepted, and the next one ends the open with an exception.
        if (++count > YLimits::MaxZipEntries)
            Y_ZIP_THROW(IE_Error_ZipOpenFailed, m_ZipFileName, "");
        std::unique_ptr<unz64_file_pos> pPos(new unz64_file_pos());
        if (unzGetFilePos64(m_pUnzipFile, pPos.get()) != UNZ_OK)
            Y_ZIP_THROW(IE_Error_ZipGetFilePosFailed, L"", "");
        unz_file_info64 info{};
        std::string name;
        if (yzip::CurrentEntry(m_pUnzipFile, info, name) != UNZ_OK)
            Y_ZIP_THROW(IE_Error_InZipGetFileInfoFailed, L"", "");

        IZipFileEntry entry;
        entry.m_pPos = std::move(pPos);
        entry.m_UncompressedSize = info.uncompressed_size;
        // Where the data lies: the local header is read without inflating anything.
        int method = 0;
        int level = 0;
        // The final 1 asks for raw access, so no decompression is set up. If the local header
        // cannot be opened, the entry is still indexed, but without a range.
        if (unzOpenCurrentFile2(m_pUnzipFile, &method, &level, 1) == UNZ_OK)
        {
            unsigned long long const start = unzGetCurrentFileZStreamPos64(m_pUnzipFile);
            unsigned long long end = 0;
            // Sizes come from the archive and may be arbitrary, so a sum that wraps leaves
            // m_HasRange false. Otherwise the end is exclusive: start 100 with 50 compressed bytes
            // gives 100 to 150.
            if (!__builtin_add_overflow(start, info.compressed_size, &end))
            {
                entry.m_DataStart = start;
                entry.m_DataEnd = end;
                entry.m_HasRange = true;
            }
            unzCloseCurrentFile(m_pUnzipFile);
        }
        // When two names fold to the same key, the later entry replaces the earlier one, while the
        // totals below count both.
        m_FilesIndex[FoldKey(name)] = std::move(entry);
        m_ZipInfo.m_FileCount += 1;
        m_ZipInfo.m_UncompressedSize += info.uncompressed_size;
    } while (unzGoToNextFile(m_pUnzipFile) == UNZ_OK);
    // Needs the full index, since an entry can overlap one listed much later.
    MarkOverlaps();
}

void YZipFile::MarkOverlaps()
{
    std::vector<IZipFileEntry*> ranged;
    // Empty ranges share no byte with others and are left out. The pointers stay valid because the
    // map is not changed here.
    for (auto& item : m_FilesIndex)
        if (item.second.m_HasRange && item.second.m_DataEnd > item.second.m_DataStart)
            ranged.push_back(&item.second);
    std::sort(ranged.begin(), ranged.end(),
              [](IZipFileEntry const* a, IZipFileEntry const* b) { return a->m_DataStart < b->m_DataStart; });
    IZipFileEntry* pFurthest = nullptr;
    for (IZipFileEntry* pEntry : ranged)
    {
        // Comparing with the furthest end so far, not with the previous entry, catches long
        // ranges. With 0-100, 10-20 and 50-60, the third starts after the second ends but still
        // lies inside the first, so all three are marked. Ranges that only touch, such as 0-100
        // and 100-120, are not.
        if (pFurthest != nullptr && pEntry->m_DataStart < pFurthest->m_DataEnd)
        {
            pEntry->m_Overlaps = true;
            pFurthest->m_Overlaps = true;
        }
        if (pFurthest == nullptr || pEntry->m_DataEnd > pFurthest->m_DataEnd)
            pFurthest = pEntry;
    }
}

// ---- queries

std::vector<YZipFile::ISelected> YZipFile::SelectBelow(std::string const& prefix)
{
    std::vector<ISelected> out;
    for (auto it = m_FilesIndex.begin(); it != m_FilesIndex.end(); ++it)
    {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = it->first.substr(prefix.size());
        // A key equal to the prefix has an empty rest and counts as the folder itself.
        bool const isFolder = rest.empty() || rest.back() == '/';
        out.push_back(ISelected{it, std::move(rest), isFolder});
    }
    return out;
}

namespace
{
// The position of the first '/' after the rest's first character, or npos.
std::string::size_type InnerSlash(std::string const& rest)
{
    // Starting at 1 skips the separator left when the folder was given without its slash: "docs"
    // leaves "/a.txt" and "docs/" leaves "a.txt", and neither has an inner slash.
    return rest.size() < 2 ? std::string::npos : rest.find('/', 1);
}
} // namespace

// Appends to the list without clearing it. In a case-insensitive archive the names come out
// lower-cased, as the index holds them.
void YZipFile::GetFileList(std::string const& folder, std::vector<std::string>& list, bool recursive, bool withFolders)
{
    for (ISelected const& s : SelectBelow(FoldKey(PrepareZipFileName(folder))))
    {
        if (!recursive && InnerSlash(s.m_Rest) != std::string::npos)
            continue;
        if (s.m_IsFolder && !withFolders)
            continue;
        list.push_back(FoldKey(s.m_Entry->first));
    }
}

void YZipFile::GetFileList(std::wstring const& folder, std::vector<std::wstring>& list, bool recursive,
                           bool withFolders)
{
    std::string const prefix =
        FoldKey(PrepareZipFileName(EncodeInZipFileName(folder, m_FileNameEncoding, m_ReplacementChar)));
    for (ISelected const& s : SelectBelow(prefix))
    {
        std::string::size_type const slash = InnerSlash(s.m_Rest);
        if (!recursive)
        {
            if (!s.m_IsFolder && slash != std::string::npos)
                continue;
            // An immediate subfolder has its first inner slash at the very end: "sub/" has it at
            // 3, the last position, and stays, while "sub/x/" has it at 3 but ends at 5 and is
            // dropped.
            if (s.m_IsFolder && !s.m_Rest.empty() && slash != s.m_Rest.size() - 1)
                continue;
        }
        if (s.m_IsFolder && !withFolders)
            continue;
        // Going through unsigned char keeps a replacement above 127 from being sign-extended into
        // a different wide character.
        list.push_back(
            ZipToOSFileName(s.m_Entry->first, m_FileNameEncoding, static_cast<unsigned char>(m_ReplacementChar)));
    }
}

// Adds up the declared sizes from the index without reading data. With no archive open the index
// is empty and the result is 0.
unsigned long long YZipFile::GetUncompressedDirSize(std::string const& folder, bool recursive)
{
    unsigned long long total = 0;
    for (ISelected const& s : SelectBelow(FoldKey(PrepareZipFileName(folder))))
        if (!s.m_IsFolder && (recursive || InnerSlash(s.m_Rest) == std::string::npos))
            total += s.m_Entry->second.m_UncompressedSize;
    return total;
}

unsigned long long YZipFile::GetUncompressedDirSize(std::wstring const& folder, bool recursive)
{
    return GetUncompressedDirSize(EncodeInZipFileName(folder, m_FileNameEncoding, m_ReplacementChar), recursive);
}

bool YZipFile::FileExists(std::string const& name)
{
    // Works on the index alone and does not require an open archive: a closed one gives false.
    return m_FilesIndex.count(FoldKey(PrepareZipFileName(name))) != 0;
}

bool YZipFile::FileExists(std::wstring const& name)
{
    return FileExists(EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar));
}

void YZipFile::RequireOpen(void const* handle, IEMode mode, char const* function, unsigned int line)
{
    // The handle is tested before the mode, so a closed archive reports "not opened" and not a
    // wrong mode. Function and line come from the caller, so the exception points there.
    if (handle == nullptr)
        throw IException(this, IE_Error_ZipNotOpened, yzip::ErrorText(IE_Error_ZipNotOpened), L"", "", function,
                         Y_SRC_FILE, line);
    IError const wrongMode = mode == IE_Read ? IE_Error_ZipNotOpenedInReadMode : IE_Error_ZipNotOpenedInWriteMode;
    if (m_Mode != mode)
        throw IException(this, wrongMode, yzip::ErrorText(wrongMode), m_ZipFileName, "", function, Y_SRC_FILE, line);
}

void YZipFile::RequireRead(char const* function, unsigned int line)
{
    RequireOpen(m_pUnzipFile, IE_Read, function, line);
}

// Either throws or returns an iterator to a real entry, never end(), so callers may dereference it
// at once. The empty name is refused before preparation, and the not-found error carries the
// prepared name in its original case.
YZipFile::IFilesIndex::iterator YZipFile::FindForRead(std::string const& name, char const* function, unsigned int line)
{
    RequireRead(function, line);
    if (name.empty())
        throw IException(this, IE_Error_InvalidParameter, yzip::ErrorText(IE_Error_InvalidParameter), L"", "", function,
                         Y_SRC_FILE, line);
    std::string const prepared = PrepareZipFileName(name);
    auto const it = m_FilesIndex.find(FoldKey(prepared));
    if (it == m_FilesIndex.end())
        throw IException(this, IE_Error_InZipFileDoesNotExist, yzip::ErrorText(IE_Error_InZipFileDoesNotExist), L"",
                         prepared, function, Y_SRC_FILE, line);
    return it;
}

unsigned long long YZipFile::GetUncompressedFileSize(std::string const& name)
{
    return FindForRead(name, __func__, __LINE__)->second.m_UncompressedSize;
}

unsigned long long YZipFile::GetUncompressedFileSize(std::wstring const& name)
{
    return GetUncompressedFileSize(EncodeInZipFileName(name, m_FileNameEncoding, m_ReplacementChar));
}
