// Where the sample files are.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace TestData
{
// The sample folder: $VQ_TESTDATA_DIR when set, else the project's own tests/data.
inline std::string Folder()
{
    struct stat st;
    if (char const* env = std::getenv("VQ_TESTDATA_DIR"))
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode))
            return env;
    return VQ_TESTDATA_DIR;
}

inline std::string Path(std::string const& name)
{
    return Folder() + "/" + name;
}
} // namespace TestData
