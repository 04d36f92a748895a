// Path-name extraction templates of YFileToolsV2 (included by its header).
#pragma once

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractFileName(std::basic_string<Char> const& path,
                                                       std::basic_string<Char>& out, Char delimiter)
{
    auto const pos = path.rfind(delimiter);
    if (pos == std::basic_string<Char>::npos)
        out = path;
    else if (pos + 1 == path.size())
        out.clear();
    else
        out = path.substr(pos + 1);
    return out;
}

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractFilePath(std::basic_string<Char> const& path,
                                                       std::basic_string<Char>& out, bool keepDelimiter, Char delimiter)
{
    using S = std::basic_string<Char>;
    std::size_t const n = path.size();
    std::size_t floor = 0;
    if (n > 1 && path[0] == delimiter && path[1] == delimiter)
    {
        std::size_t const server = path.find(delimiter, 2);
        if (server == S::npos)
            return out = path;
        std::size_t const share = path.find(delimiter, server + 1);
        if (share == S::npos)
            return out = path;
        floor = share;
    }
    std::size_t const end = (n > 0 && path[n - 1] == delimiter) ? n - 1 : n;
    std::size_t r = end == 0 ? path.rfind(delimiter) : path.rfind(delimiter, end - 1);
    if (r == S::npos)
    {
        if (n > 1 && path[1] == static_cast<Char>(':'))
            return out = path.substr(0, keepDelimiter && n > 2 && path[2] == delimiter ? 3 : 2);
        out.clear();
        return out;
    }
    if (r < floor)
        r = floor;
    return out = path.substr(0, keepDelimiter ? r + 1 : r);
}

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractFileExtension(std::basic_string<Char> const& path,
                                                            std::basic_string<Char>& out, Char delimiter)
{
    using S = std::basic_string<Char>;
    std::size_t const dot = path.rfind(static_cast<Char>('.'));
    if (dot == S::npos || dot + 1 == path.size())
    {
        out.clear();
        return out;
    }
    std::size_t const d = path.rfind(delimiter);
    if (d == S::npos || d < dot)
        return out = path.substr(dot + 1);
    out.clear();
    return out;
}

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractFileNameNoExt(std::basic_string<Char> const& path,
                                                            std::basic_string<Char>& out, Char delimiter)
{
    using S = std::basic_string<Char>;
    std::size_t const d = path.rfind(delimiter);
    if (d != S::npos && d + 1 == path.size())
    {
        out.clear();
        return out;
    }
    std::size_t const start = d == S::npos ? 0 : d + 1;
    std::size_t const dot = path.rfind(static_cast<Char>('.'));
    if (dot == S::npos || dot <= start)
        return out = path.substr(start);
    return out = path.substr(start, dot - start);
}

template <class Char>
std::basic_string<Char> YFileToolsV2::ExtractFileNameAndExt(std::basic_string<Char> const& path,
                                                            std::basic_string<Char>& name, std::basic_string<Char>& ext,
                                                            Char delimiter)
{
    using S = std::basic_string<Char>;
    S const copy = path; // name or ext may be the path itself
    std::size_t const d = copy.rfind(delimiter);
    if (d != S::npos && d + 1 == copy.size())
    {
        name.clear();
        ext.clear();
        return copy;
    }
    std::size_t const start = d == S::npos ? 0 : d + 1;
    std::size_t const dot = copy.rfind(static_cast<Char>('.'));
    if (dot == S::npos || dot <= start)
    {
        name = copy.substr(start);
        ext.clear();
    }
    else
    {
        name = copy.substr(start, dot - start);
        ext = copy.substr(dot + 1);
    }
    return copy.substr(0, start);
}

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractBasePath(std::basic_string<Char> const& path,
                                                       std::basic_string<Char>& out, bool keepDelimiter, Char delimiter)
{
    using S = std::basic_string<Char>;
    std::size_t const n = path.size();
    std::size_t start = 0;
    bool const unc = n > 1 && path[0] == delimiter && path[1] == delimiter;
    if (unc)
    {
        std::size_t const server = path.find(delimiter, 2);
        if (server == S::npos)
            return out = path;
        start = server + 1;
    }
    std::size_t const q = path.find(delimiter, start);
    if (q == S::npos)
    {
        if (unc)
            return out = path;
        if (n > 1 && path[1] == static_cast<Char>(':'))
            return out = path.substr(0, 2);
        out.clear();
        return out;
    }
    return out = path.substr(0, keepDelimiter ? q + 1 : q);
}

template <class Char>
std::basic_string<Char>& YFileToolsV2::ExtractExistingBasePath(std::basic_string<Char> const& path,
                                                               std::basic_string<Char>& out, bool keepDelimiter,
                                                               Char delimiter)
{
    std::basic_string<Char> work = path;
    do
    {
        out = work;
        ExtractFilePath(out, work, keepDelimiter, delimiter);
    } while (work != out && !DirectoryExists(work));
    while (work != out && DirectoryExists(work))
    {
        out = work;
        ExtractFilePath(out, work, keepDelimiter, delimiter);
    }
    return out;
}
