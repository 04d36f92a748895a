/*
 * Logs the exception being handled by rethrowing it and choosing the record by its type; in silent
 * mode LogCurrentException does the work instead.
 */
#include "YGfx/YGfxCatch.h"

#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <exception>

void YGfxCatch::LogCurrent(char const* function, char const* file, unsigned int line, bool silent)
{
    if (silent)
    {
        LogCurrentException(LOG_CH_ERROR, false, function, file, static_cast<int>(line));
        return;
    }
    // The record alone, for sites that log and rethrow.
    int const at = static_cast<int>(line);
    try
    {
        // Needs an exception in flight: a bare throw without one calls std::terminate.
        throw;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, at);
    }
    catch (EOleException& e)
    {
        // Must precede Exception, its VCL base class, whose handler would otherwise take it.
        LogException(LOG_CH_ERROR, false, e, function, file, at);
    }
    catch (Exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, at);
    }
    catch (std::exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, at);
    }
    catch (...)
    {
        LogUnknownException(LOG_CH_ERROR, false, function, file, at);
    }
}
