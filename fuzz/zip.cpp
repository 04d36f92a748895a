// libFuzzer target: a zip archive held in memory opened for reading, its index listed, every entry read into
// memory, then the root and the first folder extracted into a fresh temporary folder, removed after each input.
// Reading and extracting may throw the archive's own exceptions, never crash, never grow the archive's buffer and
// never write outside the folder they are given.
#include "YBuffer/YMemoryBuffer.h"
#include "YZlib/YZipFile.h"
#include "win32/PathEdge.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Archives that declare more are valid but slow to write out; the harness leaves them on the index.
constexpr unsigned long long kExtractBytes = 32ull << 20;

// A folder of this process's own under the temporary folder, removed at exit. Each input extracts into a fresh
// folder inside it, so anything else that appears in it came from outside the folder given.
fs::path const& Base()
{
    static fs::path const base = [] {
        std::random_device random;
        fs::path path;
        std::error_code error;
        do
            path = fs::temp_directory_path() / ("fuzz_zip." + std::to_string(random()));
        while (!fs::create_directory(path, error));
        return path;
    }();
    // Registered once the path is made, so it runs before the path is destroyed.
    static bool const removed = std::atexit([] {
                                    std::error_code ignored;
                                    fs::remove_all(Base(), ignored);
                                }) == 0;
    (void)removed;
    return base;
}

// The folder part of the first entry name that has one ("a/b/" of "a/b/c"), else empty.
std::string FirstFolder(std::vector<std::string> const& names)
{
    for (std::string const& name : names)
    {
        std::string::size_type const slash = name.rfind('/');
        if (slash != std::string::npos && slash != 0)
            return name.substr(0, slash + 1);
    }
    return std::string();
}

void Extract(YZipFile& zip, std::vector<std::string> const& names, bool recursive)
{
    unsigned long long declared = 0;
    try
    {
        for (std::string const& name : names)
        {
            unsigned long long const size = zip.GetUncompressedFileSize(name);
            if (size > kExtractBytes - declared)
                return;
            declared += size;
        }
    }
    catch (YException&)
    {
        return;
    }
    fs::path const folder = Base() / "in";
    std::error_code error;
    if (!fs::create_directory(folder, error))
        std::abort();
    try
    {
        if (zip.GetDir(std::string(), platform::PosixToInternalPath((folder / "root").string()), true, false) >
            static_cast<int>(names.size()))
            std::abort();
    }
    catch (YException&)
    {
    }
    std::string const sub = FirstFolder(names);
    if (!sub.empty())
        try
        {
            if (zip.GetDir(sub, platform::PosixToInternalPath((folder / "folder").string()), recursive, true) >
                static_cast<int>(names.size()))
                std::abort();
        }
        catch (YException&)
        {
        }
    // Nothing beside the given folder.
    for (fs::directory_entry const& entry : fs::directory_iterator(Base()))
        if (entry.path() != folder)
            std::abort();
    fs::remove_all(folder, error);
    if (error)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    YMemoryBuffer archive(data, size, true);
    YZipFile zip(false);
    try
    {
        zip.OpenForRead(archive);
    }
    catch (YException&)
    {
        return 0;
    }
    std::vector<std::string> names;
    zip.GetFileList(std::string(), names, true, true);
    std::vector<std::wstring> wide;
    zip.GetFileList(std::wstring(), wide, false, true);
    (void)zip.GetUncompressedDirSize(std::string(), true);
    for (std::string const& name : names)
    {
        try
        {
            YMemoryBuffer out;
            zip.GetFile(name, out);
            if (out.Size() != zip.GetUncompressedFileSize(name))
                std::abort();
        }
        catch (YException&)
        {
        }
    }
    Extract(zip, names, (size & 1) != 0);
    if (archive.Size() != size)
        std::abort();
    try
    {
        zip.Close();
    }
    catch (YException&)
    {
    }
    return 0;
}
