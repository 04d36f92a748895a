// The runtime library's floating-point exception mask: a masked exception does not trap.
#pragma once

enum TFPUException : unsigned
{
    exInvalidOp = 1u << 0,
    exDenormalized = 1u << 1,
    exZeroDivide = 1u << 2,
    exOverflow = 1u << 3,
    exUnderflow = 1u << 4,
    exPrecision = 1u << 5
};

// A set of TFPUException bits.
using TFPUExceptionMask = unsigned;

TFPUExceptionMask GetExceptionMask();
// Sets the mask and answers the previous one.
TFPUExceptionMask SetExceptionMask(TFPUExceptionMask mask);
