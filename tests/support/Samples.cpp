/*
 * Resolves sample names against a folder looked up on each call, and cuts Exif TIFF data out of a
 * sample's raw bytes.
 */
#include "Samples.h"

#include "Files.h"

#include <cstdlib>
#include <sys/stat.h>

namespace testsupport
{
std::string SampleFolder()
{
    struct stat st;
    if (char const* env = std::getenv("VQ_TESTDATA_DIR"))
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
            return env;
    return VQ_TESTDATA_DIR;
}

std::string Sample(std::string const& name)
{
    return SampleFolder() + "/" + name;
}

std::vector<unsigned char> SampleBytes(std::string const& name)
{
    return ReadFileBytes(Sample(name));
}

std::vector<unsigned char> SampleExifTIFF(std::string const& name)
{
    std::vector<unsigned char> const bytes = SampleBytes(name);
    std::string const text(bytes.begin(), bytes.end());
    for (char const* mark : {"MM", "II"})
    {
        // The explicit length keeps both zero bytes in the pattern. "MM" is searched through the
        // whole file before "II"; the 6 header bytes are then skipped, so the result starts at the
        // byte-order mark.
        auto at = text.find(std::string("Exif\0\0", 6) + mark);
        if (at != std::string::npos)
            return std::vector<unsigned char>(bytes.begin() + at + 6, bytes.end());
    }
    return {};
}
} // namespace testsupport
