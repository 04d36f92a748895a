// Helpers shared by the sources of the date and time value classes; not part of their interface.
#pragma once

#include "YTime/YDateTime2.h"

namespace YDateTime2Internal
{
inline int FloorDiv(int value, int divisor)
{
    int quotient = value / divisor;
    if (value % divisor != 0 && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

// 16-bit magnitude of a count, as the temporaries that carry counts hold it.
inline unsigned short Magnitude(int count)
{
    return static_cast<unsigned short>(count > 0 ? static_cast<unsigned int>(count)
                                                 : 0u - static_cast<unsigned int>(count));
}

inline SYSTEMTIME ToSystemTime(YSimpleDateTime const& value)
{
    SYSTEMTIME st{};
    value.To(st);
    return st;
}
} // namespace YDateTime2Internal
