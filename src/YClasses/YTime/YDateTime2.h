// The newer date and time values: time of day, calendar date, date-time without a zone, date-time typed UTC
// or local, and date ranges over them.
#pragma once

#include "vcl/DateTime.h"
#include "win32/Time.h"

#include <cstdint>
#include <ctime>
#include <string>

// Time of day (or a duration) in 16-bit fields; normalised only on request.
class YSimpleTime
{
public:
    // Passed by value between UnitToSMIL and SMILToUnit, with separate members for an unknown unit
    // and for no unit.
    enum IESMILUnit
    {
        IE_SMIL_Unknown = 0,
        IE_SMIL_None = 1,
        IE_SMIL_Hours = 2,
        IE_SMIL_Minutes = 3,
        IE_SMIL_Seconds = 4,
        IE_SMIL_Milliseconds = 5
    };

    YSimpleTime() = default;
    // Stores the four values as given: 0, 90, 0, 0 stays 90 minutes until the value is normalised.
    YSimpleTime(unsigned short hours, unsigned short minutes, unsigned short seconds, unsigned short milliseconds)
        : m_Hours(hours), m_Minutes(minutes), m_Seconds(seconds), m_Milliseconds(milliseconds)
    {
    }
    YSimpleTime(YSimpleTime const&) = default;
    YSimpleTime& operator=(YSimpleTime const&) = default;
    virtual ~YSimpleTime() = default;

    virtual void Clear();
    virtual bool IsEmpty() const;
    // Returns nothing, so for a bare time of day a caller who needs the days carried has to use
    // NormalizeAndSet, which reports them.
    virtual void Normalize();
    // Stores the normalised time and returns the whole days carried (negative for a borrow).
    virtual int NormalizeAndSet(int hours, int minutes, int seconds, int milliseconds);
    // The result is 32 bits wide, which holds a little over 1193 hours; longer durations do not
    // fit.
    virtual unsigned int ToMilliseconds() const;
    virtual std::wstring ToWStr() const;

    YSimpleTime& operator+=(YSimpleTime const& other);
    YSimpleTime& operator-=(YSimpleTime const& other);
    YSimpleTime operator+(YSimpleTime const& other) const;
    YSimpleTime operator-(YSimpleTime const& other) const;
    // A bare integer means seconds on a time of day, while on a YSimpleDate it means days.
    YSimpleTime operator+(int seconds) const;
    YSimpleTime operator-(int seconds) const;
    YSimpleTime& operator++();
    YSimpleTime& operator--();
    YSimpleTime operator++(int);
    YSimpleTime operator--(int);

    bool operator==(YSimpleTime const& other) const;
    // The operators !=, >, <= and >= are built from == and <, so a change to those two carries
    // over to the rest. Writing <= as "not greater" holds only while < is a total order that
    // agrees with ==.
    bool operator!=(YSimpleTime const& other) const { return !(*this == other); }
    bool operator<(YSimpleTime const& other) const;
    bool operator>(YSimpleTime const& other) const { return other < *this; }
    bool operator<=(YSimpleTime const& other) const { return !(other < *this); }
    bool operator>=(YSimpleTime const& other) const { return !(*this < other); }

    // SMIL clock values ("1:30.5", "2.5h", "45s", "500ms").
    bool FromSMIL(std::string const& text);
    std::string ToSMIL() const;
    static IESMILUnit UnitToSMIL(std::string const& unit);
    static std::string SMILToUnit(IESMILUnit unit);

    // The fields are unsigned, so a negative part cannot be stored here. A borrow has to be worked
    // out in the int parameters of NormalizeAndSet before the result is written.
    unsigned short m_Hours = 0;
    unsigned short m_Minutes = 0;
    unsigned short m_Seconds = 0;
    unsigned short m_Milliseconds = 0;
};

class YSimpleDateTime;

// Calendar date in 16-bit fields; the week day is filled only by Validate.
class YSimpleDate
{
public:
    // Numbered from Sunday as 0, and the modulo-7 arithmetic in GetWeekNb, GetWeekCount and
    // GetDayOccurrenceCount depends on it. GetWeekBeginsWith translates the locale's own
    // Monday-based numbering into this one.
    enum IEWeekDay
    {
        IE_Sunday = 0,
        IE_Monday = 1,
        IE_Tuesday = 2,
        IE_Wednesday = 3,
        IE_Thursday = 4,
        IE_Friday = 5,
        IE_Saturday = 6
    };
    // Starts at 1 so that a member can be stored in m_Month or handed to the month-length lookup
    // without a shift.
    enum IEMonth
    {
        IE_January = 1,
        IE_February,
        IE_March,
        IE_April,
        IE_May,
        IE_June,
        IE_July,
        IE_August,
        IE_September,
        IE_October,
        IE_November,
        IE_December
    };

