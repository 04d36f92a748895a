#pragma once
// The catch clauses that end every COM method and export: no exception crosses the interface, and every caught
// one, an allocation failure included, answers E_FAIL.
#include "exceptions/LogException.h"
#include "win32/WinTypes.h"

#define Y_COM_CATCH_ALL                                                                                                \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);                                                                         \
        return E_FAIL;                                                                                                 \
    }
