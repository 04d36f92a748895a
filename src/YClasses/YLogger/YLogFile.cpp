#include "YLogger/YLogFile.h"

#include "core/Utf.h"

#include <algorithm>

namespace
{
// Marks a log file busy for one use of its position; Entered() is false inside a use already in progress.
class IBusy
{
public:
    explicit IBusy(bool& flag) : m_Flag(flag), m_Entered(!flag) { m_Flag = true; }
    ~IBusy()
    {
        if (m_Entered)
            m_Flag = false;
    }
    IBusy(IBusy const&) = delete;
    IBusy& operator=(IBusy const&) = delete;
    bool Entered() const { return m_Entered; }

private:
    bool& m_Flag;
    bool const m_Entered;
};

constexpr unsigned int kChunk = 1u << 30;
} // namespace

YLogFile::YLogFile() : m_StartOffset(0), m_WriteTerminator(true), m_Busy(false), m_WarningCount(0), m_ErrorCount(0)
{
    m_File.SetOpenFlags(platform::kOwnerOnlyNoFollow);
}

YLogFile::~YLogFile()
{
    YLogFile::Close();
}

bool YLogFile::Open(std::wstring const& name, YGenericFile::IEOpenMode mode)
{
    if (IsOpen() || name.empty())
        return false;
    try
    {
        m_File.Open(name, mode);
    }
    catch (...)
    {
        return false;
    }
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

bool YLogFile::Attach(HANDLE file, std::wstring const& name, YGenericFile::IEOpenMode mode, bool truncate)
{
    if (IsOpen())
    {
        ::CloseHandle(file);
        return false;
    }
    try
    {
        m_File.Attach(file, name, mode);
    }
    catch (...)
    {
        return false;
    }
    bool emptied = true;
    if (truncate)
    {
        try
        {
            m_File.SetSize(0);
        }
        catch (...)
        {
            emptied = false;
        }
    }
    if (!emptied || !InitFile())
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
    try
    {
        IBusy busy(m_Busy);
        long long const end = m_File.Size();
        m_File.Seek(0, end);
        unsigned long long pos = static_cast<unsigned long long>(end);
        if (pos == 0)
        {
            m_File.Write("\xEF\xBB\xBF", 3);
            pos = 3;
        }
        m_StartOffset = pos;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool YLogFile::WriteRaw(char const* data, std::size_t size)
{
    IBusy busy(m_Busy);
    if (!IsOpen() || !busy.Entered() || !Owned())
        return false;
    try
    {
        while (size > 0)
        {
            unsigned int const n = static_cast<unsigned int>(std::min<std::size_t>(size, kChunk));
            m_File.Write(data, n);
            data += n;
            size -= n;
        }
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool YLogFile::Owned() const
{
    return m_File.IsOpenHere();
}

unsigned long long YLogFile::Position() const
{
    if (!IsOpen())
        return 0;
    long long const pos = m_File.Tell();
    return pos < 0 ? 0 : static_cast<unsigned long long>(pos);
}

void YLogFile::WriteTerminator()
{
    if (IsOpen() && m_WriteTerminator)
        AddLine(std::string(Terminator()));
}

bool YLogFile::Finish()
{
    if (!IsOpen() || !Owned())
        return false;
    WriteTerminator();
    IBusy busy(m_Busy);
    try
    {
        if (m_WriteTerminator)
            m_File.Flush();
    }
    catch (...)
    {
    }
    return true;
}

void YLogFile::Close()
{
    Finish();
    LetGo();
}

void YLogFile::LetGo()
{
    if (!IsOpen())
        return;
    try
    {
        m_File.Close();
    }
    catch (...)
    {
    }
}

bool YLogFile::WriteLine(std::string const& line, bool /*alerts*/)
{
    return Add(line);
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
    IBusy busy(m_Busy);
    if (!IsOpen() || !busy.Entered() || !Owned())
        return std::string();
    long long at = -1;
    try
    {
        long long const size = m_File.Size();
        if (size <= 3)
            return std::string();
        at = m_File.Tell();
        std::string text(static_cast<std::size_t>(size - 3), '\0');
        m_File.Seek(0, 3);
        std::size_t done = 0;
        while (done < text.size())
        {
            unsigned int const n =
                m_File.Read2(&text[done], static_cast<unsigned int>(std::min<std::size_t>(text.size() - done, kChunk)));
            if (n == 0)
                break;
            done += n;
        }
        text.resize(done);
        m_File.Seek(0, at);
        return text;
    }
    catch (...)
    {
    }
    // Lines written later must still go to the end.
    try
    {
        if (at >= 0)
            m_File.Seek(0, at);
    }
    catch (...)
    {
    }
    return std::string();
}

std::wstring YLogFile::GetTextW() const
{
    return FromUtf8(GetText());
}

unsigned long long YLogFile::GetSize() const
{
    IBusy busy(m_Busy);
    if (!IsOpen())
        return 0;
    try
    {
        long long const size = m_File.Size();
        return size < 0 ? 0 : static_cast<unsigned long long>(size);
    }
    catch (...)
    {
        return 0;
    }
}

std::wstring YLogFile::GetFileName() const
{
    return IsOpen() ? m_File.GetFileNameW() : std::wstring();
}

bool YLogFile::ClosedGracefully()
{
    std::string const text = GetText();
    Close();
    std::size_t const p = text.rfind(Terminator());
    if (p == std::string::npos)
        return false;
    return p + 22 + 2 >= text.size();
}

bool YLogFile::WasClosedGracefully(wchar_t const* name)
{
    YLogFile log;
    log.m_WriteTerminator = false;
    if (!log.Open(name, YGenericFile::IE_OpenMode_Read))
        return true;
    return log.ClosedGracefully();
}

bool YLogFile::WasClosedGracefully(HANDLE file, std::wstring const& name)
{
    YLogFile log;
    log.m_WriteTerminator = false;
    if (!log.Attach(file, name, YGenericFile::IE_OpenMode_Read, false))
        return true;
    return log.ClosedGracefully();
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
    char const* p = text.data();
    char const* const end = p + text.size();
    while (p < end)
    {
        // Each byte that starts no well-formed sequence becomes one U+FFFD.
        core::utf::Decoded const d = core::utf::DecodeUtf8(p, end);
        bool const ok = d.status == core::utf::Status::ok;
        out += static_cast<wchar_t>(ok ? d.value : 0xFFFD);
        p += ok ? d.length : 1;
    }
    return out;
}
