// The VCL runtime's date-time value: a double counting days since 1899-12-30 00:00, the fraction's magnitude
// being the time of day (also for days before the origin).
#pragma once

#include "win32/WinTypes.h"

class TDateTime
{
public:
    TDateTime() = default;
    TDateTime(double value) : Val(value) {}
    // Throw EConvertError for a date or time outside the calendar (years 1 to 9999).
    TDateTime(WORD year, WORD month, WORD day);
    TDateTime(WORD hour, WORD minute, WORD second, WORD millisecond);

    operator double() const { return Val; }
    TDateTime& operator=(double value)
    {
        Val = value;
        return *this;
    }

    void DecodeDate(WORD* year, WORD* month, WORD* day) const;
    void DecodeTime(WORD* hour, WORD* minute, WORD* second, WORD* millisecond) const;

    double Val = 0.0;
};

// Throw EConvertError ("Invalid argument to date encode" / "Invalid argument to time encode").
TDateTime EncodeDate(WORD year, WORD month, WORD day);
TDateTime EncodeTime(WORD hour, WORD minute, WORD second, WORD millisecond);
bool TryEncodeDate(WORD year, WORD month, WORD day, TDateTime& value);
bool TryEncodeTime(WORD hour, WORD minute, WORD second, WORD millisecond, TDateTime& value);
// Decoding rounds to the millisecond; values outside years 1 to 9999 decode as all zero.
void DecodeDate(TDateTime const& value, WORD& year, WORD& month, WORD& day);
void DecodeTime(TDateTime const& value, WORD& hour, WORD& minute, WORD& second, WORD& millisecond);
