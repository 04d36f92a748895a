// A dynamically typed metadata value: one value of one of sixteen formats (or none), owned by the value,
// optionally fixed to one strict format into which everything given is converted.
#pragma once

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/LogException.h"
#include "exceptions/YException.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

class YBuffer;
class YDateTime;
class YMemoryBuffer;
class UnicodeString;

// m_pData points to a heap object whose real type is recorded in m_Format, so the two must change
// together. SetStrict picks a To member by target format; that member converts the source with
// Conv, NarrowText or WideText and hands the result to Store or StoreText, which replace pointer,
// size and format. The comparison templates read both sides through GetRef and leave them
// unchanged.
class YMetaData
{
public:
    enum IEFormat : std::uint32_t
    {
        IE_NotSet = 0,
        IE_Bool = 1,
        IE_Char = 2,
        IE_UChar = 3,
        IE_Short = 4,
        IE_UShort = 5,
        IE_Int = 6,
        IE_UInt = 7,
        IE_Int64 = 8,
        IE_UInt64 = 9,
        IE_Float = 10,
        IE_Double = 11,
        IE_String = 12,
        IE_WString = 13,
        IE_DateTime = 14,
        IE_Picture = 15,
        IE_Binary = 16
    };

    struct IPictureInfo
    {
        unsigned char* m_pData = nullptr;
        std::uint32_t m_Size = 0;
        std::uint32_t m_Format = 0;
        std::wstring m_Text;

        IPictureInfo() = default;
        // Declaring the copy operations and the destructor suppresses the implicit moves, so
        // std::move on a picture still runs this copy constructor.
        IPictureInfo(IPictureInfo const& other);
        IPictureInfo& operator=(IPictureInfo const& other);
        ~IPictureInfo();
        std::wstring FormatToExtension() const;
    };

    explicit YMetaData(IEFormat strictFormat = IE_NotSet);
    // Delegating first completes an empty object, so the destructor runs if Set throws. The strict
    // format is taken from what Set stored: a value built from an int stays strictly int. If
    // nothing was stored, m_Format is still IE_NotSet and the value stays free.
    template <class T> explicit YMetaData(T const& value) : YMetaData(IE_NotSet)
    {
        Set(value);
        m_StrictFormat = m_Format;
    }
    explicit YMetaData(YMemoryBuffer const& buffer);
    YMetaData(YMetaData const& other);
    ~YMetaData();
    YMetaData& operator=(YMetaData const& other);

    // Setters: a free value stores the given type's own format, a strict value converts.
    bool Set(bool const& value);
    bool Set(char const& value);
    bool Set(unsigned char const& value);
    bool Set(short const& value);
    bool Set(unsigned short const& value);
    bool Set(int const& value);
    bool Set(unsigned int const& value);
    // A plain long matches no overload exactly and makes the call ambiguous, so callers must cast
    // it to int or long long.
    bool Set(long long const& value);
    bool Set(unsigned long long const& value);
    bool Set(float const& value);
    bool Set(double const& value);
    bool Set(std::string const& value);
    bool Set(std::wstring const& value);
    // Without the two pointer overloads a string literal would pick the bool setter, because
    // pointer to bool is a standard conversion and beats the one to std::string.
    bool Set(char const* value);
    bool Set(wchar_t const* value);
    bool Set(YDateTime const& value);
    bool Set(YBuffer& buffer);
    bool Set(YMetaData const& other);

    bool SetPicture(IPictureInfo* picture, bool copy);
    bool SetBinary(void* data, unsigned long long size, bool copy);
    bool SetBinaryConst(void const* data, unsigned long long size);

    void Clear();
    void Burn();

    bool IsStrict() const { return m_StrictFormat != IE_NotSet; }
    IEFormat GetStrictFormat() const { return m_StrictFormat; }
    void SetStrictFormat(IEFormat format, bool clear);

    bool IsAssigned() const { return m_pData != nullptr; }
    IEFormat GetFormat() const { return m_Format; }
    std::uint32_t GetSize() const { return m_Size; }
    std::string FormatToStr() const { return ToStr(m_Format); }
    // Shares its name with the storing ToStr template below. An IEFormat argument prefers this
    // non-template overload, so asking for a format's name does not replace the value.
    static std::string ToStr(IEFormat format);
    IPictureInfo* GetPicture() const;
    void const* GetBinary() const;

