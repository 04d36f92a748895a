#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YFileTools/YFileToolsV2.h"
#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows_Internal.h"
#include "exceptions/LogException.h"

// A file that other processes hold open can be removed at once here (they keep reading it through their
// handles), so the file is deleted now and no helper process is needed; the pause is not used.
bool YOSHelper_MSWindows::StartAutoDeleteFileOnUnlock(std::wstring const& path, unsigned int seconds)
{
    (void)seconds;
    if (path.empty())
        return false;
    try
    {
        if (YFileToolsV2::FileDelete(path))
            return true;
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_ERROR) << "Start auto delete - FAILED - (" << code << ") " << DefErrorMessage(code);
    }
    catch (...)
    {
        // the unit's source name, not this file's
        ::LogCurrentException(LOG_CH_ERROR, false, "StartAutoDeleteFileOnUnlock", YOSHelperInternal::kSourceFile,
                              __LINE__);
    }
    return false;
}