    YSimpleDate() = default;
    // Takes day, month, year, the reverse of NormalizeAndSet and the static Normalize, and swapped
    // arguments still compile. Nothing is checked or carried here, so 31, 2, 2021 is stored as it
    // stands until Normalize or Validate is called.
    YSimpleDate(unsigned short day, unsigned short month, unsigned short year)
        : m_Day(day), m_Month(month), m_Year(year)
    {
    }
    YSimpleDate(YSimpleDate const&) = default;
    YSimpleDate& operator=(YSimpleDate const&) = default;
    virtual ~YSimpleDate() = default;

    // Looks at day, month and year only; a week day left over from an earlier Validate does not
    // make the date non-empty.
    virtual bool IsEmpty() const;
    virtual void Normalize();
    // Takes int so that sums and differences may lie outside the calendar, such as month 0 or day
    // -1, before they are brought into range. The normalised year must fit 16 bits. The week day
    // is reset to 0, so Validate has to run again before it is read.
    virtual void NormalizeAndSet(int year, int month, int day);
    // Brings the month into 1-12 and the day into the month, carrying into the year.
    static void Normalize(int& year, int& month, int& day);
    // True when the platform's calendar accepts the date; then sets the week day.
    virtual bool Validate();

    // Adds field by field and normalises once at the end: 2021-01-31 plus one month and one day
    // becomes month 2, day 32, which carries to 2021-03-04.
    YSimpleDate& operator+=(YSimpleDate const& other);
    // Subtracts field by field, so the result may land in a later month than expected: 2021-03-31
    // minus one month is 2021-02-31, which carries to 2021-03-03.
    YSimpleDate& operator-=(YSimpleDate const& other);
    YSimpleDate operator+(YSimpleDate const& other) const;
    YSimpleDate operator-(YSimpleDate const& other) const;
    // The count may be negative, but its magnitude travels in a 16-bit day field and so has to
    // stay within 65535.
    YSimpleDate operator+(int days) const;
    YSimpleDate operator-(int days) const;
    YSimpleDate& operator++();
    YSimpleDate& operator--();
    YSimpleDate operator++(int);
    YSimpleDate operator--(int);

    // The week day takes no part, so a validated date equals the same date before validation.
    bool operator==(YSimpleDate const& other) const;
    bool operator!=(YSimpleDate const& other) const { return !(*this == other); }
    bool operator<(YSimpleDate const& other) const;
    bool operator>(YSimpleDate const& other) const { return other < *this; }
    bool operator<=(YSimpleDate const& other) const { return !(other < *this); }
    bool operator>=(YSimpleDate const& other) const { return !(*this < other); }

    // Measures a minus b from midnight to midnight, so the result is negative when a is the
    // earlier date. It runs through YSimpleDateTime::DeltaSeconds and throws as that does.
    static std::int64_t DeltaSeconds(YSimpleDate const& a, YSimpleDate const& b);
    static int DeltaDays(YSimpleDate const& a, YSimpleDate const& b);
    // Compares year and month and ignores the day: from 2021-01-31 to 2021-02-01 counts as 1 month
    // although only a day has passed.
    static int DeltaMonths(YSimpleDate const& a, YSimpleDate const& b);
    // Compares the year numbers alone, so 2021-01-01 against 2020-12-31 gives 1.
    static int DeltaYears(YSimpleDate const& a, YSimpleDate const& b);

