// libFuzzer target: a zip archive held in memory opened for reading, its index listed, every entry read into
// memory. Reading may throw the archive's own exceptions, never crash, and never grow the archive's buffer.
#include "YBuffer/YMemoryBuffer.h"
#include "YZlib/YZipFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
