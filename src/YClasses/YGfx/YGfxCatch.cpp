#include "YGfx/YGfxCatch.h"

#include "YLogger/YLogger.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <exception>

void YGfxCatch::LogCurrent(char const* function, char const* file, unsigned int line, bool silent)
{
    if (silent)
        YLogLine(LOG_CH_ERROR, YLogLine::NoTime) << "Silent exception";
    try
    {
        throw;
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, line);
    }
    catch (EOleException& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, line);
    }
    catch (Exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, line);
    }
    catch (std::exception& e)
    {
        LogException(LOG_CH_ERROR, false, e, function, file, line);
    }
    catch (...)
    {
        LogUnknownException(LOG_CH_ERROR, false, function, file, line);
    }
}
