/*
 * Carries the Windows library calls over to the dynamic loader. A module handle is either a dlopen
 * handle or the address of an entry in a fixed table of pseudo modules, so functions taking a
 * handle test for the latter before passing it to the loader. Loading tries an absolute path, or
 * for a bare name the pseudo modules, the registered folders and then the loader's own search.
 * Failures leave a code in the last error and, where SetLoaderError is used, a text for the
 * calling thread. The search folders are shared between threads under one lock.
 */
#include "win32/Library.h"

#include "win32/Dpi.h"
#include "win32/Locale.h"
#include "win32/FileSecurity.h"
#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"
#include "win32/Psapi.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Describes the last failure this thread reported through SetLoaderError. Successful calls do not
// clear it, so it is meaningful only right after such a failure.
thread_local std::wstring t_LoaderError;

// Guards both g_UserDirs and g_DllDirectory.
std::mutex g_DirLock;
std::list<std::string> g_UserDirs; // cookies point at the list nodes' strings
std::string g_DllDirectory;
platform::ForkSafeLock const g_DirFork(platform::ForkRank::DllDirectories, g_DirLock);
// Stored and handed back only; the loading code here does not consult it.
std::atomic<UINT> g_ErrorMode{0};

// Pseudo modules stand for system libraries whose exports are stand-ins of this layer.
struct PseudoExport
{
    char const* name;
    void* address;
};

struct PseudoModule
{
    wchar_t const* name; // lower case, without ".dll"
    bool loadable;       // LoadLibrary answers it
    std::vector<PseudoExport> exports;
};

template <class F> void* Address(F* function)
{
    return reinterpret_cast<void*>(function);
}

// The address of an entry serves as its module handle, so the table must stay in place for the
// life of the process.
PseudoModule const g_PseudoModules[] = {
    {L"kernel32",
     true,
     {{"AddDllDirectory", Address(&AddDllDirectory)},
      {"RemoveDllDirectory", Address(&RemoveDllDirectory)},
      {"LCIDToLocaleName", Address(&LCIDToLocaleName)},
      {"GetLocaleInfoEx", Address(&GetLocaleInfoEx)},
      {"GetFinalPathNameByHandleW", Address(&GetFinalPathNameByHandleW)},
      {"QueryFullProcessImageNameW", Address(&QueryFullProcessImageNameW)}}},
    {L"psapi",
     true,
     {{"GetModuleFileNameExW", Address(&GetModuleFileNameExW)},
      {"GetProcessImageFileNameW", Address(&GetProcessImageFileNameW)},
      {"EnumProcesses", Address(&EnumProcesses)}}},
    {L"user32",
     true,
     {{"SetProcessDPIAware", Address(&SetProcessDPIAware)},
      {"SetProcessDpiAwarenessContext", Address(&SetProcessDpiAwarenessContext)},
      {"SetThreadDpiAwarenessContext", Address(&SetThreadDpiAwarenessContext)},
      {"GetThreadDpiAwarenessContext", Address(&GetThreadDpiAwarenessContext)}}},
    {L"shcore", true, {{"SetProcessDpiAwareness", Address(&SetProcessDpiAwareness)}}},
};

// Compares addresses without reading through the handle, so a dlopen handle can be passed here as
// well.
PseudoModule const* AsPseudo(HMODULE module)
{
    for (auto const& m : g_PseudoModules)
    {
        if (module == reinterpret_cast<HMODULE>(const_cast<PseudoModule*>(&m)))
            return &m;
    }
    return nullptr;
}

HMODULE HandleOf(PseudoModule const& m)
{
    return reinterpret_cast<HMODULE>(const_cast<PseudoModule*>(&m));
}

// The pseudo module a bare name ("PSAPI.DLL", "User32.dll", "kernel32") stands for, or null.
PseudoModule const* PseudoByName(std::wstring const& name)
{
    // Only ASCII letters are lowered, which makes the match independent of the locale: "PSAPI.DLL"
    // becomes "psapi.dll" and then "psapi".
    std::wstring lower;
    for (wchar_t c : name)
        lower += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, L".dll") == 0)
        lower.resize(lower.size() - 4);
    for (auto const& m : g_PseudoModules)
    {
        if (lower == m.name)
            return &m;
    }
    return nullptr;
}

std::string Utf8(std::wstring const& text)
{
    std::string out;
    platform::Utf32ToUtf8(text, out);
    return out;
}

std::wstring Wide(std::string const& text)
{
    return platform::Utf8ToUtf32(text);
}

// Internal Windows form to a POSIX path; empty for drive and network forms.
std::string ToPosix(std::wstring const& name)
{
    std::string path;
    return platform::InternalToPosixPath(name, path) == ERROR_SUCCESS ? path : std::string();
}

