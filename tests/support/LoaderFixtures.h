// Libraries the system loader refuses, and its words for them, for the tests of what a failed load reports.
#pragma once

#include <string>

namespace testsupport
{
// The system loader's message for loading the path or soname (dlopen's error text); empty when it loads.
std::string LoaderMessage(std::string const& pathOrSoname);
// The full path of a system library by its soname ("libz.so.1"); empty when the loader does not find it.
std::string SystemLibraryPath(std::string const& soname);
// Writes a text file under a library's name, longer than an ELF header: the loader reads it and finds no ELF image.
void WriteNotALibrary(std::string const& path);
// Writes a copy of the library whose last loaded segment asks for more address space than a process has: the
// loader fails to map it, as it does with every library once the address space is used up.
void WriteUnmappableLibrary(std::string const& library, std::string const& path);
} // namespace testsupport
