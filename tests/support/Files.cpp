/*
 * Reads and writes files whole through two private helpers, one templated on the container so that
 * bytes and text share the code, and looks up names with POSIX calls. Reading and listing report
 * failure as an empty result, while writing throws.
 */
#include "Files.h"

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace testsupport
{
namespace
{
template <class Container> Container Read(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that did not open yields no characters, so a missing file and an empty one look the
    // same to the caller.
    return Container(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(std::string const& path, char const* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
} // namespace

std::vector<unsigned char> ReadFileBytes(std::string const& path)
{
    return Read<std::vector<unsigned char>>(path);
}

std::string ReadFileText(std::string const& path)
{
    return Read<std::string>(path);
}

void WriteFileBytes(std::string const& path, std::vector<unsigned char> const& bytes)
{
    Write(path, reinterpret_cast<char const*>(bytes.data()), bytes.size());
}

void WriteFileText(std::string const& path, std::string const& text)
{
    Write(path, text.data(), text.size());
}

bool PathExists(std::string const& path)
{
    struct stat st;
    // lstat does not follow links, so a dangling one counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> FolderNames(std::string const& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        // The names come in the order readdir gives them, which is not sorted.
        while (dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}
} // namespace testsupport