    static bool IsLeap(unsigned int year);
    static unsigned short GetDaysInMonth(IEMonth month, unsigned int year);
    static unsigned short GetDaysInMonth(YSimpleDate const& date);
    // Answers the week day of the 1st of the month, and throws when the platform refuses that
    // date. The overload below does something else: it looks for a given week day on or before a
    // date.
    static IEWeekDay GetFirstWeekDay(IEMonth month, unsigned int year);
    // With 2021-03-05, a Friday, and IE_Monday the answer is 2021-03-01; a date that already falls
    // on the wanted day is returned itself. The result is validated, so its week day is set.
    static YSimpleDate GetFirstWeekDay(YSimpleDate const& date, IEWeekDay weekDay);
    static unsigned int GetDayOccurrenceCount(IEWeekDay weekDay, IEMonth month, unsigned int year);
    // Counts the calendar rows the month touches, including partly filled first and last weeks,
    // for weeks that begin on firstDay.
    static unsigned int GetWeekCount(IEMonth month, unsigned int year, IEWeekDay firstDay);
    // Weeks begin on Monday and week 1 is the one holding the year's first Thursday. Days around
    // New Year can therefore belong to a week of the neighbouring year, and only the number is
    // returned, not that year.
    static unsigned int GetWeekNb(YSimpleDate const& date);
    // The default is returned when the locale's answer is out of range; log decides whether that
    // is also written to the error channel.
    static IEWeekDay GetWeekBeginsWith(IEWeekDay defaultDay, bool log);

    std::wstring ToWStr() const;

    unsigned short m_Day = 0;
    unsigned short m_Month = 0;
    unsigned short m_Year = 0;
    // The value 0 means Sunday but is also what a new or freshly normalised date holds, so it
    // cannot tell whether Validate has run. Writing the other fields directly leaves it as it was.
    unsigned short m_WeekDay = 0;
};

// A date and a time of day without a zone.
class YSimpleDateTime : public YSimpleDate, public YSimpleTime
{
public:
    YSimpleDateTime() = default;
    // Copies both parts unchanged, including the week day of the date; a time of 25 hours is not
    // carried into the day here.
    YSimpleDateTime(YSimpleDate const& date, YSimpleTime const& time) : YSimpleDate(date), YSimpleTime(time) {}
    YSimpleDateTime(YSimpleDateTime const&) = default;
    YSimpleDateTime& operator=(YSimpleDateTime const&) = default;

    using YSimpleDate::NormalizeAndSet;
    using YSimpleTime::NormalizeAndSet;

    // One override replaces the virtual of both bases, so a call through a YSimpleDate or a
    // YSimpleTime reference answers for the whole date-time.
    bool IsEmpty() const override;
    void Normalize() override;
    bool Validate() override;
    virtual YSimpleDate GetDate() const;
    virtual YSimpleTime GetTime() const;
    // Overrides the virtual of YSimpleTime but only hides the non-virtual one of YSimpleDate, so a
    // call through a YSimpleDate reference still prints the date alone.
    std::wstring ToWStr() const override;
    virtual std::string ToStr(std::string const& format) const;
    virtual std::wstring ToWStr(std::wstring const& format) const;
    virtual std::wstring ToWStrWin(unsigned int lcid, unsigned int flags, std::wstring const& format,
                                   bool errorChannel) const;
    virtual std::wstring ToWStrWin(std::wstring const& localeName, unsigned int flags, std::wstring const& format,
                                   bool errorChannel) const;
    virtual std::string ToLocalStr(bool separators, bool dateOnly) const;
    virtual std::wstring ToLocalStrW(bool separators, bool dateOnly) const;

    bool operator==(YSimpleDateTime const& other) const;
    bool operator!=(YSimpleDateTime const& other) const { return !(*this == other); }
    bool operator<(YSimpleDateTime const& other) const;
    bool operator>(YSimpleDateTime const& other) const { return other < *this; }
    bool operator<=(YSimpleDateTime const& other) const { return *this < other || *this == other; }
    bool operator>=(YSimpleDateTime const& other) const { return *this > other || *this == other; }

    YSimpleDateTime& operator+=(YSimpleDateTime const& other);
    YSimpleDateTime& operator-=(YSimpleDateTime const& other);
    YSimpleDateTime& operator+=(YSimpleTime const& other);
    YSimpleDateTime& operator-=(YSimpleTime const& other);
    YSimpleDateTime& operator+=(YSimpleDate const& other);
    YSimpleDateTime& operator-=(YSimpleDate const& other);
    // A bare integer means seconds here, while the inherited date operators take days and
    // YDateTime2 redefines += for days. Check the static type of the left operand before changing
    // such an expression.
    YSimpleDateTime& operator+=(int const& seconds);
    YSimpleDateTime& operator-=(int const& seconds);
    YSimpleDateTime operator+(YSimpleDateTime const& other) const;
    YSimpleDateTime operator-(YSimpleDateTime const& other) const;
    YSimpleDateTime operator+(YSimpleTime const& other) const;
    YSimpleDateTime operator-(YSimpleTime const& other) const;
    YSimpleDateTime operator+(YSimpleDate const& other) const;
    YSimpleDateTime operator-(YSimpleDate const& other) const;
    YSimpleDateTime operator+(int const& seconds) const;
    YSimpleDateTime operator-(int const& seconds) const;

