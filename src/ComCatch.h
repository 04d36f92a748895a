#pragma once
// The catch clauses that end every COM method and export: no exception crosses the interface.
#include "exceptions/LogException.h"
#include "win32/WinTypes.h"

#include <new>

#define Y_COM_CATCH_ALL                                                                                                \
    catch (std::bad_alloc const&)                                                                                      \
    {                                                                                                                  \
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);                                                                         \
        return E_OUTOFMEMORY;                                                                                          \
    }                                                                                                                  \
    catch (...)                                                                                                        \
    {                                                                                                                  \
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);                                                                         \
        return E_FAIL;                                                                                                 \
    }
