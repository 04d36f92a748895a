/*
 * Asks the system loader about a library, and writes files that it turns down. The two queries
 * really load the library with dlopen and then close it, so its initialisers run in the calling
 * process. The two writers load nothing and only produce files.
 */
#include "LoaderFixtures.h"

#include "Files.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

namespace testsupport
{
std::string LoaderMessage(std::string const& pathOrSoname)
{
    void* const handle = ::dlopen(pathOrSoname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr)
    {
        ::dlclose(handle);
        return std::string();
    }
    // Read straight after the failed dlopen, since a later loader call would replace or clear the
    // text.
    char const* const text = ::dlerror();
    return text ? text : "";
}

std::string SystemLibraryPath(std::string const& soname)
{
    void* const handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return std::string();
    struct link_map* map = nullptr;
    std::string path;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        path = map->l_name;
    ::dlclose(handle);
    return path;
}

void WriteNotALibrary(std::string const& path)
{
    std::string text;
    // Eight lines of 33 characters make 264 bytes, against 64 for a 64-bit ELF header.
    for (int line = 0; line < 8; ++line)
        text += "This text file is not a library.\n";
    WriteFileText(path, text);
}

void WriteUnmappableLibrary(std::string const& library, std::string const& path)
{
    std::vector<unsigned char> bytes = ReadFileBytes(library);
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header)
        throw std::runtime_error("not a library: " + library);
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr) > bytes.size())
        throw std::runtime_error("not a 64-bit ELF library: " + library);
    // A file offset, not an index; 0 can mean "none" because the ELF header itself lies there.
    std::size_t last = 0;
    for (std::size_t i = 0; i < header.e_phnum; ++i)
    {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD)
            last = header.e_phoff + i * sizeof segment;
    }
    if (last == 0)
        throw std::runtime_error("no loaded segment: " + library);
    // Headers are copied out and back with memcpy because the byte buffer promises no alignment
    // for them.
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + last, sizeof segment);
    // 2^60 bytes: far beyond the 2^47 of a process's address space.
    segment.p_memsz = 1ull << 60;
    std::memcpy(bytes.data() + last, &segment, sizeof segment);
    WriteFileBytes(path, bytes);
}
} // namespace testsupport
