// Where the shared sample files are.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace TestData
{
// The sample folder: $VQ_TESTDATA_DIR when set, else the folder the build was configured with, else a
// "shared/testdata" folder above the project folder.
inline std::string Folder()
{
    auto isDir = [](std::string const& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (char const* env = std::getenv("VQ_TESTDATA_DIR"))
        if (isDir(env))
            return env;
    if (isDir(VQ_TESTDATA_DIR))
        return VQ_TESTDATA_DIR;
    std::string dir = VQ_PROJECT_DIR;
    while (!dir.empty())
    {
        if (isDir(dir + "/shared/testdata"))
            return dir + "/shared/testdata";
        auto const slash = dir.find_last_of('/');
        if (slash == std::string::npos)
            break;
        dir.erase(slash);
    }
    return VQ_TESTDATA_DIR;
}

inline std::string Path(std::string const& name)
{
    return Folder() + "/" + name;
}
} // namespace TestData
