/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction.
 */
#include "TempFolder.h"

#include "win32/PathEdge.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace testsupport
{
TempFolder::TempFolder()
{
    char const* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vqtest-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_Path = buf.data();
}

TempFolder::~TempFolder()
{
    // With an error code, a failed removal is ignored instead of throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

std::wstring TempFolder::Internal(std::string const& name) const
{
    return platform::PosixToInternalPath(name.empty() ? m_Path : Path(name));
}
} // namespace testsupport
