// What the hosts of the module say, in words, about the files they hand it and the codes it answers.
#pragma once

#include "com/ComMemory.h"
#include "com/ObjIdl.h"
#include "wic/WinCodec.h"
#include "win32/PathEdge.h"
#include "win32/ShellFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace hostcheck
{
// Why a file cannot be read as a source, in words; empty for a regular file this process may open for reading.
inline std::string UnreadableSource(std::string const& path)
{
    if (path.empty())
        return "the source's name is empty";
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
    {
        int const error = errno;
        if (error != ENOENT)
            return "cannot reach " + path + ": " + std::strerror(error);
        return ::lstat(path.c_str(), &status) == 0 ? path + " is a symbolic link to a file that does not exist"
                                                   : path + " does not exist";
    }
    if (S_ISDIR(status.st_mode))
        return path + " is a folder, not a file";
    if (!S_ISREG(status.st_mode))
        return path + " is not a regular file (it is a pipe, a device or a socket)";
    int const file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return "cannot read " + path + ": " + std::strerror(errno);
    ::close(file);
    return std::string();
}

// What a readable file is, from its first bytes, when it is not a HEIC file the module reads: empty when it begins as
// one does (a file-type box of brand heic or mif1) or cannot be read.
inline std::string NotHeic(std::string const& path)
{
    unsigned char head[16] = {};
    int const file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0)
        return std::string();
    ssize_t size = 0;
    while (size < static_cast<ssize_t>(sizeof head))
    {
        ssize_t const got = ::read(file, head + size, sizeof head - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size += got;
    }
    ::close(file);
    if (size == 0)
        return path + " is empty";
    if (size >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0)
    {
        std::string brand(head + 8, head + 12);
        if (brand == "heic" || brand == "mif1")
            return std::string();
        for (char& c : brand)
            if (c < ' ' || c > '~')
                c = '?';
        return path + " is an ISO media file of brand '" + brand +
               "', not a HEIC picture (the module reads the brands heic and mif1)";
    }
    struct Kind
    {
        char const* magic;
        std::size_t offset;
        std::size_t size;
        char const* name;
    };
    static Kind const kinds[] = {
        {"\xFF\xD8\xFF", 0, 3, "a JPEG file"},
        {"\x89PNG", 0, 4, "a PNG file"},
        {"GIF8", 0, 4, "a GIF file"},
        {"II*\0", 0, 4, "a TIFF file (or a camera's raw file)"},
        {"MM\0*", 0, 4, "a TIFF file (or a camera's raw file)"},
        {"WEBP", 8, 4, "a WebP file"},
        {"%PDF", 0, 4, "a PDF document"},
        {"PK\x03\x04", 0, 4, "a zip archive"},
    };
    for (Kind const& kind : kinds)
        if (static_cast<std::size_t>(size) >= kind.offset + kind.size &&
            std::memcmp(head + kind.offset, kind.magic, kind.size) == 0)
            return path + " is not a HEIC file: it begins as " + kind.name + " does";
    return path + " is not a HEIC file: it does not begin with a file-type box (ftyp)";
}

// Why a folder cannot take a new file, in words; empty when this process may make files in it.
inline std::string UnwritableFolder(std::string const& folder)
{
    struct stat status = {};
    if (::stat(folder.c_str(), &status) != 0)
        return errno == ENOENT ? "the folder " + folder + " does not exist"
                               : "cannot reach the folder " + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write in " + folder + ": " + std::strerror(errno);
    return std::string();
}

// A code the module and its decoder answer, in hexadecimal and, when it is one of theirs, by name ("0x80004005
// (E_FAIL)").
inline std::string ResultText(HRESULT hr)
{
    struct Name
    {
        HRESULT code;
        char const* name;
    };
    static Name const names[] = {
        {E_FAIL, "E_FAIL"},
        {E_INVALIDARG, "E_INVALIDARG"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_NOINTERFACE, "E_NOINTERFACE"},
        {E_POINTER, "E_POINTER"},
        {E_NOTIMPL, "E_NOTIMPL"},
        {E_ACCESSDENIED, "E_ACCESSDENIED"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
        {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
        {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
        {STG_E_FILENOTFOUND, "STG_E_FILENOTFOUND"},
        {STG_E_ACCESSDENIED, "STG_E_ACCESSDENIED"},
        {STG_E_READFAULT, "STG_E_READFAULT"},
        {WINCODEC_ERR_WRONGSTATE, "WINCODEC_ERR_WRONGSTATE"},
        {WINCODEC_ERR_CODECNOTHUMBNAIL, "WINCODEC_ERR_CODECNOTHUMBNAIL"},
        {WINCODEC_ERR_UNSUPPORTEDOPERATION, "WINCODEC_ERR_UNSUPPORTEDOPERATION"},
        {WINCODEC_ERR_INSUFFICIENTBUFFER, "WINCODEC_ERR_INSUFFICIENTBUFFER"},
    };
    char text[64];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(hr));
    for (Name const& name : names)
        if (name.code == hr)
            return std::string(text) + " (" + name.name + ")";
    return text;
}

// The folder the module keeps its logs in: Dunmere/Velquin/Logs in the all-users data folder.
inline std::string LogFolder()
{
    PIDLIST_ABSOLUTE list = nullptr;
    wchar_t internal[260] = {};
    std::string folder;
    if (SUCCEEDED(::SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_APPDATA, &list)) &&
        ::SHGetPathFromIDListW(list, internal) && platform::InternalToPosixPath(std::wstring(internal), folder) == 0)
        folder += "/Dunmere/Velquin/Logs";
    else
        folder = "the module's log folder";
    ::CoTaskMemFree(list);
    return folder;
}
} // namespace hostcheck