    // Typed readers: true when the value could be read as the type; out untouched otherwise.
    bool GetRef(bool& out) const;
    bool GetRef(char& out) const;
    bool GetRef(unsigned char& out) const;
    bool GetRef(short& out) const;
    bool GetRef(unsigned short& out) const;
    bool GetRef(int& out) const;
    bool GetRef(unsigned int& out) const;
    bool GetRef(long long& out) const;
    bool GetRef(unsigned long long& out) const;
    bool GetRef(float& out) const;
    bool GetRef(double& out) const;
    bool GetRef(std::string& out) const;
    bool GetRef(std::wstring& out) const;
    bool GetRef(YDateTime& out) const;
    // The wide text up to its first zero character.
    bool GetRef(UnicodeString& out) const;

    std::string Get(char const* defaultText) const;
    std::wstring Get(wchar_t const* defaultText) const;
    // The default also comes back when a value is present but cannot be read as T; call GetRef to
    // tell the cases apart. T must be exactly one of the GetRef types, since a non-const reference
    // does not convert: Get<long> does not compile.
    template <class T> T Get(T const& defaultValue) const
    {
        T out{};
        return GetRef(out) ? out : defaultValue;
    }

    // Comparisons: the right operand's format decides the type both sides are read as.
    bool operator==(YMetaData const& other) const;
    bool operator!=(YMetaData const& other) const;
    bool operator<(YMetaData const& other) const;
    bool operator<=(YMetaData const& other) const;
    bool operator>(YMetaData const& other) const;
    bool operator>=(YMetaData const& other) const;
    // T decides the ordering as well as the reading: as std::string "10" is lower than "9", as int
    // 10 is bigger than 9.
    template <class T> bool IsEqual(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a == b; });
    }
    // Not the negation of IsEqual: when either side cannot be read as T, both return false. The
    // same holds for IsLower and IsBiggerOrEqual.
    template <class T> bool IsNotEqual(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a != b; });
    }
    template <class T> bool IsLower(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a < b; });
    }
    template <class T> bool IsLowerOrEqual(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a <= b; });
    }
    template <class T> bool IsBigger(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a > b; });
    }
    template <class T> bool IsBiggerOrEqual(YMetaData const& o) const
    {
        return Both<T>(o, [](T const& a, T const& b) { return a >= b; });
    }

    // Store family: replaces the value with the source converted into the member's format.
    template <class S> bool ToBool(S const& v) { return Store<bool>(IE_Bool, Conv<bool>(v), "ToBool"); }
    // Held as signed char because the signedness of plain char depends on the platform; code that
    // reads or deletes m_pData for IE_Char must use the same type.
    template <class S> bool ToChar(S const& v) { return Store<signed char>(IE_Char, Conv<signed char>(v), "ToChar"); }
    template <class S> bool ToUChar(S const& v)
    {
        return Store<unsigned char>(IE_UChar, Conv<unsigned char>(v), "ToUChar");
    }
    template <class S> bool ToShort(S const& v)
    {
        return Store<std::int16_t>(IE_Short, Conv<std::int16_t>(v), "ToShort");
    }
    template <class S> bool ToUShort(S const& v)
    {
        return Store<std::uint16_t>(IE_UShort, Conv<std::uint16_t>(v), "ToUShort");
    }
    template <class S> bool ToInt(S const& v) { return Store<std::int32_t>(IE_Int, Conv<std::int32_t>(v), "ToInt"); }
    template <class S> bool ToUInt(S const& v)
    {
        return Store<std::uint32_t>(IE_UInt, Conv<std::uint32_t>(v), "ToUInt");
    }
    template <class S> bool ToInt64(S const& v)
    {
        return Store<std::int64_t>(IE_Int64, Conv<std::int64_t>(v), "ToInt64");
    }
    template <class S> bool ToUInt64(S const& v)
    {
        return Store<std::uint64_t>(IE_UInt64, Conv<std::uint64_t>(v), "ToUInt64");
    }
    template <class S> bool ToFloat(S const& v) { return Store<float>(IE_Float, Conv<float>(v), "ToFloat"); }
    template <class S> bool ToDouble(S const& v) { return Store<double>(IE_Double, Conv<double>(v), "ToDouble"); }
    // NarrowText runs before StoreText enters its try block, so an exception from the text
    // conversion reaches the caller instead of being logged and turned into false.
    template <class S> bool ToStr(S const& v) { return StoreText<std::string>(IE_String, NarrowText(v), "ToStr"); }
    template <class S> bool ToWStr(S const& v) { return StoreText<std::wstring>(IE_WString, WideText(v), "ToWStr"); }

    // Strict dispatchers: store the source converted into the target format.
    template <class S> bool SetStrict(IEFormat target, S const& value)
    {
        // Text, dates and buffers have their own overloads. A string literal would deduce an array
        // type here and stop at this assertion, so wrap it in std::string or std::wstring first.
        static_assert(std::is_arithmetic<S>::value, "number source");
        switch (target)
        {
        case IE_Bool:
            return ToBool(value);
        case IE_Char:
            return ToChar(value);
        case IE_UChar:
            return ToUChar(value);
        case IE_Short:
            return ToShort(value);
        case IE_UShort:
            return ToUShort(value);
        case IE_Int:
            return ToInt(value);
        case IE_UInt:
            return ToUInt(value);
        case IE_Int64:
            return ToInt64(value);
        case IE_UInt64:
            return ToUInt64(value);
        case IE_Float:
            return ToFloat(value);
        case IE_Double:
            return ToDouble(value);
        case IE_String:
            return ToStr(value);
        case IE_WString:
            return ToWStr(value);
        // A number has no conversion to these targets. No Store call is made, so the current value
        // stays as it was.
        case IE_NotSet:
        case IE_DateTime:
        case IE_Picture:
        case IE_Binary:
            return false;
        }
        // Reached only by a number cast to IEFormat that names no enumerator. Each enumerator has
        // its case and there is no default, so a compiler can warn when a new format is not
        // handled.
        Y_THROW("Unknown format", static_cast<int>(target));
    }
    bool SetStrict(IEFormat target, std::string const& text);
    bool SetStrict(IEFormat target, std::wstring const& text);
    bool SetStrict(IEFormat target, YDateTime const& value);
    bool SetStrict(IEFormat target, YBuffer& buffer);

    // Float to integer: truncated toward zero in the intermediate type, NaN gives 0, out of range saturates.
    template <class D, class S> static D Conv(S const& v)
    {
        // Bool tests against zero instead of truncating, so 0.5 and NaN both give true. Integer
        // sources are simply cast and wrap instead of saturating: 300 to unsigned char gives 44,
        // and -1 to std::uint32_t gives 4294967295.
        if constexpr (std::is_same<D, bool>::value)
            return v != 0;
        else if constexpr (std::is_same<S, bool>::value)
            return static_cast<D>(v ? 1 : 0);
        else if constexpr (std::is_floating_point<D>::value || std::is_integral<S>::value)
            return static_cast<D>(v);
        else if constexpr (std::is_same<D, std::uint64_t>::value)
        {
            // NaN must be caught first, because it fails each range test below and would reach the
            // final cast. Values at or below -2^63 give the bit pattern of the lowest signed
            // value, 9223372036854775808.
            if (std::isnan(v) || v <= -9223372036854775808.0)
                return std::isnan(v) ? 0 : static_cast<D>(std::numeric_limits<std::int64_t>::min());
            if (v >= 18446744073709551616.0)
                return std::numeric_limits<std::uint64_t>::max();
            // The upper half does not fit std::int64_t, so 2^63 is taken off before the cast and
            // added back as an integer: 2^63 + 2048 is cast as 2048.
            if (v >= 9223372036854775808.0)
                return static_cast<D>(static_cast<std::uint64_t>(v - 9223372036854775808.0) + 9223372036854775808ull);
            // Casting a negative floating value directly to an unsigned type is undefined, so it
            // goes through the signed type and wraps: -1.5 becomes -1, then 18446744073709551615.
            return static_cast<D>(static_cast<std::int64_t>(v));
        }
        else if constexpr (sizeof(D) == 8 || std::is_same<D, std::uint32_t>::value)
            return static_cast<D>(Trunc<std::int64_t>(v));
        else
            return static_cast<D>(Trunc<std::int32_t>(v));
    }
    // Saturates to the range of I, the intermediate type; Conv's outer cast then wraps to narrower
    // targets. 70000.0 to std::int16_t passes through int32 and gives 4464. For std::uint32_t the
    // intermediate is int64, so 3e9 is kept exactly while 5e9 wraps to 705032704.
    template <class I, class S> static I Trunc(S v)
    {
        if (std::isnan(v))
            return 0;
        // 2^(digits) is exact in floating point; the lowest value is exactly -2^(digits).
        S const top = std::ldexp(S(1), std::numeric_limits<I>::digits);
        // The test uses 2147483648 for int32 rather than the maximum 2147483647, which a float
        // cannot hold exactly. Equality must saturate too, since top itself is already out of
        // range.
        if (v >= top)
            return std::numeric_limits<I>::max();
        // Strictly lower, because -top itself fits I.
        if (v < -top)
            return std::numeric_limits<I>::min();
        return static_cast<I>(v);
    }

