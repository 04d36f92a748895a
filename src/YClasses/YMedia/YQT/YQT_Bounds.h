// Counts read from a file, refused when they exceed their bound before anything is allocated for them.
#pragma once

#include "YLimits.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <string>

// Throws the box reader's "Too many ..." failure when count is above bound.
#define YQT_CHECK_COUNT(count, bound, what, data, atomID)                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (static_cast<std::uint64_t>(count) > static_cast<std::uint64_t>(bound))                                     \
            YQT_THROW(std::string("Too many ") + (what) + " - " + std::to_string(count) + " - at most - " +            \
                          std::to_string(bound),                                                                       \
                      YQT_Error::ProbablyCorrupted, (data), (atomID));                                                 \
    } while (false)
