/*
 * Gives tests a folder of their own, named by mkdtemp, and whole-file reads and writes inside it.
 * Failures to create, write or open throw std::runtime_error.
 */
#include "YBufTestFiles.h"

#include "win32/PathEdge.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace ybuftest
{
TempFolder::TempFolder()
{
    // An unset or empty TMPDIR falls back to /tmp.
    char const* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ybuftest-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_Path = buf.data();
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

std::wstring TempFolder::Internal(std::string const& name) const
{
    // An empty name means the folder itself, without a trailing slash.
    return platform::PosixToInternalPath(name.empty() ? m_Path : Posix(name));
}

void WriteFileBytes(std::string const& posixPath, std::vector<std::uint8_t> const& bytes)
{
    std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + posixPath);
}

std::vector<std::uint8_t> ReadFileBytes(std::string const& posixPath)
{
    std::ifstream in(posixPath, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + posixPath);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(std::string const& posixPath)
{
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    struct stat st;
    return ::lstat(posixPath.c_str(), &st) == 0;
}
} // namespace ybuftest