private:
    // An unreadable side gives false for whatever relation is passed, and the relation is then not
    // called.
    template <class T, class R> bool Both(YMetaData const& o, R relation) const
    {
        T a{}, b{};
        if (!GetRef(a) || !o.GetRef(b))
            return false;
        return relation(a, b);
    }
    template <class R> bool Compare(YMetaData const& o, R relation, char const* function) const;
    template <class T> bool Store(IEFormat format, T value, char const* function);
    template <class T> bool StoreText(IEFormat format, T const& text, char const* function);
    template <class S> static std::string NarrowText(S const& v);
    template <class S> static std::wstring WideText(S const& v);
    template <class T> bool ReadNumber(T& out) const;
    template <class T> bool ReadText(T& out) const;
    void Release();

    void* m_pData = nullptr;
    IEFormat m_Format = IE_NotSet;
    // The Store family does not check this field: calling ToInt directly on a value strict in
    // another format still stores an int. Choosing the right target is up to the caller.
    IEFormat m_StrictFormat = IE_NotSet;
    // Zero does not mean unassigned: an empty stored string has size 0 but a non-null m_pData.
    // IsAssigned tests the pointer.
    std::uint32_t m_Size = 0;
};

// T must be the type that belongs to format, as the pointer keeps no type of its own. The value is
// passed by copy, so it outlives Clear even if it was read from this object. Exceptions are logged
// and become false.
template <class T> bool YMetaData::Store(IEFormat format, T value, char const* function)
{
    try
    {
        // Clear comes before the allocation here, so if new throws, the previous value has already
        // been cleared.
        Clear();
        m_pData = new T(value);
        m_Size = sizeof(T);
        m_Format = format;
        return true;
    }
    catch (...)
    {
        // the caller's site
        LogCurrentException(LOG_CH_ERROR, false, function, Y_SRC_FILE, __LINE__);
        return false;
    }
}

