/*
 * Turns EXIF date text into date values and reads DateTimeOriginal from the Exif sub-IFD. Text in
 * narrow form is widened first, then one regular expression splits it into number fields, and the
 * result becomes a YSimpleDateTime and, where asked, a YDateTime2 marked as local or UTC. The
 * caller's local flag is the default, which a trailing "Z" overrides. GetOriginalDateTime and
 * GetTakenDate chain the entry reader and this parser, both starting from local time. Unusable
 * text ends in false, 0 or an empty string.
 */
#include "YGfx/YExif.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YDateTime2.h"
#include "exceptions/LogException.h"

#include <boost/regex.hpp>

#include <clocale>
#include <ctime>
#include <locale>

namespace
{
constexpr std::uint16_t kDateTimeOriginal = 0x9003;
// Longer texts are refused before matching: a bounded pattern run on untrusted text.
constexpr std::size_t kMaxDateText = 64;

// std::locale throws for a name the system does not have, so the classic locale is the fallback.
// The function runs during static initialisation, where an escaping exception would end the
// program.
std::locale DateLocale()
{
    try
    {
        return std::locale("C.UTF-8");
    }
    catch (...)
    {
        return std::locale::classic();
    }
}

boost::wregex MakeDateRegex()
{
    boost::wregex re;
    // The locale has to be set before the pattern: assign compiles the character classes with the
    // locale in force, and a later imbue would discard the expression.
    re.imbue(DateLocale());
    re.assign(L"([\\d]+) *[/:-]{1}([\\d]*) *[/:-]{1}([\\d]*)[: \t_Tt]{1} *([\\d]*) *[:-]{1} *([\\d]*) *([:-]{1} "
              L"*([\\d]*))?([.]+(\\d+))?\\s*((GMT)|(UTC))?\\s*(([+-]{1})(\\d+:\\d+)?(\\d+)?)?(\\s*([\\w\\. ]*))?");
    return re;
}

// Compiled once at start-up, since building the expression costs far more than matching a short
// text.
boost::wregex const g_ExifDateRegex = MakeDateRegex();

// A decimal digit run; false for a value above 65535.
bool ReadField(boost::wssub_match const& group, unsigned short& out)
{
    // A group that took no part in the match leaves 0. The limit is tested after each digit, so a
    // long run stops before the sum can overflow.
    unsigned long value = 0;
    if (group.matched)
        for (auto it = group.first; it != group.second; ++it)
        {
            value = value * 10 + static_cast<unsigned long>(*it - L'0');
            if (value > 65535)
                return false;
        }
    out = static_cast<unsigned short>(value);
    return true;
}
} // namespace

bool YExif::DateFromStr(std::wstring const& text, bool& local, YSimpleDateTime& result)
{
    try
    {
        // The time part of the result is cleared even when parsing fails later; the date part is
        // written only on success.
        static_cast<YSimpleTime&>(result) = YSimpleTime();
        // ASCII entries can carry a terminator and bytes after it; everything from the first NUL
        // on is cut before the checks.
        std::wstring const t = text.substr(0, text.find(L'\0'));
        if (t.size() < 4)
            return false;
        if (t.find_first_not_of(L" \t") == std::wstring::npos)
            return false;
        // Placeholders that stand for "no date" are refused quietly, without the error line that
        // an unreadable text gets. Only an exact match counts.
        static wchar_t const* const nullDates[] = {L"0-00-00",
                                                   L"00-00-00",
                                                   L"0-0-00",
                                                   L"00010101",
                                                   L"01.01.0001 00:00:00",
                                                   L"    :  :     :  :  ",
                                                   L"0000:00:00 00:00:00"};
        for (auto const* n : nullDates)
            if (t == n)
                return false;
        boost::wsmatch m;
        if (t.size() > kMaxDateText || !boost::regex_match(t, m, g_ExifDateRegex))
        {
            YLogLine(LOG_CH_ERROR) << L"Parse EXIF date str - FAILED - " << text;
            return false;
        }
        unsigned short f[7] = {0, 0, 0, 0, 0, 0, 0};
        // Groups 6 and 8 include the separator before the seconds and the fraction, so their inner
        // groups 7 and 9 are read instead. "2021:06:05 14:30:15" gives f = {2021, 6, 5, 14, 30,
        // 15, 0}.
        int const groups[7] = {1, 2, 3, 4, 5, 7, 9};
        for (int i = 0; i < 7; ++i)
            if (!ReadField(m[groups[i]], f[i]))
            {
                YLogLine(LOG_CH_ERROR) << L"Parse EXIF date str - FAILED - " << text;
                return false;
            }
        if (m[18].matched)
        {
            // Group 18 is the free text at the end. Trimming and lower-casing let " PM" and "pm"
            // compare equal; a suffix not known here is logged, but the date is still used.
            std::wstring const s = YStringTools::ToLowerCaseAZ(YStringTools::Trim(m[18].str()));
            if (s == L"pm" || s == L"p.m." || s == L"p. m." || s == L"\u5348\u5F8C")
            {
                // 3 pm becomes 15, while 12 pm stays 12 and an hour already in 24-hour form, such
                // as 15, is left alone.
                if (f[3] >= 1 && f[3] <= 11)
                    f[3] += 12;
            }
            else if (s == L"am" || s == L"a.m." || s == L"a. m." || s == L"\u5348\u524D")
            {
                // 12 am is midnight, hour 0; the other morning hours stay as they are.
                if (f[3] == 12)
                    f[3] = 0;
            }
            else if (s == L"z")
                local = false;
            else if (!s.empty())
                YLogLine(LOG_CH_USER_ERROR)
                    << L"Parse EXIF date str - FAILED - unknown param - " << s << L" - in - " << text;
        }
        // Built only to test for an empty date before the result's date is touched. The date
        // constructor takes day, month, year, the reverse of the field order.
        YSimpleDateTime v(YSimpleDate(f[2], f[1], f[0]), YSimpleTime(f[3], f[4], f[5], f[6]));
        if (v.IsEmpty())
            return false;
        static_cast<YSimpleDate&>(result) = YSimpleDate(f[2], f[1], f[0]);
        static_cast<YSimpleTime&>(result) = YSimpleTime(f[3], f[4], f[5], f[6]);
        return true;
    }
    catch (YException& e)
    {
        YLogLine(LOG_CH_ERROR) << L"Exif str to date - FAILED - " << text;
        LogException(LOG_CH_ERROR, false, e, "DateFromStr", Y_SRC_FILE, __LINE__);
        return false;
    }
}

