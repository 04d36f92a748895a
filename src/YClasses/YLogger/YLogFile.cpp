#include "YLogger/YLogFile.h"

#include "core/Utf.h"
#include "win32/PathEdge.h"
#include "win32/WinTypes.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The file-system path of a name in the internal form (a POSIX name passes unchanged); empty when it has none.
std::string PathOf(std::wstring const& name)
{
    std::string path;
    if (platform::InternalToPosixPath(name, path) != ERROR_SUCCESS)
        return std::string();
    return path;
}

int FlagsOf(YGenericFile::IEOpenMode mode)
{
    int const m = static_cast<int>(mode);
    int flags = O_NOFOLLOW | O_CLOEXEC;
    if (m & YGenericFile::IE_OpenMode_Update)
    {
        flags |= O_RDWR;
        if (m & YGenericFile::IE_OpenMode_Create)
            flags |= O_CREAT;
    }
    else if (m & YGenericFile::IE_OpenMode_Write)
    {
        flags |= (m & YGenericFile::IE_OpenMode_Read) ? O_RDWR : O_WRONLY;
        flags |= O_CREAT;
        flags |= (m & YGenericFile::IE_OpenMode_Overwrite) ? O_TRUNC : O_EXCL;
    }
    else
        flags |= O_RDONLY;
    return flags;
}
} // namespace

YLogFile::YLogFile() : m_Fd(-1), m_StartOffset(0), m_WriteTerminator(true), m_WarningCount(0), m_ErrorCount(0) {}

YLogFile::~YLogFile()
{
    YLogFile::Close();
}

bool YLogFile::Open(std::wstring const& name, YGenericFile::IEOpenMode mode)
{
    if (IsOpen() || name.empty())
        return false;
    std::string const path = PathOf(name);
    if (path.empty())
        return false;
    int const fd = ::open(path.c_str(), FlagsOf(mode), 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    m_Path = path;
    m_Name = name;
    if (!InitFile())
    {
        Close();
        return false;
    }
    return true;
}

bool YLogFile::Open(std::string const& name, YGenericFile::IEOpenMode mode)
{
    return Open(FromUtf8(name), mode);
}

bool YLogFile::Open(wchar_t const* name, YGenericFile::IEOpenMode mode)
{
    return Open(std::wstring(name ? name : L""), mode);
}

bool YLogFile::Open(char const* name, YGenericFile::IEOpenMode mode)
{
    return Open(std::string(name ? name : ""), mode);
}

bool YLogFile::OpenNew(std::wstring const& name)
{
    if (IsOpen() || name.empty())
        return false;
    std::string const path = PathOf(name);
    if (path.empty())
        return false;
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    m_Fd = fd;
    m_Path = path;
    m_Name = name;
    if (!InitFile())
    {
        Close();
        return false;
    }
    return true;
}

bool YLogFile::InitFile()
{
    if (!IsOpen())
        return false;
    off_t const end = ::lseek(m_Fd, 0, SEEK_END);
    if (end < 0)
        return false;
    unsigned long long pos = static_cast<unsigned long long>(end);
    if (pos == 0)
    {
        if (!WriteRaw("\xEF\xBB\xBF", 3))
            return false;
        pos = 3;
    }
    m_StartOffset = pos;
    return true;
}

bool YLogFile::WriteRaw(char const* data, std::size_t size)
{
    while (size > 0)
    {
        ssize_t const n = ::write(m_Fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

unsigned long long YLogFile::Position() const
{
    if (!IsOpen())
        return 0;
    off_t const pos = ::lseek(m_Fd, 0, SEEK_CUR);
    return pos < 0 ? 0 : static_cast<unsigned long long>(pos);
}

void YLogFile::WriteTerminator()
{
    if (IsOpen() && m_WriteTerminator)
        AddLine(std::string(Terminator()));
}

void YLogFile::Close()
{
    if (!IsOpen())
        return;
    WriteTerminator();
    if (m_WriteTerminator)
        ::fsync(m_Fd);
    ::close(m_Fd);
    m_Fd = -1;
    m_Path.clear();
    m_Name.clear();
}

bool YLogFile::AddLine(std::string const& text)
{
    if (!IsOpen())
        return false;
    std::string line = text;
    line += "\r\n";
    return WriteRaw(line.data(), line.size());
}

bool YLogFile::AddLine(std::wstring const& text)
{
    if (!IsOpen())
        return false;
    return AddLine(ToUtf8(text));
}

bool YLogFile::Add(std::string const& text)
{
    if (!IsOpen())
        return false;
    return WriteRaw(text.data(), text.size());
}

bool YLogFile::Add(std::wstring const& text)
{
    if (!IsOpen())
        return false;
    return Add(ToUtf8(text));
}

std::string YLogFile::GetText() const
{
    if (!IsOpen())
        return std::string();
    struct stat st;
    if (::fstat(m_Fd, &st) != 0 || st.st_size <= 3)
        return std::string();
    std::string text(static_cast<std::size_t>(st.st_size - 3), '\0');
    std::size_t done = 0;
    while (done < text.size())
    {
        ssize_t const n = ::pread(m_Fd, &text[done], text.size() - done, static_cast<off_t>(3 + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

std::wstring YLogFile::GetTextW() const
{
    return FromUtf8(GetText());
}

unsigned long long YLogFile::GetSize() const
{
    if (!IsOpen())
        return 0;
    struct stat st;
    if (::fstat(m_Fd, &st) != 0)
        return 0;
    return static_cast<unsigned long long>(st.st_size);
}

std::wstring YLogFile::GetFileName() const
{
    return IsOpen() ? m_Name : std::wstring();
}

bool YLogFile::WasClosedGracefully(wchar_t const* name)
{
    YLogFile log;
    log.m_WriteTerminator = false;
    if (!log.Open(name, YGenericFile::IE_OpenMode_Read))
        return true;
    std::string const text = log.GetText();
    log.Close();
    std::size_t const p = text.rfind(Terminator());
    if (p == std::string::npos)
        return false;
    return p + 22 + 2 >= text.size();
}

std::string YLogFile::ToUtf8(std::wstring const& text)
{
    std::string out;
    out.reserve(text.size());
    wchar_t const* p = text.data();
    wchar_t const* const end = p + text.size();
    while (p < end)
    {
        // Surrogate pairs join; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD.
        core::utf::Decoded const d = core::utf::DecodeUtf16(p, end);
        core::utf::AppendUtf8(out, d.value);
        p += d.length;
    }
    return out;
}

std::wstring YLogFile::FromUtf8(std::string const& text)
{
    std::wstring out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
    {
        unsigned char const b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= text.size();
        for (int k = 1; ok && k < len; ++k)
        {
            unsigned char const t = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((t & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (t & 0x3F);
        }
        static char32_t const kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok)
        {
            out += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}
