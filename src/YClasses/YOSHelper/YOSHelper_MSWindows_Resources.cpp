/*
 * Finds, reads, replaces and copies out resources of Windows modules. Overloads with numeric
 * identifiers pack them into pointers and pass them to the overloads with text names, where the
 * work is done. Reading works on a module already in the process; the overloads that take a file
 * name answer as if nothing were found. SetResource does change a file, through an update that is
 * either committed or discarded as a whole.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "win32/Resource.h"

#include <limits>
#include <memory>

namespace
{
// The code is a parameter so that callers fetch the last error before a log line is opened. With a
// file given, only its name without the folder is logged.
void LogCode(char const* text, DWORD code, std::wstring const* file = nullptr)
{
    YLogLine line(LOG_CH_ERROR);
    line << text << "(" << code << ") " << YOSHelper_MSWindows::DefErrorMessage(code);
    if (file)
        line << " - file - " << YFileToolsV2::ExtractFileName(*file, L'\\');
}
} // namespace

bool YOSHelper_MSWindows::ResourceExists(HINSTANCE module, wchar_t const* name, wchar_t const* type)
{
    return ::FindResourceW(module, name, type) != nullptr;
}

bool YOSHelper_MSWindows::ResourceExists(HINSTANCE module, unsigned short name, unsigned short type)
{
    // The number travels inside the pointer value, so the result must not be read as a string.
    return ResourceExists(module, ::MAKEINTRESOURCEW(name), ::MAKEINTRESOURCEW(type));
}

bool YOSHelper_MSWindows::ResourceExists(std::wstring const& file, wchar_t const* name, wchar_t const* type)
{
    (void)file;
    (void)name;
    (void)type;
    // A module file is never loaded to read its resources: none is known in another file.
    return false;
}

bool YOSHelper_MSWindows::ResourceExists(std::wstring const& file, unsigned short name, unsigned short type)
{
    return ResourceExists(file, ::MAKEINTRESOURCEW(name), ::MAKEINTRESOURCEW(type));
}

// Each step needs the handle from the one before. The bytes belong to the module, so nothing is
// freed here. Zero is returned on failure, and also for a resource of size zero.
std::uint32_t YOSHelper_MSWindows::GetResource(HINSTANCE module, wchar_t const* name, wchar_t const* type,
                                               YBuffer& sink)
{
    HRSRC const found = ::FindResourceW(module, name, type);
    if (!found)
    {
        LogCode("Get resource - FAILED - resource not found - ", ::GetLastError());
        return 0;
    }
    HGLOBAL const loaded = ::LoadResource(module, found);
    if (!loaded)
    {
        LogCode("Get resource - FAILED - load - ", ::GetLastError());
        return 0;
    }
    void const* const data = ::LockResource(loaded);
    if (!data)
    {
        LogCode("Get resource - FAILED - lock - ", ::GetLastError());
        return 0;
    }
    DWORD const size = ::SizeofResource(module, found);
    sink.Write(data, size);
    return size;
}

std::uint32_t YOSHelper_MSWindows::GetResource(HINSTANCE module, unsigned short name, unsigned short type,
                                               YBuffer& sink)
{
    return GetResource(module, ::MAKEINTRESOURCEW(name), ::MAKEINTRESOURCEW(type), sink);
}

std::uint32_t YOSHelper_MSWindows::GetResource(std::wstring const& file, wchar_t const* name, wchar_t const* type,
                                               YBuffer& sink)
{
    (void)name;
    (void)type;
    (void)sink;
    // A file that does not exist gives 0 without a log line, while an existing one is logged as
    // lacking the resource; sink is untouched in both cases.
    if (!YFileToolsV2::FileExists(file))
        return 0;
    // A module file is never loaded to read its resources: the resource is not found.
    LogCode("Get resource - FAILED - resource not found - ", ERROR_RESOURCE_DATA_NOT_FOUND, &file);
    return 0;
}

std::uint32_t YOSHelper_MSWindows::GetResource(std::wstring const& file, unsigned short name, unsigned short type,
                                               YBuffer& sink)
{
    return GetResource(file, ::MAKEINTRESOURCEW(name), ::MAKEINTRESOURCEW(type), sink);
}

// Stores what lies between the source's current offset and its end, so the caller must position
// the buffer first.
bool YOSHelper_MSWindows::SetResource(std::wstring const& file, wchar_t const* name, wchar_t const* type,
                                      YBuffer& source)
{
    if (!YFileToolsV2::FileExists(file))
        return false;
    // FALSE keeps the resources already in the file and adds to them or replaces one.
    HANDLE const update = ::BeginUpdateResourceW(file.c_str(), FALSE);
    if (!update)
    {
        LogCode("Set resource - FAILED - begin update - ", ::GetLastError(), &file);
        return false;
    }
    unsigned long long const start = source.CurrentOffset();
    unsigned long long const total = source.Size();
    // An offset of 10 in 100 bytes leaves 90; an offset at or past the end gives 0, where a plain
    // subtraction would wrap to a huge number.
    unsigned long long const size = total > start ? total - start : 0;
    // The size is passed to the update as 32 bits and would be cut without this check.
    if (size > std::numeric_limits<std::uint32_t>::max())
    {
        // From here on each failure before the commit must close the update with TRUE, which
        // discards it and leaves the file as it was.
        YLogLine(LOG_CH_ERROR) << "Set resource - FAILED - buffer size > 32bit - " << size;
        ::EndUpdateResourceA(update, TRUE);
        return false;
    }
    std::unique_ptr<unsigned char[]> copy;
    void* data = nullptr;
    // A memory buffer is used in place and its offset does not move; other buffers are read into a
    // copy.
    if (auto* memory = dynamic_cast<YMemoryBuffer*>(&source))
        data = const_cast<unsigned char*>(static_cast<YMemoryBuffer const*>(memory)->GetData()) + start;
    else
    {
        copy.reset(new unsigned char[size ? size : 1]);
        source.Read(copy.get(), size);
        data = copy.get();
    }
    // Takes type before name, the reverse of this method's own parameters.
    if (!::UpdateResourceW(update, type, name, 0x400, data, static_cast<DWORD>(size)))
    {
        LogCode("Set resource - FAILED - update - ", ::GetLastError(), &file);
        ::EndUpdateResourceA(update, TRUE);
        return false;
    }
    // The file is only written here, so the update has not succeeded until this call does.
    if (!::EndUpdateResourceA(update, FALSE))
    {
        LogCode("Set resource - FAILED - end update - ", ::GetLastError(), &file);
        return false;
    }
    return true;
}

bool YOSHelper_MSWindows::SetResource(std::wstring const& file, unsigned short name, unsigned short type,
                                      YBuffer& source)
{
    return SetResource(file, ::MAKEINTRESOURCEW(name), ::MAKEINTRESOURCEW(type), source);
}

bool YOSHelper_MSWindows::CopyResourceToFile(int name, std::string const& type, std::wstring const& destination,
                                             bool overwrite)
{
    if (!overwrite && YFileToolsV2::FileExists(destination))
        return false;
    try
    {
        std::wstring const wideType = YStringTools::StrToWStr(type);
        // Keeps the low 16 bits, the range of a resource number: 65537 becomes 1.
        unsigned short const id = static_cast<unsigned short>(name & 0xFFFF);
        // Looked up before the destination is opened, so an unknown resource leaves that file
        // alone.
        if (!::FindResourceW(nullptr, ::MAKEINTRESOURCEW(id), wideType.c_str()))
            return false;
        YFileBuffer file;
        file.OpenForRW(destination, overwrite);
        file.Seek2(0);
        // The null module stands for the running program. Success means at least one byte, so an
        // empty resource gives false.
        return GetResource(nullptr, ::MAKEINTRESOURCEW(id), wideType.c_str(), file) != 0;
    }
    catch (...)
    {
        ::LogCurrentException(LOG_CH_ERROR, false, "CopyResourceToFile", YOSHelperInternal::kSourceFile, 1979);
        return false;
    }
}