    // Seconds from b to a (a - b), through the 100-ns counts; throws YException when either is out of range.
    static std::int64_t DeltaSeconds(YSimpleDateTime const& a, YSimpleDateTime const& b);
    static std::uint64_t DeltaSecondsAbs(YSimpleDateTime const& a, YSimpleDateTime const& b);
    static int DeltaDays(YSimpleDateTime const& a, YSimpleDateTime const& b);
    static int DeltaMonths(YSimpleDateTime const& a, YSimpleDateTime const& b);
    static int DeltaYears(YSimpleDateTime const& a, YSimpleDateTime const& b);

    // From answers false and leaves the value unchanged when the source is refused.
    bool From(std::tm const& tm);
    // Returns the time value instead of a bool; YDateTime2::To treats a negative one as failure.
    std::time_t To(std::tm& tm) const;
    // The flag chooses whether the fields are filled as local time or as UTC. A plain date-time
    // does not remember the choice, which is why YDateTime2 stores a type next to it.
    bool From(std::time_t time, bool local);
    // The flag tells how the stored fields are to be read, since this class cannot know;
    // YDateTime2 derives it from its type.
    bool To(std::time_t& time, bool utc) const;
    bool From(SYSTEMTIME const& st);
    bool To(SYSTEMTIME& st) const;
    bool From(FILETIME const& ft);
    bool To(FILETIME& ft) const;
    // The count is in 100-ns units from 1601-01-01, the same scale that FILETIME uses.
    bool From(ULARGE_INTEGER const& count);
    bool To(ULARGE_INTEGER& count) const;
    bool From(double const& oleDate);
    bool To(double& oleDate) const;

protected:
    void AddSeconds(std::int64_t seconds);
    void NormalizeWithCarry(int year, int month, int day, int hours, int minutes, int seconds, int milliseconds);
};

// A date-time that knows whether its fields are UTC or local time.
class YDateTime2 : public YSimpleDateTime
{
public:
    // Says how the fields are to be read. An unspecified type makes both IsUTC and IsLocal false,
    // so testing only one of them does not settle the other.
    enum IEType
    {
        IE_Type_Unspecified = 0,
        IE_Type_UTC = 1,
        IE_Type_Local = 2
    };

    YDateTime2() = default;
    explicit YDateTime2(IEType type);
    // Throw the runtime's Exception for a date the platform refuses.
    YDateTime2(YSimpleDateTime const& dateTime, IEType type);
    YDateTime2(YSimpleDate const& date, YSimpleTime const& time, IEType type);
    YDateTime2(YDateTime2 const&) = default;
    YDateTime2& operator=(YDateTime2 const&) = default;
    YDateTime2& operator=(YSimpleDateTime const& dateTime);

    bool Set(YSimpleDateTime const& dateTime, IEType type);
    bool Set(YSimpleDate const& date, YSimpleTime const& time, IEType type);
    bool Set(YSimpleTime const& time);
    bool Set(YSimpleTime const& time, IEType type);
    bool Set(YSimpleDate const& date);
    bool Set(YSimpleDate const& date, IEType type);
    // Date and time fields 0; the week day and the type stay.
    void Clear() override;
    void SetToNowUTC();
    void SetToNowLocal();
    static YDateTime2 NowUTC();
    static YDateTime2 NowLocal();
    static YDateTime2 GetMinValue();
    static YDateTime2 GetMaxValue();

    bool IsEmpty() const override;
    unsigned short GetYear() const { return m_Year; }
    unsigned short GetMonth() const { return m_Month; }
    unsigned short GetDay() const { return m_Day; }
    unsigned short GetWeekDay() const { return m_WeekDay; }
    unsigned short GetHour() const { return m_Hours; }
    unsigned short GetMin() const { return m_Minutes; }
    unsigned short GetSec() const { return m_Seconds; }
    bool IsUTC() const { return m_Type == IE_Type_UTC; }
    bool IsLocal() const { return m_Type == IE_Type_Local; }
    IEType GetType() const { return m_Type; }
    YSimpleDate GetDate() const override;
    YSimpleTime GetTime() const override;
    YSimpleDateTime GetDateTime() const;

