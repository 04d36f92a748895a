/*
 * Translates between the TFPUException mask, where a set bit means the exception is masked, and
 * the traps of the C environment, where a set bit means the exception is delivered.
 */
#include "vcl/FloatMask.h"

#include <cfenv>

namespace
{
struct MaskBit
{
    TFPUException bit;
    int except; // 0: no counterpart in the C environment
};

MaskBit const kBits[] = {{exInvalidOp, FE_INVALID}, {exDenormalized, 0},         {exZeroDivide, FE_DIVBYZERO},
                         {exOverflow, FE_OVERFLOW}, {exUnderflow, FE_UNDERFLOW}, {exPrecision, FE_INEXACT}};
} // namespace

TFPUExceptionMask GetExceptionMask()
{
    int const enabled = fegetexcept();
    // No FE_ flag exists for exDenormalized, so it is reported as masked whatever the environment
    // says.
    TFPUExceptionMask mask = exDenormalized;
    for (auto const& b : kBits)
        if (b.except != 0 && (enabled & b.except) == 0)
            mask |= b.bit;
    return mask;
}

TFPUExceptionMask SetExceptionMask(TFPUExceptionMask mask)
{
    TFPUExceptionMask const previous = GetExceptionMask();
    int enable = 0;
    int disable = 0;
    for (auto const& b : kBits)
    {
        // A request to unmask exDenormalized ends here without effect.
        if (b.except == 0)
            continue;
        if (mask & b.bit)
            disable |= b.except;
        else
            enable |= b.except;
    }
    fedisableexcept(disable);
    if (enable != 0)
        feenableexcept(enable);
    return previous;
}
