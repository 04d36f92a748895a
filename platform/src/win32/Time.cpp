#include "win32/Time.h"

#include "win32/ForkSafety.h"
#include "win32/PathEdge.h"

#include "core/CivilDate.h"
#include "core/Utf.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
using core::DaysFromCivil;
using core::kMsPerDay;
using core::kTicksPerDay;
using core::kTicksPerMs;
using core::kTicksPerSecond;

WORD WeekDay(std::int64_t days)
{
    return static_cast<WORD>(core::WeekDayFromDays(days));
}

bool IsValidDate(std::int64_t year, unsigned month, unsigned day, std::int64_t minYear, std::int64_t maxYear)
{
    return year >= minYear && year <= maxYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= core::DaysInMonth(year, month);
}

bool IsValidTime(SYSTEMTIME const& st)
{
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

constexpr std::int64_t kMinYear = 1601;
constexpr std::int64_t kMaxYear = 30827;

bool IsValidSystemTime(SYSTEMTIME const* st)
{
    return st != nullptr && IsValidDate(st->wYear, st->wMonth, st->wDay, kMinYear, kMaxYear) && IsValidTime(*st);
}

std::uint64_t MaxTicks()
{
    return static_cast<std::uint64_t>((DaysFromCivil(kMaxYear + 1, 1, 1) - core::kFileTimeEpochDays) * kTicksPerDay -
                                      1);
}

std::uint64_t TicksOf(FILETIME const& ft)
{
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void SetTicks(FILETIME& ft, std::uint64_t ticks)
{
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// Days since 1970 and milliseconds of the day → SYSTEMTIME (no range check).
void FillSystemTime(std::int64_t days, std::int64_t msOfDay, SYSTEMTIME& st)
{
    core::CivilDate const date = core::CivilFromDays(days);
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    st.wDayOfWeek = WeekDay(days);
    st.wHour = static_cast<WORD>(msOfDay / 3600000);
    st.wMinute = static_cast<WORD>(msOfDay / 60000 % 60);
    st.wSecond = static_cast<WORD>(msOfDay / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(msOfDay % 1000);
}

std::int64_t SecondsOfDay(SYSTEMTIME const& st)
{
    return st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

// Calendar seconds since 1970 → days since 1970 and the seconds of the day (0 to 86399), before 1970 too.
std::int64_t DaysOf(std::int64_t seconds, std::int64_t& secondsOfDay)
{
    std::int64_t days = seconds / 86400;
    secondsOfDay = seconds % 86400;
    if (secondsOfDay < 0)
    {
        secondsOfDay += 86400;
        --days;
    }
    return days;
}

// Calendar seconds since 1970 → SYSTEMTIME within the Win32 range, keeping the given milliseconds.
bool SecondsToSystemTime(std::int64_t seconds, WORD ms, SYSTEMTIME& st)
{
    std::int64_t rest = 0;
    std::int64_t const days = DaysOf(seconds, rest);
    std::int64_t const year = core::CivilFromDays(days).year;
    if (year < kMinYear || year > kMaxYear)
        return false;
    FillSystemTime(days, rest * 1000 + ms, st);
    return true;
}

std::int64_t SystemTimeToSeconds(SYSTEMTIME const& st)
{
    return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + SecondsOfDay(st);
}

void NowRealtime(std::int64_t& seconds, std::int64_t& nanoseconds)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    seconds = ts.tv_sec;
    nanoseconds = ts.tv_nsec;
}

// The zone's offset east of UTC in seconds at the instant, from the process's zone rules.
bool LocalOffsetAt(std::int64_t seconds, long& offset)
{
    time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    offset = tm.tm_gmtoff;
    return true;
}

// The zone's offset east of UTC now, noted in a child made by fork; TZ read again elsewhere.
bool LocalOffsetNow(std::int64_t seconds, long& offset)
{
    if (!platform::LocalTimeFromNote())
        ::tzset();
    std::tm tm{};
    if (!platform::LocalTimeOf(seconds, tm, true))
        return false;
    offset = tm.tm_gmtoff;
    return true;
}

// The zone in force over a span of time, as the C library's local readings found it.
struct ZoneSpan
{
    std::int64_t from; // its first instant (seconds since 1970)
    long offset;       // east of UTC
    bool daylight;     // daylight time
    char name[32];
};

// The zone as the C library's readings found it from a year before the note was made to two years after: the spans
// between its changes, found by reading each day (the note's own instant one of them) and then the second of each
// change between two days that differ. A span shorter than a day between two days of the same zone is not seen. A
// zone that changes more often than the note holds keeps the changes after the note's instant that fit, then those
// nearest before it.
constexpr int kMaxSpans = 32;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kYear = 366 * kDay;
constexpr std::int64_t kNotedBefore = kYear;
constexpr std::int64_t kNotedAfter = 2 * kYear;

struct ZoneNote
{
    std::uint64_t zoneKey; // TZ's value when the note was made
    std::int64_t made;     // the instant it was made for
    std::int64_t end;      // the first instant the spans do not reach
    int count;             // 1 to kMaxSpans
    ZoneSpan spans[kMaxSpans];
    ZoneSpan ruleStandard; // the rule's standard time when no span is one (its name empty when unknown)
};

// The reading's own zone: its offset, daylight flag and name (tm_zone, never tzname, which another thread's reading
// of another date changes).
struct ZoneReading
{
    long offset;
    bool daylight;
    char const* name;
};

// TZ's value, hashed (0 when unset).
std::uint64_t ZoneKey()
{
    char const* zone = std::getenv("TZ");
    if (zone == nullptr)
        return 0;
    std::uint64_t hash = 14695981039346656037ull;
    for (; *zone != 0; ++zone)
        hash = (hash ^ static_cast<unsigned char>(*zone)) * 1099511628211ull;
    return hash | 1;
}

std::atomic<void (*)(std::int64_t)> g_ZoneReadingHook{nullptr};

bool ReadZone(std::int64_t seconds, ZoneReading& reading)
{
    if (auto const hook = g_ZoneReadingHook.load(std::memory_order_relaxed))
        hook(seconds);
    time_t const t = static_cast<time_t>(seconds);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr)
        return false;
    reading = ZoneReading{tm.tm_gmtoff, tm.tm_isdst > 0, tm.tm_zone != nullptr ? tm.tm_zone : ""};
    return true;
}

bool SameZone(ZoneSpan const& span, long offset, bool daylight, char const* name)
{
    return span.offset == offset && span.daylight == daylight &&
           std::strncmp(span.name, name, sizeof(span.name) - 1) == 0;
}

bool SameZone(ZoneReading const& a, ZoneReading const& b)
{
    return a.offset == b.offset && a.daylight == b.daylight && std::strcmp(a.name, b.name) == 0;
}

void CopyZoneName(char const* name, std::size_t length, char (&out)[32])
{
    std::size_t const n = name == nullptr ? 0 : ::strnlen(name, std::min(length, sizeof(out) - 1));
    if (n > 0)
        std::memcpy(out, name, n);
    out[n] = 0;
}

void SetSpan(ZoneSpan& span, std::int64_t from, ZoneReading const& reading)
{
    span.from = from;
    span.offset = reading.offset;
    span.daylight = reading.daylight;
    CopyZoneName(reading.name, sizeof(span.name), span.name);
}

// Each change between two instants whose readings differ, in order, given to `add`: the first second of one zone after
// another, found by halving. False when a reading fails.
template <class Add>
bool FindChanges(std::int64_t low, ZoneReading previous, std::int64_t high, ZoneReading const& last, Add const& add)
{
    while (!SameZone(last, previous))
    {
        std::int64_t top = high;
        ZoneReading changed = last;
        while (top - low > 1)
        {
            std::int64_t const middle = low + (top - low) / 2;
            ZoneReading between{};
            if (!ReadZone(middle, between))
                return false;
            if (SameZone(between, previous))
                low = middle;
            else
            {
                top = middle;
                changed = between;
            }
        }
        add(top, changed);
        previous = changed;
        low = top;
    }
    return true;
}

// The standard time of a POSIX TZ rule, read as the C library reads it: the first name (three letters or more, or
// three characters or more between '<' and '>') and the offset after it ([+-]hh[:mm[:ss]], west of UTC).
bool RuleStandardTime(char const* rule, ZoneSpan& standard)
{
    auto const letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto const digit = [](char c) { return c >= '0' && c <= '9'; };
    char const* name = rule;
    char const* p = rule;
    while (letter(*p))
        ++p;
    if (p - name < 3)
    {
        if (*rule != '<')
            return false;
        name = p = rule + 1;
        while (letter(*p) || digit(*p) || *p == '+' || *p == '-')
            ++p;
        if (*p != '>' || p - name < 3)
            return false;
    }
    std::size_t const length = static_cast<std::size_t>(p - name);
    if (*p == '>')
        ++p;
    long const sign = *p == '-' ? 1 : -1;
    if (*p == '+' || *p == '-')
        ++p;
    if (!digit(*p))
        return false;
    long parts[3] = {};
    long const limits[3] = {24, 59, 59};
    for (int i = 0; i < 3; ++i)
    {
        while (digit(*p))
            parts[i] = std::min(parts[i] * 10 + (*p++ - '0'), limits[i]);
        if (*p != ':' || !digit(p[1]))
            break;
        ++p;
    }
    standard.from = 0;
    standard.offset = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
    standard.daylight = false;
    CopyZoneName(name, length, standard.name);
    return true;
}

// The POSIX rule the C library reads the zone by: the last line of the zone file that TZ names (/etc/localtime when TZ
// is unset; a name without a leading '/' under TZDIR or /usr/share/zoneinfo), else TZ itself. Empty when there is none.
std::string ZoneRule()
{
    char const* zone = std::getenv("TZ");
    if (zone != nullptr && *zone == ':')
        ++zone;
    if (zone != nullptr && *zone == 0)
        return std::string();
    std::string path = zone == nullptr ? "/etc/localtime" : zone;
    if (path[0] != '/')
    {
        char const* folder = std::getenv("TZDIR");
        path = std::string(folder != nullptr && *folder != 0 ? folder : "/usr/share/zoneinfo") + "/" + path;
    }
    int const file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return zone == nullptr ? std::string() : zone;
    // A version 2 file or later ends with its rule between two line ends.
    char head[5] = {};
    char tail[256] = {};
    off_t const size = ::lseek(file, 0, SEEK_END);
    off_t const from = std::max<off_t>(size - static_cast<off_t>(sizeof(tail)), 0);
    bool const isZoneFile =
        ::pread(file, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) && std::memcmp(head, "TZif", 4) == 0;
    ssize_t const read = isZoneFile && head[4] >= '2' ? ::pread(file, tail, sizeof(tail), from) : 0;
    ::close(file);
    if (!isZoneFile)
        return zone == nullptr ? std::string() : zone;
    if (read < 2 || tail[read - 1] != '\n')
        return std::string();
    char const* const last = tail + read - 1;
    char const* first = last;
    while (first > tail && first[-1] != '\n')
        --first;
    return first > tail ? std::string(first, last) : std::string();
}

// The span in force at the instant: the first before the spans, the last after them.
ZoneSpan const& SpanAt(ZoneNote const& note, std::int64_t seconds)
{
    ZoneSpan const* const after =
        std::upper_bound(note.spans + 1, note.spans + note.count, seconds,
                         [](std::int64_t instant, ZoneSpan const& span) { return instant < span.from; });
    return after[-1];
}

// Whether the C library's zone gives the note back: at each change's first second and the second before it, and every
// 30th day the note read. A note read in part under other rules (another thread's reading read a new TZ meanwhile)
// differs from them there.
bool NoteHolds(ZoneNote const& note)
{
    ZoneReading reading{};
    auto const holds = [&reading](std::int64_t seconds, ZoneSpan const& span) {
        return ReadZone(seconds, reading) && SameZone(span, reading.offset, reading.daylight, reading.name);
    };
    for (int i = 1; i < note.count; ++i)
        if (!holds(note.spans[i].from, note.spans[i]) || !holds(note.spans[i].from - 1, note.spans[i - 1]))
            return false;
    constexpr std::int64_t kStep = 30 * kDay;
    for (std::int64_t day = note.made - (note.made - note.spans[0].from) / kStep * kStep; day < note.end; day += kStep)
        if (!holds(day, SpanAt(note, day)))
            return false;
    return true;
}

// Reads the process's zone around the instant into the note, first after it (the changes that fit), then back from it
// while there is room. False when a reading fails, when the zone read again does not give the note back (another
// thread's reading read a new TZ meanwhile: NoteHolds), or when TZ is no longer zoneKey once it is made.
bool MakeNote(std::int64_t now, std::uint64_t zoneKey, ZoneNote& note)
{
    note.zoneKey = zoneKey;
    note.made = now;
    note.end = now + kNotedAfter;
    note.ruleStandard = ZoneSpan{};
    ZoneReading atNow{};
    if (!ReadZone(now, atNow))
        return false;
    constexpr int kChanges = kMaxSpans - 1;
    ZoneSpan after[kChanges];
    int afterCount = 0;
    ZoneReading earlier = atNow;
    for (std::int64_t low = now, day = now + kDay; day <= note.end; low = day, day += kDay)
    {
        ZoneReading reading{};
        if (!ReadZone(day, reading) ||
            !FindChanges(low, earlier, day, reading, [&](std::int64_t from, ZoneReading const& zone) {
                if (afterCount < kChanges)
                    SetSpan(after[afterCount++], from, zone);
                else
                    note.end = std::min(note.end, from);
            }))
            return false;
        earlier = reading;
    }
    // Back from the instant: each day's changes, nearest first, while they all fit.
    ZoneSpan before[kChanges]; // the nearest first
    int beforeCount = 0;
    std::int64_t first = now;
    ZoneReading later = atNow;
    for (std::int64_t day = now - kDay; day >= now - kNotedBefore && beforeCount < kChanges - afterCount; day -= kDay)
    {
        ZoneReading reading{};
        ZoneSpan found[kChanges];
        int count = 0;
        if (!ReadZone(day, reading) ||
            !FindChanges(day, reading, first, later, [&](std::int64_t from, ZoneReading const& zone) {
                if (count < kChanges)
                    SetSpan(found[count], from, zone);
                ++count;
            }))
            return false;
        if (beforeCount + count > kChanges - afterCount)
            break;
        while (count > 0)
            before[beforeCount++] = found[--count];
        first = day;
        later = reading;
    }
    note.count = 0;
    SetSpan(note.spans[note.count++], first, later);
    while (beforeCount > 0)
        note.spans[note.count++] = before[--beforeCount];
    for (int i = 0; i < afterCount; ++i)
        note.spans[note.count++] = after[i];
    bool const standard =
        std::any_of(note.spans, note.spans + note.count, [](ZoneSpan const& span) { return !span.daylight; });
    if (!standard)
        RuleStandardTime(ZoneRule().c_str(), note.ruleStandard);
    return NoteHolds(note) && ZoneKey() == zoneKey;
}

// Whether a reading of the time now at the instant keeps the note: from the note's instant to a year after it, and
// no further than its spans reach.
bool NoteCovers(ZoneNote const& note, std::int64_t now)
{
    return note.made <= now && now < std::min(note.end, note.made + kYear);
}

// The instant of a local reading.
std::int64_t InstantOf(std::tm const& local)
{
    return DaysFromCivil(local.tm_year + 1900ll, static_cast<unsigned>(local.tm_mon + 1),
                         static_cast<unsigned>(local.tm_mday)) *
               86400 +
           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec - local.tm_gmtoff;
}

// Two notes, one published. Notes are written one at a time (a reading that finds another noting leaves its own),
// into the note not published, which is published once whole: a child made by fork while a note was being written
// finds the one before it. A child writes none.
class ZoneNotes
{
public:
    // After a local reading of the time now: the note published is kept while TZ is what it was made under, the
    // instant is within a year after the note's and within its spans, and its span there is the reading's zone; else a
    // note is made (TZ read again first when it changed), which holds the reading's zone at the instant. With `copy`,
    // the note then published is copied there. False when another thread is noting, or no note could be made.
    bool Renew(std::int64_t now, std::tm const& local, ZoneNote* copy)
    {
        if (m_Writing.exchange(true, std::memory_order_acquire))
            return false;
        std::uint64_t const zoneKey = ZoneKey();
        ZoneNote const* published = Published();
        bool const kept = published != nullptr && published->zoneKey == zoneKey && NoteCovers(*published, now) &&
                          SameZone(SpanAt(*published, now), local.tm_gmtoff, local.tm_isdst > 0,
                                   local.tm_zone != nullptr ? local.tm_zone : "");
        if (!kept)
        {
            // A note made while TZ changed is not kept: it is made again, TZ read again, a few times at most.
            std::uint64_t key = zoneKey;
            int const next = m_Published.load(std::memory_order_relaxed) == 1 ? 2 : 1;
            for (int tries = 0; tries < kTries; ++tries)
            {
                if (tries > 0)
                    key = ZoneKey();
                if (tries > 0 || published == nullptr || published->zoneKey != key)
                    ::tzset();
                if (MakeNote(now, key, m_Notes[next - 1]))
                {
                    m_Published.store(next, std::memory_order_release);
                    m_Made.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
            }
            published = Published();
        }
        if (copy != nullptr && published != nullptr)
            *copy = *published;
        m_Writing.store(false, std::memory_order_release);
        return published != nullptr;
    }

    // The note published; null when none was.
    ZoneNote const* Published() const
    {
        int const published = m_Published.load(std::memory_order_acquire);
        return published == 0 ? nullptr : &m_Notes[published - 1];
    }

    // How many notes were made.
    std::uint64_t Made() const { return m_Made.load(std::memory_order_relaxed); }

private:
    static constexpr int kTries = 3;
    ZoneNote m_Notes[2] = {};
    std::atomic<int> m_Published{0}; // 0: none; else the note's index + 1
    std::atomic<bool> m_Writing{false};
    std::atomic<std::uint64_t> m_Made{0};
};

// Constant-initialised: a reading at any unit's static initialisation may note.
ZoneNotes g_ZoneNotes;

// A zone given explicitly: its fixed standard offset. Zones with daylight rules are not supported.
bool FixedZoneOffset(TIME_ZONE_INFORMATION const& zone, long& offset)
{
    if (zone.DaylightDate.wMonth != 0)
        return false;
    offset = -60L * (static_cast<long>(zone.Bias) + zone.StandardBias);
    return true;
}
} // namespace

void GetSystemTime(SYSTEMTIME* systemTime)
{
    if (systemTime == nullptr)
        return;
    std::int64_t seconds = 0, ns = 0;
    NowRealtime(seconds, ns);
    SecondsToSystemTime(seconds, static_cast<WORD>(ns / 1000000), *systemTime);
}

namespace
{
std::atomic<ULONGLONG> g_TickCountOffset{0};
} // namespace

void platform::SetTickCountOffset(ULONGLONG milliseconds)
{
    g_TickCountOffset = milliseconds;
}

ULONGLONG GetTickCount64()
{
    struct timespec up
    {
    };
    ::clock_gettime(CLOCK_BOOTTIME, &up);
    return static_cast<ULONGLONG>(up.tv_sec) * 1000ull + static_cast<ULONGLONG>(up.tv_nsec) / 1000000ull +
           g_TickCountOffset.load();
}

DWORD GetTickCount()
{
    return static_cast<DWORD>(GetTickCount64());
}

namespace
{
void CopyWideName(char const* name, WCHAR* out)
{
    std::wstring const wide = platform::Utf8ToUtf32(name ? name : "");
    for (std::size_t i = 0; i < wide.size() && i < 31; ++i)
        out[i] = wide[i];
}

// The zone of a note at the instant: its standard time is the standard span nearest it (the one in force, else the
// next, else the last before it; when there is none, the rule's standard time, else the span in force), its daylight
// time the next daylight span from the one in force (none: no daylight time).
DWORD NotedTimeZoneInformation(ZoneNote const* note, std::int64_t now, TIME_ZONE_INFORMATION& timeZone)
{
    if (note == nullptr)
    {
        CopyWideName("UTC", timeZone.StandardName);
        CopyWideName("UTC", timeZone.DaylightName);
        return TIME_ZONE_ID_UNKNOWN;
    }
    int current = note->count - 1;
    while (current > 0 && note->spans[current].from > now)
        --current;
    int standardAt = current;
    while (standardAt < note->count && note->spans[standardAt].daylight)
        ++standardAt;
    if (standardAt == note->count)
    {
        standardAt = current;
        while (standardAt >= 0 && note->spans[standardAt].daylight)
            --standardAt;
    }
    int daylightAt = current;
    while (daylightAt < note->count && !note->spans[daylightAt].daylight)
        ++daylightAt;
    ZoneSpan const& standard = standardAt >= 0                   ? note->spans[standardAt]
                               : note->ruleStandard.name[0] != 0 ? note->ruleStandard
                                                                 : note->spans[current];
    timeZone.Bias = static_cast<LONG>(-standard.offset / 60);
    CopyWideName(standard.name, timeZone.StandardName);
    if (daylightAt == note->count)
    {
        CopyWideName(standard.name, timeZone.DaylightName);
        return TIME_ZONE_ID_UNKNOWN;
    }
    ZoneSpan const& daylight = note->spans[daylightAt];
    CopyWideName(daylight.name, timeZone.DaylightName);
    timeZone.DaylightBias = static_cast<LONG>(-(daylight.offset - standard.offset) / 60);
    return daylightAt == current ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
} // namespace

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* timeZone)
{
    if (!timeZone)
        return TIME_ZONE_ID_UNKNOWN;
    *timeZone = TIME_ZONE_INFORMATION{};
    std::int64_t const now = std::time(nullptr);
    if (platform::LocalTimeFromNote())
        return NotedTimeZoneInformation(g_ZoneNotes.Published(), now, *timeZone);
    // From the readings' own zones, as a child made by fork reads them.
    ::tzset();
    time_t const t = static_cast<time_t>(now);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return NotedTimeZoneInformation(nullptr, now, *timeZone);
    ZoneNote note{};
    if (!g_ZoneNotes.Renew(now, local, &note) && !MakeNote(now, ZoneKey(), note))
        return NotedTimeZoneInformation(nullptr, now, *timeZone);
    return NotedTimeZoneInformation(&note, now, *timeZone);
}

void GetLocalTime(SYSTEMTIME* localTime)
{
    if (localTime == nullptr)
        return;
    std::int64_t seconds = 0, ns = 0;
    NowRealtime(seconds, ns);
    long offset = 0;
    LocalOffsetNow(seconds, offset);
    SecondsToSystemTime(seconds + offset, static_cast<WORD>(ns / 1000000), *localTime);
}

void GetSystemTimeAsFileTime(FILETIME* fileTime)
{
    if (fileTime == nullptr)
        return;
    std::int64_t seconds = 0, ns = 0;
    NowRealtime(seconds, ns);
    std::int64_t const ticks = (seconds + core::kFileTimeToUnixSeconds) * kTicksPerSecond + ns / 100;
    SetTicks(*fileTime, static_cast<std::uint64_t>(ticks));
}

BOOL SystemTimeToFileTime(SYSTEMTIME const* systemTime, FILETIME* fileTime)
{
    if (fileTime == nullptr || !IsValidSystemTime(systemTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int64_t const days =
        DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) - core::kFileTimeEpochDays;
    std::int64_t const ticks =
        days * kTicksPerDay + SecondsOfDay(*systemTime) * kTicksPerSecond + systemTime->wMilliseconds * kTicksPerMs;
    SetTicks(*fileTime, static_cast<std::uint64_t>(ticks));
    return TRUE;
}

BOOL FileTimeToSystemTime(FILETIME const* fileTime, SYSTEMTIME* systemTime)
{
    if (fileTime == nullptr || systemTime == nullptr || TicksOf(*fileTime) > MaxTicks())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto const ticks = static_cast<std::int64_t>(TicksOf(*fileTime));
    std::int64_t const days = ticks / kTicksPerDay;
    std::int64_t const msOfDay = (ticks % kTicksPerDay) / kTicksPerMs;
    FillSystemTime(days + core::kFileTimeEpochDays, msOfDay, *systemTime);
    return TRUE;
}

LONG CompareFileTime(FILETIME const* first, FILETIME const* second)
{
    std::uint64_t const a = TicksOf(*first), b = TicksOf(*second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

BOOL SystemTimeToTzSpecificLocalTime(TIME_ZONE_INFORMATION const* timeZone, SYSTEMTIME const* universalTime,
                                     SYSTEMTIME* localTime)
{
    if (localTime == nullptr || !IsValidSystemTime(universalTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int64_t const seconds = SystemTimeToSeconds(*universalTime);
    long offset = 0;
    bool known = false;
    if (timeZone != nullptr)
        known = FixedZoneOffset(*timeZone, offset);
    else
    {
        tzset();
        known = LocalOffsetAt(seconds, offset);
    }
    SYSTEMTIME out{};
    if (!known || !SecondsToSystemTime(seconds + offset, universalTime->wMilliseconds, out))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *localTime = out;
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(TIME_ZONE_INFORMATION const* timeZone, SYSTEMTIME const* localTime,
                                     SYSTEMTIME* universalTime)
{
    if (universalTime == nullptr || !IsValidSystemTime(localTime))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::int64_t utcSeconds = 0;
    if (timeZone != nullptr)
    {
        long offset = 0;
        if (!FixedZoneOffset(*timeZone, offset))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        utcSeconds = SystemTimeToSeconds(*localTime) - offset;
    }
    else
    {
        std::tm tm{};
        tm.tm_year = localTime->wYear - 1900;
        tm.tm_mon = localTime->wMonth - 1;
        tm.tm_mday = localTime->wDay;
        tm.tm_hour = localTime->wHour;
        tm.tm_min = localTime->wMinute;
        tm.tm_sec = localTime->wSecond;
        tm.tm_isdst = -1;
        tm.tm_wday = 7; // stays 7 when mktime fails
        time_t const t = mktime(&tm);
        if (t == static_cast<time_t>(-1) && tm.tm_wday == 7)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        utcSeconds = static_cast<std::int64_t>(t);
    }
    SYSTEMTIME out{};
    if (!SecondsToSystemTime(utcSeconds, localTime->wMilliseconds, out))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *universalTime = out;
    return TRUE;
}

namespace
{
BOOL ShiftFileTime(FILETIME const* in, FILETIME* out, int direction)
{
    if (in == nullptr || out == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long offset = 0;
    if (!LocalOffsetNow(static_cast<std::int64_t>(time(nullptr)), offset))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto const ticks = static_cast<std::int64_t>(TicksOf(*in) & 0x7FFFFFFFFFFFFFFFull);
    std::int64_t const shifted = ticks + direction * static_cast<std::int64_t>(offset) * kTicksPerSecond;
    if ((TicksOf(*in) >> 63) != 0 || shifted < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetTicks(*out, static_cast<std::uint64_t>(shifted));
    return TRUE;
}
} // namespace

BOOL FileTimeToLocalFileTime(FILETIME const* fileTime, FILETIME* localFileTime)
{
    return ShiftFileTime(fileTime, localFileTime, 1);
}

BOOL LocalFileTimeToFileTime(FILETIME const* localFileTime, FILETIME* fileTime)
{
    return ShiftFileTime(localFileTime, fileTime, -1);
}

BOOL FileTimeToDosDateTime(FILETIME const* fileTime, WORD* fatDate, WORD* fatTime)
{
    SYSTEMTIME st{};
    if (fatDate == nullptr || fatTime == nullptr || !FileTimeToSystemTime(fileTime, &st) || st.wYear < 1980 ||
        st.wYear > 2107)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *fatDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *fatTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* fileTime)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(1980 + (fatDate >> 9));
    st.wMonth = static_cast<WORD>((fatDate >> 5) & 0x0F);
    st.wDay = static_cast<WORD>(fatDate & 0x1F);
    st.wHour = static_cast<WORD>(fatTime >> 11);
    st.wMinute = static_cast<WORD>((fatTime >> 5) & 0x3F);
    st.wSecond = static_cast<WORD>((fatTime & 0x1F) * 2);
    return SystemTimeToFileTime(&st, fileTime);
}

INT SystemTimeToVariantTime(SYSTEMTIME const* systemTime, double* variantTime)
{
    if (systemTime == nullptr || variantTime == nullptr ||
        !IsValidDate(systemTime->wYear, systemTime->wMonth, systemTime->wDay, 100, 9999) || !IsValidTime(*systemTime))
        return FALSE;
    std::int64_t const days =
        DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) - core::kVariantEpochDays;
    double const fraction =
        static_cast<double>(SecondsOfDay(*systemTime) * 1000 + systemTime->wMilliseconds) / kMsPerDay;
    *variantTime = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return TRUE;
}

INT VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime)
{
    // 0100-01-01 to the end of 9999-12-31.
    if (systemTime == nullptr || !(variantTime > -657435.0 && variantTime < 2958466.0))
        return FALSE;
    double const whole = std::trunc(variantTime);
    auto days = static_cast<std::int64_t>(whole);
    std::int64_t ms = std::llround(std::fabs(variantTime - whole) * kMsPerDay);
    if (ms >= kMsPerDay)
    {
        ms -= kMsPerDay;
        ++days;
    }
    days += core::kVariantEpochDays;
    std::int64_t const year = core::CivilFromDays(days).year;
    if (year < 100 || year > 9999)
        return FALSE;
    FillSystemTime(days, ms, *systemTime);
    return TRUE;
}

// ---- Date pictures ----

namespace
{
wchar_t const* const kDayNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday"};
wchar_t const* const kDayAbbrev[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat"};
wchar_t const* const kMonthNames[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};
wchar_t const* const kMonthAbbrev[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                       L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

std::wstring TwoDigits(unsigned value)
{
    std::wstring text = std::to_wstring(value % 100);
    return text.size() < 2 ? L"0" + text : text;
}

std::wstring FormatPicture(SYSTEMTIME const& st, wchar_t const* picture)
{
    std::int64_t const days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
    std::wstring out;
    for (std::size_t i = 0; picture[i] != 0;)
    {
        wchar_t const c = picture[i];
        if (c == L'\'')
        {
            ++i;
            if (picture[i] == L'\'') // '' outside quotes is one quote
            {
                out += L'\'';
                ++i;
                continue;
            }
            while (picture[i] != 0)
            {
                if (picture[i] == L'\'')
                {
                    if (picture[i + 1] == L'\'')
                    {
                        out += L'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += picture[i++];
            }
            continue;
        }
        std::size_t run = 0;
        while (picture[i + run] == c)
            ++run;
        switch (c)
        {
        case L'd':
            out += run == 1   ? std::to_wstring(st.wDay)
                   : run == 2 ? TwoDigits(st.wDay)
                   : run == 3 ? kDayAbbrev[WeekDay(days)]
                              : kDayNames[WeekDay(days)];
            break;
        case L'M':
            out += run == 1   ? std::to_wstring(st.wMonth)
                   : run == 2 ? TwoDigits(st.wMonth)
                   : run == 3 ? kMonthAbbrev[st.wMonth - 1]
                              : kMonthNames[st.wMonth - 1];
            break;
        case L'y':
            out += run == 1   ? std::to_wstring(st.wYear % 100)
                   : run == 2 ? TwoDigits(st.wYear)
                              : std::to_wstring(st.wYear);
            break;
        case L'g':
            out += L"A.D.";
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

// Locales are checked for form only; every locale gets English names.
bool IsKnownLcid(LCID locale)
{
    if (locale == LOCALE_NEUTRAL || locale == LOCALE_INVARIANT || locale == LOCALE_USER_DEFAULT ||
        locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_CUSTOM_DEFAULT)
        return true;
    return (locale & 0xFFFF0000u) == 0 && (locale & 0x3FFu) != 0;
}

std::wstring ShortPicture(LCID locale)
{
    switch (locale)
    {
    case LOCALE_INVARIANT:
        return L"MM/dd/yyyy";
    case 0x0409:
        return L"M/d/yyyy";
    case 0x0809:
        return L"dd/MM/yyyy";
    case 0x0407:
        return L"dd.MM.yyyy";
    default:
        return platform::LocaleShortDatePicture();
    }
}

std::wstring LongPicture(LCID locale)
{
    if (locale == LOCALE_INVARIANT)
        return L"dddd, dd MMMM yyyy";
    if (locale == 0x0409)
        return L"dddd, MMMM d, yyyy";
    if (locale == 0x0809 || locale == 0x0407)
        return L"dddd, d MMMM yyyy";
    std::wstring const shortPicture = platform::LocaleShortDatePicture();
    return !shortPicture.empty() && shortPicture[0] == L'M' ? L"dddd, MMMM d, yyyy" : L"dddd, d MMMM yyyy";
}

int DateFormatCore(LCID locale, DWORD flags, SYSTEMTIME const* date, LPCWSTR format, LPWSTR dateStr, int count)
{
    DWORD const pictureFlags = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    DWORD const known = DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | DATE_YEARMONTH | 0x10 | 0x20 | 0x40 |
                        LOCALE_NOUSEROVERRIDE;
    if (count < 0 || (dateStr == nullptr && count != 0) || !IsKnownLcid(locale))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~known) != 0 || (format != nullptr && pictureFlags != 0) || (pictureFlags & (pictureFlags - 1)) != 0)
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SYSTEMTIME st{};
    if (date == nullptr)
        GetLocalTime(&st);
    else
        st = *date;
    if (!IsValidDate(st.wYear, st.wMonth, st.wDay, kMinYear, kMaxYear))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring picture;
    if (format != nullptr)
        picture = format;
    else if (pictureFlags == DATE_LONGDATE)
        picture = LongPicture(locale);
    else if (pictureFlags == DATE_YEARMONTH)
        picture = locale == LOCALE_INVARIANT ? L"yyyy MMMM" : L"MMMM yyyy";
    else
        picture = ShortPicture(locale);
    std::wstring const text = FormatPicture(st, picture.c_str());
    int const needed = static_cast<int>(text.size()) + 1;
    if (count == 0)
        return needed;
    if (count < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(dateStr, text.c_str(), text.size() + 1);
    return needed;
}

bool IsLocaleNameForm(std::wstring const& name)
{
    std::size_t letters = 0;
    while (letters < name.size() &&
           ((name[letters] >= L'a' && name[letters] <= L'z') || (name[letters] >= L'A' && name[letters] <= L'Z')))
        ++letters;
    if (letters < 2 || letters > 3)
        return false;
    for (std::size_t i = letters; i < name.size(); ++i)
    {
        wchar_t const c = name[i];
        bool const ok =
            c == L'-' || c == L'_' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

int GetDateFormatW(LCID locale, DWORD flags, SYSTEMTIME const* date, LPCWSTR format, LPWSTR dateStr, int count)
{
    return DateFormatCore(locale, flags, date, format, dateStr, count);
}

int GetDateFormatEx(LPCWSTR localeName, DWORD flags, SYSTEMTIME const* date, LPCWSTR format, LPWSTR dateStr, int count,
                    LPCWSTR calendar)
{
    LCID locale = LOCALE_USER_DEFAULT;
    if (localeName != nullptr)
    {
        std::wstring const name(localeName);
        if (name.empty())
            locale = LOCALE_INVARIANT;
        else if (name == L"en-US")
            locale = 0x0409;
        else if (name == L"en-GB")
            locale = 0x0809;
        else if (name == L"de-DE")
            locale = 0x0407;
        else if (name != L"!x-sys-default-locale" && !IsLocaleNameForm(name))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    if (calendar != nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return DateFormatCore(locale, flags, date, format, dateStr, count);
}

// ---- The process's locale ----

namespace
{
// The LC_TIME locale that the environment names (no dependence on setlocale); "C" when none is usable.
class TimeLocale
{
public:
    TimeLocale()
    {
        for (char const* variable : {"LC_ALL", "LC_TIME", "LANG"})
        {
            char const* value = std::getenv(variable);
            if (value != nullptr && *value != 0)
            {
                m_Locale = newlocale(LC_TIME_MASK, value, static_cast<locale_t>(nullptr));
                break;
            }
        }
        if (m_Locale == static_cast<locale_t>(nullptr))
            m_Locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    explicit TimeLocale(std::string const& name)
        : m_Locale(newlocale(LC_TIME_MASK, name.empty() ? "C" : name.c_str(), static_cast<locale_t>(nullptr)))
    {
    }
    ~TimeLocale()
    {
        if (m_Locale != static_cast<locale_t>(nullptr))
            freelocale(m_Locale);
    }
    TimeLocale(TimeLocale const&) = delete;
    TimeLocale& operator=(TimeLocale const&) = delete;

    locale_t Get() const { return m_Locale; }

private:
    locale_t m_Locale = static_cast<locale_t>(nullptr);
};

// Appends the UTF-8 character at text[i] (quoted when it is a picture letter) and returns its byte length; a
// broken sequence becomes one U+FFFD.
std::size_t AppendLiteral(std::wstring& out, char const* text, std::size_t i, char const* end)
{
    auto const lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
    {
        char const c = text[i];
        if (c == 'd' || c == 'M' || c == 'y' || c == 'g' || c == '\'')
            out += c == '\'' ? std::wstring(L"''") : std::wstring(L"'") + static_cast<wchar_t>(c) + L"'";
        else
            out += static_cast<wchar_t>(c);
        return 1;
    }
    core::utf::Decoded const d = core::utf::DecodeUtf8(text + i, end);
    out += d.status == core::utf::Status::ok ? static_cast<wchar_t>(d.value) : L'\uFFFD';
    return static_cast<std::size_t>(d.length);
}
} // namespace

namespace platform
{
std::wstring StrftimeToDatePicture(char const* format)
{
    std::wstring out;
    char const* const end = format + std::strlen(format);
    for (std::size_t i = 0; format[i] != 0; ++i)
    {
        if (format[i] != '%')
        {
            i += AppendLiteral(out, format, i, end) - 1;
            continue;
        }
        ++i;
        bool noPad = false;
        while (format[i] == '-' || format[i] == '_' || format[i] == '0' || format[i] == 'E' || format[i] == 'O')
        {
            noPad = noPad || format[i] == '-';
            ++i;
        }
        switch (format[i])
        {
        case 'd':
            out += noPad ? L"d" : L"dd";
            break;
        case 'e':
            out += L"d";
            break;
        case 'm':
            out += noPad ? L"M" : L"MM";
            break;
        case 'y':
            out += L"yy";
            break;
        case 'Y':
        case 'G':
            out += L"yyyy";
            break;
        case 'b':
        case 'h':
            out += L"MMM";
            break;
        case 'B':
            out += L"MMMM";
            break;
        case 'a':
            out += L"ddd";
            break;
        case 'A':
            out += L"dddd";
            break;
        case 'D':
            out += L"MM/dd/yy";
            break;
        case 'F':
            out += L"yyyy-MM-dd";
            break;
        case '%':
            out += L"%";
            break;
        case 0:
            return out;
        default:
            break; // fields a date picture cannot show
        }
    }
    return out;
}

namespace
{
std::wstring ShortDatePictureOf(TimeLocale const& locale)
{
    if (locale.Get() == static_cast<locale_t>(nullptr))
        return L"MM/dd/yy";
    return StrftimeToDatePicture(nl_langinfo_l(D_FMT, locale.Get()));
}

DWORD FirstDayOfWeekOf(TimeLocale const& locale)
{
    if (locale.Get() == static_cast<locale_t>(nullptr))
        return 6;
    // glibc: the week's first day is the first_weekday-th day counted from the date week_1stday (YYYYMMDD).
    union {
        char const* text;
        unsigned int number;
    } week1stDay{};
    week1stDay.text = nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale.Get());
    unsigned const stamp = week1stDay.number;
    int const firstWeekday = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, locale.Get())[0];
    std::int64_t const days = DaysFromCivil(stamp / 10000, stamp / 100 % 100, stamp % 100);
    int const sundayBased = (WeekDay(days) + firstWeekday - 1) % 7;
    return static_cast<DWORD>((sundayBased + 6) % 7);
}
} // namespace

std::wstring LocaleShortDatePicture()
{
    return ShortDatePictureOf(TimeLocale());
}

std::wstring LocaleShortDatePicture(std::string const& posixLocale)
{
    return ShortDatePictureOf(TimeLocale(posixLocale));
}

DWORD LocaleFirstDayOfWeek()
{
    return FirstDayOfWeekOf(TimeLocale());
}

DWORD LocaleFirstDayOfWeek(std::string const& posixLocale)
{
    return FirstDayOfWeekOf(TimeLocale(posixLocale));
}

// ---- Local time in a child made by fork ----

void NoteLocalZone(std::tm const& local)
{
    if (InForkedChild())
        return;
    g_ZoneNotes.Renew(InstantOf(local), local, nullptr);
}

void NoteLocalZone()
{
    std::tm local{};
    LocalTimeOf(std::time(nullptr), local, true);
}

bool LocalTimeFromNote()
{
    return InForkedChild();
}

std::uint64_t ZoneNotesMade()
{
    return g_ZoneNotes.Made();
}

void SetZoneReadingHook(void (*hook)(std::int64_t seconds))
{
    g_ZoneReadingHook = hook;
}

bool NotedLocalTimeOf(std::int64_t seconds, std::tm& local)
{
    ZoneNote const* const note = g_ZoneNotes.Published();
    if (note == nullptr)
    {
        bool const broken = BreakDownTime(seconds, 0, local);
        local.tm_zone = "UTC";
        return broken;
    }
    ZoneSpan const& span = SpanAt(*note, seconds);
    bool const broken = BreakDownTime(seconds, span.offset, local);
    local.tm_isdst = span.daylight ? 1 : 0;
    local.tm_zone = span.name;
    return broken;
}

bool LocalTimeOf(std::int64_t seconds, std::tm& local, bool now)
{
    if (LocalTimeFromNote())
        return NotedLocalTimeOf(seconds, local);
    time_t const t = static_cast<time_t>(seconds);
    if (::localtime_r(&t, &local) == nullptr)
    {
        local = std::tm{};
        return false;
    }
    if (now)
        NoteLocalZone(local);
    return true;
}

bool UtcTimeOf(std::int64_t seconds, std::tm& utc)
{
    if (LocalTimeFromNote())
    {
        bool const broken = BreakDownTime(seconds, 0, utc);
        utc.tm_zone = "GMT";
        return broken;
    }
    time_t const t = static_cast<time_t>(seconds);
    if (::gmtime_r(&t, &utc) == nullptr)
    {
        utc = std::tm{};
        return false;
    }
    return true;
}

bool BreakDownTime(std::int64_t seconds, long offset, std::tm& out)
{
    out = std::tm{};
    // Beyond about 292 billion years either way the seconds would overflow; gmtime_r refuses years past an int too.
    constexpr std::int64_t kLimit = 67767976233316800ll;
    if (seconds > kLimit || seconds < -kLimit)
        return false;
    std::int64_t rest = 0;
    std::int64_t const days = DaysOf(seconds + offset, rest);
    core::CivilDate const date = core::CivilFromDays(days);
    if (date.year - 1900 > INT_MAX || date.year - 1900 < INT_MIN)
        return false;
    out.tm_year = static_cast<int>(date.year - 1900);
    out.tm_mon = static_cast<int>(date.month) - 1;
    out.tm_mday = static_cast<int>(date.day);
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>(rest / 60 % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    out.tm_wday = static_cast<int>(core::WeekDayFromDays(days));
    out.tm_yday = static_cast<int>(days - DaysFromCivil(date.year, 1, 1));
    out.tm_gmtoff = offset;
    return true;
}
} // namespace platform