    using YSimpleDateTime::operator==;
    using YSimpleDateTime::operator!=;
    using YSimpleDateTime::operator<;
    using YSimpleDateTime::operator>;
    using YSimpleDateTime::operator<=;
    using YSimpleDateTime::operator>=;
    // Compares against a calendar date. Declaring these overloads hides the inherited ones, hence
    // the using lines above. Two YDateTime2 values still pick the YSimpleDateTime overload, the
    // nearer base, whose operands carry no type; bring both to the same type before ordering them.
    bool operator==(YSimpleDate const& date) const;
    bool operator!=(YSimpleDate const& date) const;
    bool operator<(YSimpleDate const& date) const;
    bool operator>(YSimpleDate const& date) const;
    bool operator<=(YSimpleDate const& date) const;
    bool operator>=(YSimpleDate const& date) const;

    YDateTime2& operator+=(YDateTime2 const& other);
    YDateTime2& operator-=(YDateTime2 const& other);
    YDateTime2& operator+=(YSimpleDateTime const& other);
    YDateTime2& operator-=(YSimpleDateTime const& other);
    YDateTime2& operator+=(YSimpleTime const& other);
    YDateTime2& operator-=(YSimpleTime const& other);
    // Whole days.
    YDateTime2& operator+=(int const& days);
    YDateTime2& operator-=(int const& days);
    YDateTime2 operator+(YDateTime2 const& other) const;
    YDateTime2 operator-(YDateTime2 const& other) const;
    YDateTime2 operator+(YSimpleDateTime const& other) const;
    YDateTime2 operator-(YSimpleDateTime const& other) const;
    // Seconds, not days.
    YDateTime2 operator+(int seconds) const;
    YDateTime2 operator-(int seconds) const;
    YDateTime2& operator++();
    YDateTime2& operator--();
    YDateTime2 operator++(int);
    YDateTime2 operator--(int);

    using YSimpleDateTime::From;
    using YSimpleDateTime::To;
    // The inherited one-argument forms have no type to record; use these when the source's zone is
    // known.
    bool From(SYSTEMTIME const& st, IEType type);
    bool From(FILETIME const& ft, IEType type);
    bool From(ULARGE_INTEGER const& count, IEType type);

    // The result must come back typed UTC: To for a TDateTime and ToTime2001 call themselves on it
    // and stop only because the type then matches.
    bool GetUTC(YDateTime2& out) const;
    // The result must come back typed local, for the same reason as with GetUTC. A false answer
    // means that out must not be used.
    bool GetLocal(YDateTime2& out, bool fileTimeRoute = false) const;
    static int UTCToLocalDeltaSeconds(YDateTime2 const& value);

    std::wstring ToWStr() const override;
    std::string ToStr(std::string const& format) const override;
    std::wstring ToWStr(std::wstring const& format) const override;
    std::string ToLocalStr(bool separators, bool dateOnly) const override;
    std::wstring ToLocalStrW(bool separators, bool dateOnly) const override;
    static std::string ToStr(IEType type);
    static std::wstring ToWStr(IEType type);
    void Log() const;

    // Standard library, runtime and OLE conversions.
    bool From(std::time_t time, IEType type);
    bool To(std::time_t& time) const;
    bool From(std::tm const& tm, IEType type);
    // The std::tm holds local time unless asIs asks for the fields as they stand.
    bool To(std::tm& tm, bool asIs) const;
    // Overwrites date, time and type without checking and leaves the week day alone, so Validate
    // has to run before that is read.
    void From(TDateTime const& value, IEType type);
    // The type names the zone wanted in the output, not the zone of this value; a failed
    // conversion throws.
    void To(TDateTime& value, IEType type) const;
    // Unlike To, accepts an empty value and answers 0.0 for it.
    TDateTime ToTDateTime(IEType type) const;
    bool From(double const& oleDate, IEType type);
    // Seconds from 2001-01-01 in UTC; 0 stands for no date and empties the value.
    bool FromTime2001(std::int64_t seconds);
    // A plain int argument is ambiguous between the two overloads, so callers have to pass a
    // 64-bit integer or a double.
    bool FromTime2001(double seconds);
    // Converts to UTC first where needed. An empty value gives 0, the count FromTime2001 turns
    // back into an empty one.
    bool ToTime2001(std::int64_t& seconds) const;