bool YExif::DateFromStr(std::wstring const& text, bool local, YDateTime2& result)
{
    try
    {
        YSimpleDateTime v;
        // A copy, because the parser clears it when the text ends in "Z"; the choice between local
        // and UTC below depends on it.
        bool l = local;
        if (!DateFromStr(text, l, v))
            return false;
        if (!result.Set(v, l ? YDateTime2::IE_Type_Local : YDateTime2::IE_Type_UTC))
        {
            YLogLine(LOG_CH_USER_ERROR) << L"Parse EXIF date str - FAILED - invalid/unsupported date - " << text;
            return false;
        }
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YExif::DateFromStr(std::string const& text, bool local, YDateTime2& result)
{
    std::wstring const wide = YStringTools::SafeStrToWStr(text, L"exif");
    if (wide.empty())
        return false;
    return DateFromStr(wide, local, result);
}

// Length of the digit run that begins at start: 4 for "2021:06" from 0, and 0 when start is on a
// separator or past the end.
std::uint64_t YExif::CountToNextSeparator(std::string const& text, std::uint64_t start)
{
    std::uint64_t n = 0;
    while (start + n < text.size() && text[start + n] >= '0' && text[start + n] <= '9')
        ++n;
    return n;
}

bool YExif::HasOriginalDateTime() const
{
    // Index 0 is IFD0, so it can never be the sub-IFD and is treated like a missing one. The bound
    // protects the vector access below.
    if (m_SubIFDOffset == 0 || m_SubIFDIndex == 0 || m_SubIFDIndex >= m_IFDs.size())
        return false;
    ITag const* tag = m_IFDs[m_SubIFDIndex].Find(kDateTimeOriginal);
    return tag != nullptr && tag->m_Type == YExifDefs::IE_Fmt_Ascii;
}

std::string YExif::GetOriginalDateTimeStr() const
{
    try
    {
        // The buffer is needed here, unlike in HasOriginalDateTime, because the text is read from
        // it only now.
        if (m_pBuffer == nullptr || m_SubIFDOffset == 0 || m_SubIFDIndex == 0 || m_SubIFDIndex >= m_IFDs.size())
            return "";
        ITag const* tag = m_IFDs[m_SubIFDIndex].Find(kDateTimeOriginal);
        return tag ? ReadStr(*tag) : std::string();
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetOriginalDateTimeStr", Y_SRC_FILE, __LINE__);
        return "";
    }
}

// Seconds as mktime counts them, with the date text taken as local time unless it ends in "Z". 0
// means there is no usable date.
std::int64_t YExif::GetOriginalDateTime() const
{
    try
    {
        std::string const text = GetOriginalDateTimeStr();
        if (text.empty())
            return 0;
        YDateTime2 date;
        if (!DateFromStr(text, true, date))
            return 0;
        std::tm tm{};
        if (!date.To(tm, true))
            return 0;
        return static_cast<std::int64_t>(std::mktime(&tm));
    }
    catch (YException& e)
    {
        LogException(LOG_CH_ERROR, false, e, "GetOriginalDateTime", Y_SRC_FILE, __LINE__);
        return 0;
    }
}

bool YExif::GetTakenDate(YBuffer& jpeg, std::tm& result)
{
    try
    {
        YExif exif;
        if (!exif.LoadFromJPEG(jpeg) || !exif.HasOriginalDateTime())
            return false;
        YDateTime2 date;
        if (!DateFromStr(exif.GetOriginalDateTimeStr(), true, date))
            return false;
        if (!date.To(result, true))
            return false;
        // -1 lets a later mktime work out for itself whether daylight saving time applied on that
        // date.
        result.tm_isdst = -1;
        return true;
    }
    catch (...)
    {
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}