// T must be std::wstring exactly when format is IE_WString, since format alone selects the
// character width used for m_Size.
template <class T> bool YMetaData::StoreText(IEFormat format, T const& text, char const* function)
{
    try
    {
        // The copy is made before Clear, so a failed allocation returns false with the old value
        // still in place.
        T* stored = new T(text);
        try
        {
            Clear();
        }
        catch (...)
        {
            // The copy is not yet owned by m_pData, so it would leak if Clear threw.
            delete stored;
            throw;
        }
        m_pData = stored;
        // Counts the terminating zero, except for empty text: "ab" gives 3 as narrow and 6 as wide
        // text. Wide characters count as two bytes whatever the size of wchar_t, so this is not
        // always the memory size.
        m_Size = text.empty() ? 0 : static_cast<std::uint32_t>((text.size() + 1) * (format == IE_WString ? 2 : 1));
        m_Format = format;
        return true;
    }
    catch (...)
    {
        // the caller's site
        LogCurrentException(LOG_CH_ERROR, false, function, Y_SRC_FILE, __LINE__);
        return false;
    }
}

// A signed char is treated as a character, not a number: 65 gives "A", not "65".
template <class S> std::string YMetaData::NarrowText(S const& v)
{
    if constexpr (std::is_same<S, std::string>::value)
        return v;
    else if constexpr (std::is_same<S, signed char>::value)
        return std::string(1, static_cast<char>(v));
    else
        return YStringTools::ToStr(v);
}

// The signed char is cast to char so that ToWStr sees the same type as for a plain char source.
template <class S> std::wstring YMetaData::WideText(S const& v)
{
    if constexpr (std::is_same<S, std::wstring>::value)
        return v;
    else if constexpr (std::is_same<S, signed char>::value)
        return YStringTools::ToWStr(static_cast<char>(v));
    else
        return YStringTools::ToWStr(v);
}
