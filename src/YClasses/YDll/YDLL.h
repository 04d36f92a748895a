// One dynamic library loaded at run time: its module handle, last error and failure detail.
#pragma once

#include "YRefCounted/YRefCounted.h"
#include "YThreadTools/YThreadTools.h"
#include "win32/Library.h"

#include <map>
#include <string>
#include <vector>

class YVersion;

class YDll
{
public:
    // Where a library is loaded from.
    struct IDllLocation
    {
        IDllLocation() = default;
        IDllLocation(std::wstring const& path, bool mustExist, std::wstring const& folder, std::wstring const& note,
                     std::wstring const& displayName)
            : m_MustExist(mustExist), m_Path(path), m_SearchFolders{folder}, m_Note(note), m_DisplayName(displayName)
        {
        }

        bool m_MustExist = false;
        std::wstring m_Path;
        std::vector<std::wstring> m_SearchFolders;
        std::wstring m_Note;
        std::wstring m_DisplayName;
    };

    // State shared between a load and its error-box watcher.
    class IMsgBoxCaptureConf : public YRefCounted, public YThreadTools::ITLockable
    {
    public:
        explicit IMsgBoxCaptureConf(std::wstring const& applicationPath);
        ~IMsgBoxCaptureConf() noexcept override;

        std::wstring m_ApplicationPath;
        std::wstring m_CapturedText;
        bool m_Running = false;
        bool m_StopRequested = false;
    };

    // How to find a function a library does not export.
    struct IHiddenFunctionInfo
    {
        unsigned long long m_EntryPointOffset = 0;
        std::vector<unsigned char> m_SearchBytes;
    };

    YDll();
    ~YDll();
    YDll(YDll const&) = delete;
    YDll& operator=(YDll const&) = delete;

    bool Load(std::wstring const& path, bool unloadOnFree = true);
    bool Load(std::string const& path, bool unloadOnFree = true);
    bool LoadEx(std::wstring const& path, unsigned long flags, bool unloadOnFree = true);
    bool LoadEx(std::wstring const& path, std::vector<std::wstring> const& folders, unsigned long flags,
                bool unloadOnFree = true);
    bool LoadExInt(std::wstring const& path, std::vector<std::wstring> const& folders, bool legacyOnly,
                   unsigned long flags, bool unloadOnFree);
    // Load from a location with a fall-back; an empty log prefix turns logging off.
    bool Load(IDllLocation const& location, std::wstring const& logPrefix, bool unloadOnFree = true);
    // Index of the first location that loads, or -1.
    long long Load(std::vector<IDllLocation> const& locations, std::wstring const& logPrefix, bool unloadOnFree = true);

    void Free();
    void FreeButNotUnload();
    bool GetUnloadOnFree() const { return m_UnloadOnFree; }
    void SetUnloadOnFree(bool value) { m_UnloadOnFree = value; }
    bool IsLoaded() const { return m_hModule != nullptr; }
    HMODULE GetModuleHandle() const { return m_hModule; }

    void* GetProcAddress(char const* name);
    DWORD GetLastError() const { return m_LastError; }
    // Extra detail about the last failure: after a failed load, the system's text for it as it stood then (the
    // loader's own message on this platform), or the error box's text where the system showed one.
    std::wstring GetExtendedErrorMessage() const { return m_ExtendedErrorMessage; }
    std::wstring GetModuleNameW();
    std::string GetModuleNameA();
    bool GetModuleInfo(void*& baseAddress, unsigned long& imageSize, void*& entryPoint);

    static bool DllEnchancedLoadSupported();

    void* GetHiddenProcAddress(std::map<YVersion, IHiddenFunctionInfo> const& table, bool improvise,
                               std::wstring const& name);
    void* GetHiddenProcAddress(IHiddenFunctionInfo const& info, std::wstring const& name);
    // True when the library loads in at least the minimum product version; otherwise, with a resource
    // identifier, writes the library from the executable's "DATA" resource into the install folder (which ends
    // with a delimiter).
    static bool CheckAndInstallDLL(std::wstring const& path, IDllLocation const* location,
                                   std::wstring const& installFolder, YVersion const& minimum, bool failWhenOlder,
                                   unsigned int resourceID);

    bool CreateCaptureDLLErrorMsgBoxThread();
    std::wstring SaveMsgBoxErrorMessage();
    static DWORD DLLLoadErorMsgboxListenThread(void* pConf);

private:
    // Keeps the outcome of the load just made: the thread's last error and, after a failure, its detail.
    bool KeepLoadOutcome();
    std::wstring FailureText(std::wstring const& prefix, std::wstring const& tag,
                             std::wstring const& displayName) const;

    bool m_UnloadOnFree = true;
    HMODULE m_hModule = nullptr;
    DWORD m_LastError = 0;
    std::wstring m_ExtendedErrorMessage;
    HANDLE m_hCaptureThread = nullptr;
    IMsgBoxCaptureConf* m_pCaptureConf = nullptr;
};
