/*
 * Checks the module handle for null and changes no notification state.
 */
#include "win32/DllEntry.h"

BOOL DisableThreadLibraryCalls(HMODULE module)
{
    if (module == nullptr)
    {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}
