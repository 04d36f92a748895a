/*
 * Logs the exception being handled by rethrowing it into typed handlers, and drops whatever the
 * logging itself throws, so the caller can still pass the original on.
 */
#include "YGfx/YGfxRecord.h"

#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <exception>

void YGfxRecord::LogCurrentRecord(unsigned long long channel, char const* function, char const* file, int line) noexcept
{
    // The function is noexcept: without this outer try, an exception out of a Log call would
    // terminate the program.
    try
    {
        try
        {
            throw;
        }
        catch (YException& e)
        {
            LogException(channel, false, e, function, file, line);
        }
        catch (EOleException& e)
        {
            LogException(channel, false, e, function, file, line);
        }
        catch (Exception& e)
        {
            LogException(channel, false, e, function, file, line);
        }
        catch (std::exception& e)
        {
            LogException(channel, false, e, function, file, line);
        }
        catch (...)
        {
            LogUnknownException(channel, false, function, file, line);
        }
    }
    catch (...)
    {
    }
}
