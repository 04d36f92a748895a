// A temporary folder for a test, removed with everything in it when the object goes.
#pragma once

#include "Files.h"

#include <string>

namespace testsupport
{
class TempFolder
{
public:
    // A fresh folder under $TMPDIR (else /tmp).
    TempFolder();
    ~TempFolder();
    TempFolder(TempFolder const&) = delete;
    TempFolder& operator=(TempFolder const&) = delete;

    // POSIX path of the folder and of a name inside it.
    std::string const& Path() const { return m_Path; }
    std::string Path(std::string const& name) const { return m_Path + "/" + name; }
    // The same in the library's internal form ("\tmp\...").
    std::wstring Internal(std::string const& name = std::string()) const;

private:
    std::string m_Path;
};
} // namespace testsupport
