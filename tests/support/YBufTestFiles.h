// Temporary folders and small file helpers for the buffer and file tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ybuftest
{
// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    // POSIX path of the folder and of a name inside it.
    std::string const& Posix() const { return m_Path; }
    std::string Posix(std::string const& name) const { return m_Path + "/" + name; }
    // The same in the library's internal form ("\tmp\...").
    std::wstring Internal(std::string const& name = std::string()) const;

private:
    std::string m_Path;
};

void WriteFileBytes(std::string const& posixPath, std::vector<std::uint8_t> const& bytes);
std::vector<std::uint8_t> ReadFileBytes(std::string const& posixPath);
bool PathExists(std::string const& posixPath);
} // namespace ybuftest
