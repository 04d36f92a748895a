/*
 * Builds and changes date ranges from pairs of date-times or ISO texts. Where two typed ends are
 * compared, a mismatch is logged with both ends and then thrown as an Exception, while text that
 * does not parse is reported through Y_THROW. The simple range checks the types while it still has
 * YDateTime2 values and then hands plain date-times to its own Set.
 */
#include "YTime/YDateTime2.h"

#include "YLogger/YLogger.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

namespace
{
char const* TypeName(YDateTime2 const& value)
{
    return value.IsLocal() ? "Local" : "UTC";
}

[[noreturn]] void ThrowTypesDiffer()
{
    throw Exception(L"Start and end date types are different");
}

// Logs both ends and throws when their types differ; the typed range names a type Local/UTC, the simple one by its
// enum.
void RequireSameType(YDateTime2 const& start, YDateTime2 const& end, bool localOrUtcNames)
{
    // The flag changes just the wording of the log line; the check and the exception are the same
    // for both kinds of range.
    if (start.GetType() == end.GetType())
        return;
    if (localOrUtcNames)
        YLogLine(LOG_CH_INFO) << "Start date - " << start.ToWStr() << " " << TypeName(start) << " - end date - "
                              << end.ToWStr() << " " << TypeName(end);
    else
        YLogLine(LOG_CH_INFO) << "Start date - " << start.ToWStr() << " " << YDateTime2::ToStr(start.GetType())
                              << " - end date - " << end.ToWStr() << " " << YDateTime2::ToStr(end.GetType());
    ThrowTypesDiffer();
}
} // namespace

YDateRange::YDateRange(YDateTime2 const& start, YDateTime2 const& end)
{
    RequireSameType(start, end, true);
    // The ends are stored in the order given; Set passes its ends through SetOrdered instead.
    m_StartDate = start;
    m_EndDate = end;
}

YDateRange::YDateRange(std::wstring const& start, std::wstring const& end)
{
    if (!m_StartDate.FromISO(start, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid start date - " + start);
    if (!m_EndDate.FromISO(end, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid end date - " + end);
}

void YDateRange::Set(YDateTime2 const& start, YDateTime2 const& end)
{
    // Checked before anything is stored, so a mismatch throws and leaves the range with its
    // previous ends.
    RequireSameType(start, end, true);
    SetOrdered(start, end);
}

YSimpleDateRange::YSimpleDateRange(YDateTime2 const& start, YDateTime2 const& end)
{
    RequireSameType(start, end, false);
    Set(start.GetDateTime(), end.GetDateTime());
}

YSimpleDateRange::YSimpleDateRange(YSimpleDateTime const& start, YSimpleDateTime const& end)
{
    Set(start, end);
}

YSimpleDateRange::YSimpleDateRange(std::wstring const& start, std::wstring const& end)
{
    YDateTime2 first, second;
    if (!first.FromISO(start, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid start date - " + start);
    if (!second.FromISO(end, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid end date - " + end);
    // The last point where the types can be compared, because the Set overload called next makes
    // no such check.
    RequireSameType(first, second, false);
    Set(first.GetDateTime(), second.GetDateTime());
}

void YSimpleDateRange::Set(YSimpleDateTime const& start, YSimpleDateTime const& end)
{
    SetOrdered(start, end);
}