std::wstring FromPosix(std::string const& path)
{
    return platform::PosixToInternalPath(path);
}

bool IsFile(std::string const& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The text is converted before the code is set, so nothing the conversion does can replace the
// last error. A null text clears the old one.
void SetLoaderError(DWORD code, char const* text)
{
    t_LoaderError = text ? Wide(text) : std::wstring();
    ::SetLastError(code);
}

HMODULE OpenPath(std::string const& path)
{
    // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
    {
        SetLoaderError(ERROR_MOD_NOT_FOUND, ::dlerror());
        return nullptr;
    }
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<HMODULE>(h);
}

// The legacy form ignores the flags and searches the SetDllDirectoryW folder; the other form
// searches the AddDllDirectory folders if the flags ask for them. Both share the rules for paths
// and pseudo modules.
HMODULE LoadWithSearch(LPCWSTR fileName, DWORD flags, bool legacy)
{
    if (!fileName || !*fileName)
    {
        SetLoaderError(ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    std::wstring name(fileName);
    // A colon counts as a folder too, so a name such as "C:x.dll" is handled as a path and not
    // searched for as a bare name.
    bool hasFolder = name.find_first_of(L"\\/") != std::wstring::npos || name.find(L':') != std::wstring::npos;
    if (hasFolder)
    {
        std::string path = ToPosix(name);
        // Only absolute paths: never resolve against the current folder.
        if (path.empty() || path[0] != '/')
        {
            SetLoaderError(ERROR_MOD_NOT_FOUND, "only absolute library paths are accepted");
            return nullptr;
        }
        return OpenPath(path);
    }

    // Tested before the folders, so a file called kernel32.dll in one of them cannot take the
    // place of the pseudo module.
    if (PseudoModule const* pseudo = PseudoByName(name); pseudo && pseudo->loadable)
    {
        ::SetLastError(ERROR_SUCCESS);
        return HandleOf(*pseudo);
    }
    std::string bare = Utf8(name);
    // The folders are copied so that dlopen runs without the lock: it runs the library's
    // initialisers, which may themselves call AddDllDirectory and would then wait for this thread
    // for ever.
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(g_DirLock);
        if (!legacy && (flags & LOAD_LIBRARY_SEARCH_USER_DIRS))
            folders.insert(folders.end(), g_UserDirs.begin(), g_UserDirs.end());
        if (legacy && !g_DllDirectory.empty())
            folders.push_back(g_DllDirectory);
    }
    for (auto const& folder : folders)
    {
        std::string candidate = folder;
        if (!candidate.empty() && candidate.back() != '/')
            candidate += '/';
        candidate += bare;
        // The first file found is the one loaded, as a search path would.
        if (IsFile(candidate))
            return OpenPath(candidate);
    }
    // Flags of 0 mean the ordinary search. With LOAD_LIBRARY_SEARCH_USER_DIRS alone the search
    // ends at the registered folders.
    bool systemSearch =
        legacy || flags == 0 || (flags & (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!systemSearch)
    {
        SetLoaderError(ERROR_MOD_NOT_FOUND, "library not found in the search folders");
        return nullptr;
    }
    // A bare soname: the system loader's own search, which never includes the current folder.
    return OpenPath(bare);
}

// A null module means the running program. An empty result means that no path is known, which
// CopyName turns into ERROR_MOD_NOT_FOUND.
std::string ModulePath(HMODULE module)
{
    if (!module)
    {
        char buf[PATH_MAX + 1];
        ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
        if (n <= 0)
            return {};
        // readlink does not terminate the text, so its length has to be given.
        return std::string(buf, static_cast<std::size_t>(n));
    }
    if (AsPseudo(module))
        return {};
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    // The loader records the main program under an empty name; the null handle then gives its
    // path, and the recursion ends there.
    if (!map->l_name || !*map->l_name)
        return ModulePath(nullptr);
    char resolved[PATH_MAX + 1];
    // Links and relative parts are resolved where possible; if that fails, for example because the
    // file has gone, the loader's own name is used.
    if (::realpath(map->l_name, resolved))
        return resolved;
    return map->l_name;
}

// Returns the length without the terminator, or the full buffer size when the name was cut. A name
// of 5 characters in a buffer of 5 is cut to 4 and returns 5; a buffer of 6 holds it whole and
// also returns 5, so the last error tells the two apart.
template <class Char> DWORD CopyName(std::basic_string<Char> const& name, Char* out, DWORD size)
{
    if (!out || size == 0)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.empty())
    {
        out[0] = 0;
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (name.size() >= size)
    {
        // Cut to the buffer, terminated, as Windows does.
        std::copy(name.begin(), name.begin() + (size - 1), out);
        out[size - 1] = 0;
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
}

// The caller sets base before the walk and PhdrCallback fills in the rest. The starting values of
// low and high are reversed extremes, so the first segment replaces both.
struct PhdrQuery
{
    std::uintptr_t base;
    std::uintptr_t low = UINTPTR_MAX;
    std::uintptr_t high = 0;
    bool found = false;
    // Readable segments (start, length).
    std::vector<std::pair<std::uintptr_t, std::size_t>> readable;
};

// Called once for each loaded object. Returning 0 goes on to the next one, and 1 stops the walk
// once the wanted module has been measured.
int PhdrCallback(struct dl_phdr_info* info, std::size_t, void* data)
{
    auto* q = static_cast<PhdrQuery*>(data);
    // Modules are told apart by their load offset, the value that the link map holds as l_addr.
    if (info->dlpi_addr != q->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        auto const& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        q->low = std::min(q->low, start);
        // Segments at offsets 0 (length 0x1000) and 0x2000 (length 0x500) give a span of 0x2500,
        // including the gap between them. That is why the readable parts are also kept one by one.
        q->high = std::max(q->high, start + ph.p_memsz);
        q->found = true;
        if ((ph.p_flags & PF_R) != 0 && ph.p_memsz != 0)
            q->readable.emplace_back(start, static_cast<std::size_t>(ph.p_memsz));
    }
    return q->found ? 1 : 0;
}
} // namespace

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags)
{
    return LoadWithSearch(fileName, flags, false);
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    return LoadWithSearch(fileName, 0, true);
}

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (!fileName)
    {
        SetLoaderError(ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    // The narrow name is read as UTF-8, not in a Windows code page.
    std::wstring wide = Wide(fileName);
    return LoadWithSearch(wide.c_str(), 0, true);
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Pseudo modules are static and carry no reference count, so there is nothing to release.
    if (AsPseudo(module))
        return TRUE;
    if (::dlclose(module) != 0)
    {
        SetLoaderError(ERROR_INVALID_HANDLE, ::dlerror());
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (!module)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!procName)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (PseudoModule const* pseudo = AsPseudo(module))
    {
        for (auto const& e : pseudo->exports)
        {
            // Export names are compared exactly, including case, unlike module names.
            if (std::strcmp(procName, e.name) == 0)
            {
                ::SetLastError(ERROR_SUCCESS);
                return reinterpret_cast<FARPROC>(e.address);
            }
        }
        SetLoaderError(ERROR_PROC_NOT_FOUND, "no such entry point");
        return nullptr;
    }
    ::dlerror();
    // The error left by earlier calls was dropped just before, so the text fetched below belongs
    // to this lookup. A symbol whose address is null counts as not found.
    void* p = ::dlsym(module, procName);
    if (!p)
    {
        SetLoaderError(ERROR_PROC_NOT_FOUND, ::dlerror());
        return nullptr;
    }
    ::SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<FARPROC>(p);
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (!moduleName)
        return GetModuleHandleW(nullptr);
    std::wstring wide = Wide(moduleName);
    return GetModuleHandleW(wide.c_str());
}

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (!moduleName)
    {
        void* self = ::dlopen(nullptr, RTLD_LAZY);
        // The reference can be dropped at once, because the main program is not unloaded while it
        // runs.
        if (self)
            ::dlclose(self);
        return static_cast<HMODULE>(self);
    }
    std::wstring name(moduleName);
    if (PseudoModule const* pseudo = PseudoByName(name))
        return HandleOf(*pseudo);
    std::string path = name.find_first_of(L"\\/") != std::wstring::npos ? ToPosix(name) : Utf8(name);
    // RTLD_NOLOAD finds a library only if it is already loaded, so this call does not bring one
    // in.
    void* h = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
    {
        SetLoaderError(ERROR_MOD_NOT_FOUND, ::dlerror());
        return nullptr;
    }
    ::dlclose(h); // no reference kept, as GetModuleHandle
    return static_cast<HMODULE>(h);
}

// With the FROM_ADDRESS flag the second parameter is an address inside the module, not a string,
// and is passed to dladdr unread. Without it the call follows GetModuleHandleW.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleNameOrAddress, HMODULE* module)
{
    if (!module)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *module = nullptr;
    if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS))
    {
        *module = GetModuleHandleW(moduleNameOrAddress);
        return *module ? TRUE : FALSE;
    }
    Dl_info info;
    if (!::dladdr(moduleNameOrAddress, &info) || !info.dli_fname)
    {
        SetLoaderError(ERROR_MOD_NOT_FOUND, "address is in no module");
        return FALSE;
    }
    // The main program is not found by its name: fall back to the null handle.
    void* h = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
        h = ::dlopen(nullptr, RTLD_LAZY);
    if (!h)
    {
        SetLoaderError(ERROR_MOD_NOT_FOUND, ::dlerror());
        return FALSE;
    }
    // Finding the module by dlopen added a reference. It is dropped when the caller asks for an
    // unchanged count; otherwise the caller owns it and ends it with FreeLibrary.
    if (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)
        ::dlclose(h);
    *module = static_cast<HMODULE>(h);
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    return CopyName(FromPosix(ModulePath(module)), fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    std::string name = ModulePath(module);
    // Only the separators change here, while the wide form goes through the full path conversion.
    std::replace(name.begin(), name.end(), '/', '\\');
    return CopyName(name, fileName, size);
}

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL GetModuleInformation(HANDLE, HMODULE module, MODULEINFO* info, DWORD size)
{
    if (!module || !info || size < sizeof(MODULEINFO) || AsPseudo(module))
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
    {
        SetLoaderError(ERROR_INVALID_HANDLE, ::dlerror());
        return FALSE;
    }
    // The link map gives only the load offset, so the extent is worked out from the program
    // headers of the object with that offset.
    PhdrQuery q;
    q.base = map->l_addr;
    ::dl_iterate_phdr(&PhdrCallback, &q);
    if (!q.found)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    info->lpBaseOfDll = reinterpret_cast<LPVOID>(q.low);
    // Held to the largest 32-bit value, so a larger span does not wrap to a small one.
    info->SizeOfImage = static_cast<DWORD>(std::min<std::uintptr_t>(q.high - q.low, 0xFFFFFFFFu));
    info->EntryPoint = nullptr; // not exposed by the loader
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

UINT SetErrorMode(UINT mode)
{
    // Storing and fetching are one atomic step, so concurrent callers each get the mode they
    // replaced.
    return g_ErrorMode.exchange(mode);
}

UINT GetErrorMode()
{
    return g_ErrorMode.load();
}

BOOL SetDllDirectoryW(LPCWSTR pathName)
{
    std::string path = pathName ? ToPosix(pathName) : std::string();
    // A null or empty name passes this test. Only a name with text that yields no path, such as a
    // drive or network form, is refused.
    if (pathName && *pathName && path.empty())
    {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Only a full path, as for AddDllDirectory: a relative folder would follow the current folder.
    if (!path.empty() && path[0] != '/')
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_DirLock);
    g_DllDirectory = path;
    return TRUE;
}

DLL_DIRECTORY_COOKIE AddDllDirectory(LPCWSTR newDirectory)
{
    if (!newDirectory)
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = ToPosix(newDirectory);
    // Only absolute folders, as Windows requires.
    if (path.empty() || path[0] != '/')
    {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_DirLock);
    g_UserDirs.push_back(path);
    // The cookie is the address of the stored string. List nodes do not move when others are added
    // or removed, so it stays valid until its own entry goes; a folder added twice gets two
    // entries and two cookies.
    return &g_UserDirs.back();
}

BOOL RemoveDllDirectory(DLL_DIRECTORY_COOKIE cookie)
{
    std::lock_guard<std::mutex> lock(g_DirLock);
    for (auto it = g_UserDirs.begin(); it != g_UserDirs.end(); ++it)
    {
        // The cookie is compared as an address and not read, so a null or unknown one simply
        // matches nothing.
        if (&*it == cookie)
        {
            g_UserDirs.erase(it);
            return TRUE;
        }
    }
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

std::wstring platform::LastLoaderErrorText()
{
    return t_LoaderError;
}

namespace platform
{
// Gives offset and length of each readable segment, in ascending order. Offsets count from the
// lowest segment, the same base that GetModuleInformation reports: readable segments at 0 and
// 0x2000 give (0, 0x1000) and (0x2000, 0x500). An unusable module gives an empty list.
std::vector<std::pair<std::size_t, std::size_t>> ReadableModuleRanges(HMODULE module)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    struct link_map* map = nullptr;
    if (!module || AsPseudo(module) || ::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return ranges;
    PhdrQuery q;
    q.base = map->l_addr;
    ::dl_iterate_phdr(&PhdrCallback, &q);
    if (!q.found)
        return ranges;
    std::sort(q.readable.begin(), q.readable.end());
    for (auto const& segment : q.readable)
        ranges.emplace_back(static_cast<std::size_t>(segment.first - q.low), segment.second);
    return ranges;
}
} // namespace platform
