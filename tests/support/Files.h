// Whole files read and written in one call, for the tests, the bench and tools/makesample (heifwriter library).
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
// The whole content of a file; empty when it cannot be read.
std::vector<unsigned char> ReadFileBytes(std::string const& path);
std::string ReadFileText(std::string const& path);
// Creates or replaces a file with the given content; throws std::runtime_error when it cannot.
void WriteFileBytes(std::string const& path, std::vector<unsigned char> const& bytes);
void WriteFileText(std::string const& path, std::string const& text);
// True when something (a symbolic link included) has that name.
bool PathExists(std::string const& path);
// The names in a folder, hidden ones too (but "." and ".."); none when it cannot be read.
std::vector<std::string> FolderNames(std::string const& folder);
} // namespace testsupport