    // ISO 8601: "2021-03-05T07:08:09Z", basic form "20210305T070809"; IE_Type_Unspecified lets a final Z decide.
    bool FromISO(std::string const& text, IEType type);
    bool FromISO(std::wstring const& text, IEType type);
    std::string ToISO(bool separators, bool dateOnly, IEType type) const;
    std::wstring ToISOW(bool separators, bool dateOnly, IEType type) const;

private:
    // Converts a 100-ns count back; false leaves the value unchanged.
    bool SetCount(std::uint64_t count, IEType type);

    // A default-constructed value is therefore an empty UTC one.
    IEType m_Type = IE_Type_UTC;
};

// What both date ranges share: the two ends, their differences, intersection and trimming.
template <class T> class YDateSpan
{
public:
    bool operator==(YDateSpan const& other) const
    {
        return m_StartDate == other.m_StartDate && m_EndDate == other.m_EndDate;
    }
    // Start minus end, as it always was: an ordered range gives 0 or a negative count.
    std::int64_t DeltaSeconds() const { return YSimpleDateTime::DeltaSeconds(m_StartDate, m_EndDate); }
    // Truncates towards zero: an ordered range of 36 hours gives -129600 seconds and so -1 day.
    int DeltaDays() const { return static_cast<int>(DeltaSeconds() / 86400); }
    int DeltaMonths() const { return YSimpleDateTime::DeltaMonths(m_StartDate, m_EndDate); }
    int DeltaYears() const { return YSimpleDateTime::DeltaYears(m_StartDate, m_EndDate); }
    // Strict leaves out ranges that merely touch: 1 to 5 and 5 to 9 intersect only when strict is
    // false. Both ranges have to be ordered for the test to hold.
    bool Intersect(YDateSpan const& other, bool strict) const
    {
        if (strict)
            return m_StartDate < other.m_EndDate && m_EndDate > other.m_StartDate;
        return m_StartDate <= other.m_EndDate && m_EndDate >= other.m_StartDate;
    }
    // Cuts the other range off this one's end; a range left empty becomes the empty range.
    void ExcludeFront(YDateSpan const& other)
    {
        bool clear = false;
        if (other.m_StartDate >= m_StartDate)
        {
            if (other.m_EndDate <= m_EndDate)
            {
                // Everything from the other's start onwards goes, including what lies behind its
                // end: 1 to 10 without 4 to 6 leaves 1 to 4.
                m_EndDate = other.m_StartDate;
                // Happens when both ranges start together, since the end has just been moved onto
                // the start.
                clear = m_StartDate == m_EndDate;
            }
        }
        else
            clear = other.m_EndDate >= m_EndDate;
        if (clear)
        {
            // For typed ends this also resets the type to the default, UTC, whatever it was
            // before.
            m_StartDate = T();
            m_EndDate = T();
        }
    }

    T m_StartDate;
    T m_EndDate;

protected:
    void SetOrdered(T const& start, T const& end)
    {
        // The comparison looks at the fields only, so typed ends should share one type. The
        // arguments must not be this span's own members, because m_StartDate is overwritten before
        // the end is assigned.
        bool const swap = start > end;
        m_StartDate = swap ? end : start;
        m_EndDate = swap ? start : end;
    }
};

// A span between two typed date-times; the constructors keep the order given.
class YDateRange : public YDateSpan<YDateTime2>
{
public:
    YDateRange() = default;
    // A start later than the end stays that way; DeltaSeconds is then positive, and Intersect,
    // which expects ordered ends, may answer false for a range in between.
    YDateRange(YDateTime2 const& start, YDateTime2 const& end);
    YDateRange(std::wstring const& start, std::wstring const& end);

    void Set(YDateTime2 const& start, YDateTime2 const& end);
};

// A span between two zone-less date-times, always ordered.
class YSimpleDateRange : public YDateSpan<YSimpleDateTime>
{
public:
    YSimpleDateRange() = default;
    // The stored ends carry no type, so it cannot be asked for afterwards.
    YSimpleDateRange(YDateTime2 const& start, YDateTime2 const& end);
    YSimpleDateRange(YSimpleDateTime const& start, YSimpleDateTime const& end);
    YSimpleDateRange(std::wstring const& start, std::wstring const& end);

    void Set(YSimpleDateTime const& start, YSimpleDateTime const& end);
};
