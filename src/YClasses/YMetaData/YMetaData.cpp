/*
 * Holds one value behind an untyped pointer and converts it on the way in and out. m_Format tells
 * which type m_pData points at, and releasing, reading and comparing all cast by it, so pointer,
 * format and size must change together. Without a strict format a setter goes to the store
 * function for its own type; with one it goes to SetStrict, which converts to that format or
 * returns false. Number and text forms of GetRef end in ReadNumber or ReadText. Picture and binary
 * blocks are either copied in or taken over from the caller.
 */
#include "YMetaData/YMetaData.h"

#include "YBuffer/YBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YTime/YDateTime.h"
#include "vcl/UnicodeString.h"

#include <cstring>
#include <memory>

namespace
{
// Sizes are cast to 32 bits for m_Size, so 4294967295 bytes is still accepted and one more throws.
constexpr unsigned long long kMax32 = 4294967295ull;

// Reads the storage as T without a check: T must match what m_Format stands for, and the pointer
// must not be null.
template <class T> T const& At(void const* p)
{
    return *static_cast<T const*>(p);
}
} // namespace

// ---- IPictureInfo -------------------------------------------------------------------------------------------------

YMetaData::IPictureInfo::IPictureInfo(IPictureInfo const& other)
    : m_Size(other.m_Size), m_Format(other.m_Format), m_Text(other.m_Text)
{
    // The copy gets its own block, because each record deletes its m_pData. An empty picture
    // allocates nothing.
    if (m_Size != 0)
    {
        m_pData = new unsigned char[m_Size];
        std::memcpy(m_pData, other.m_pData, m_Size);
    }
}

YMetaData::IPictureInfo& YMetaData::IPictureInfo::operator=(IPictureInfo const& other)
{
    if (this == &other)
        return *this;
    // The copy is made first, so a failed allocation leaves this record unchanged. After the swap
    // the old block belongs to the local copy, whose destructor frees it.
    IPictureInfo copy(other);
    std::swap(m_pData, copy.m_pData);
    m_Size = copy.m_Size;
    m_Format = copy.m_Format;
    m_Text.swap(copy.m_Text);
    return *this;
}

YMetaData::IPictureInfo::~IPictureInfo()
{
    delete[] m_pData;
}

std::wstring YMetaData::IPictureInfo::FormatToExtension() const
{
    // A format number other than 2, 3 or 4 gives an empty extension.
    switch (m_Format)
    {
    case 2:
        return L"bmp";
    case 3:
        return L"jpg";
    case 4:
        return L"png";
    default:
        return L"";
    }
}

// ---- construction ---------------------------------------------------------------------------------------------------

YMetaData::YMetaData(IEFormat strictFormat) : m_StrictFormat(strictFormat) {}

YMetaData::YMetaData(YMemoryBuffer const& buffer) : YMetaData(IE_NotSet)
{
    // The bytes are copied while no strict format is set; afterwards the value accepts only what
    // can be stored as binary.
    SetBinaryConst(buffer.GetData(), buffer.Size());
    m_StrictFormat = IE_Binary;
}

YMetaData::YMetaData(YMetaData const& other) : m_StrictFormat(other.m_StrictFormat)
{
    // The strict format is already in place here, so the value passes through the same strict
    // conversion as any later Set.
    Set(other);
}

YMetaData::~YMetaData()
{
    // Clear throws on an unknown format, and an exception leaving a destructor would end the
    // program.
    try
    {
        Clear();
    }
    catch (...)
    {
    }
}

YMetaData& YMetaData::operator=(YMetaData const& other)
{
    if (this == &other)
        return *this;
    // A format number above IE_Binary has no type to copy by. A source without a strict format
    // then just empties this value, while a strict source makes the assignment throw. This value
    // keeps its own strict format in an assignment; only the copy constructor takes over the
    // source's.
    if (other.m_Format > IE_Binary)
    {
        if (!other.IsStrict())
        {
            Clear();
            return *this;
        }
        Y_THROW("Unknown format", static_cast<int>(other.m_Format));
    }
    // Set reports an impossible conversion as false; an assignment has no result to carry that, so
    // it becomes an exception.
    if (!Set(other))
        Y_THROW("Source and destination formats are not compatible", 0);
    return *this;
}

// ---- setters
// ---------------------------------------------------------------------------------------------------------

bool YMetaData::Set(bool const& value)
{
    // Looks at the byte behind the bool and keeps its lowest bit, so a byte of 3 counts as true
    // and a byte of 2 as false.
    bool const bit = (*reinterpret_cast<unsigned char const*>(&value) & 1) != 0;
    return IsStrict() ? SetStrict(m_StrictFormat, bit) : ToBool(bit);
}
bool YMetaData::Set(char const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToChar(value);
}
bool YMetaData::Set(unsigned char const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToUChar(value);
}
bool YMetaData::Set(short const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToShort(value);
}
bool YMetaData::Set(unsigned short const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToUShort(value);
}
bool YMetaData::Set(int const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToInt(value);
}
bool YMetaData::Set(unsigned int const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToUInt(value);
}
bool YMetaData::Set(long long const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToInt64(value);
}
bool YMetaData::Set(unsigned long long const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToUInt64(value);
}
bool YMetaData::Set(float const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToFloat(value);
}
bool YMetaData::Set(double const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToDouble(value);
}
bool YMetaData::Set(std::string const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToStr(std::string(value));
}
bool YMetaData::Set(std::wstring const& value)
{
    return IsStrict() ? SetStrict(m_StrictFormat, value) : ToWStr(std::wstring(value));
}
bool YMetaData::Set(char const* value)
{
    // A null pointer is stored as an empty text, since building a std::string from null is not
    // allowed.
    return Set(std::string(value ? value : ""));
}
bool YMetaData::Set(wchar_t const* value)
{
    return Set(std::wstring(value ? value : L""));
}

bool YMetaData::Set(YBuffer& buffer)
{
    // A buffer can only become a binary value, so any other strict format refuses it before the
    // buffer is touched.
    if (IsStrict() && m_StrictFormat != IE_Binary)
        return false;
    return SetStrict(IE_Binary, buffer);
}

bool YMetaData::Set(YMetaData const& other)
{
    // Without this check the later steps would read from a value that is being replaced.
    if (&other == this)
        return true;
    void const* p = other.m_pData;
    // Passes the stored value to the Set overload of its type, so this value's own strict format
    // still decides what is kept. An int copied into a strict text value therefore arrives as
    // text, if the conversion works. An unset source clears this value, strict or not.
    switch (other.m_Format)
    {
    case IE_NotSet:
        Clear();
        return true;
    case IE_Bool:
        return Set(At<bool>(p));
    // Stored as signed char, so that the number keeps its sign on platforms where plain char is
    // unsigned.
    case IE_Char:
        return Set(static_cast<char>(At<signed char>(p)));
    case IE_UChar:
        return Set(At<unsigned char>(p));
    case IE_Short:
        return Set(At<short>(p));
    case IE_UShort:
        return Set(At<unsigned short>(p));
    case IE_Int:
        return Set(At<int>(p));
    case IE_UInt:
        return Set(At<unsigned int>(p));
    case IE_Int64:
        return Set(static_cast<long long>(At<std::int64_t>(p)));
    case IE_UInt64:
        return Set(static_cast<unsigned long long>(At<std::uint64_t>(p)));
    case IE_Float:
        return Set(At<float>(p));
    case IE_Double:
        return Set(At<double>(p));
    case IE_String:
        return Set(At<std::string>(p));
    case IE_WString:
        return Set(At<std::wstring>(p));
    case IE_DateTime:
        return Set(At<YDateTime>(p));
    case IE_Picture:
        return SetPicture(static_cast<IPictureInfo*>(other.m_pData), true);
    case IE_Binary:
        return SetBinaryConst(p, other.m_Size);
    }
    Y_THROW("Unknown format", static_cast<int>(other.m_Format));
}

// With copy the caller keeps its record. Without it this value takes ownership and later deletes
// the record, so it must come from new. When false is returned nothing was taken over and the
// caller still owns the picture.
bool YMetaData::SetPicture(IPictureInfo* picture, bool copy)
{
    if (m_StrictFormat != IE_NotSet && m_StrictFormat != IE_Picture)
        return false;
    if (picture == nullptr)
        return false;
    if (copy)
    {
        // Copied before clearing: the source may be this value's own record.
        std::unique_ptr<IPictureInfo> stored(new IPictureInfo(*picture));
        Clear();
        m_pData = stored.release();
    }
    else
    {
        // Handing back the record already held must not clear it first, or the pointer stored
        // below would be dangling.
        if (picture != m_pData)
            Clear();
        m_pData = picture;
    }
    m_Format = IE_Picture;
    // This is the size of the record; the length of the image bytes is in the record's own m_Size.
    m_Size = sizeof(IPictureInfo);
    return true;
}

// Without copy this value takes over the block and later frees it with delete[] as unsigned char,
// so it must have been allocated that way. A false result or an exception leaves ownership with
// the caller.
bool YMetaData::SetBinary(void* data, unsigned long long size, bool copy)
{
    if (copy)
        return SetBinaryConst(data, size);
    if (m_StrictFormat != IE_NotSet && m_StrictFormat != IE_Binary)
        return false;
    if (size > kMax32)
        Y_THROW("Buffer is bigger than 32 bit", -1);
    // The block already held may be passed again, for example with another size; clearing would
    // free it.
    if (data != m_pData)
        Clear();
    m_pData = data != nullptr ? data : new unsigned char[1];
    m_Format = IE_Binary;
    m_Size = static_cast<std::uint32_t>(size);
    return true;
}

bool YMetaData::SetBinaryConst(void const* data, unsigned long long size)
{
    if (m_StrictFormat != IE_NotSet && m_StrictFormat != IE_Binary)
        return false;
    if (size > kMax32)
        Y_THROW("Buffer is bigger than 32 bit", -1);
    // Copied before clearing: the source may lie in this value's own block.
    unsigned char* block = new unsigned char[size == 0 ? 1 : size];
    // An empty value still owns a one-byte block, so GetBinary returns a non-null pointer for it,
    // unlike for a value of another format.
    if (size != 0)
        std::memcpy(block, data, size);
    Clear();
    m_pData = block;
    m_Format = IE_Binary;
    m_Size = static_cast<std::uint32_t>(size);
    return true;
}

// ---- clearing
// --------------------------------------------------------------------------------------------------------

void YMetaData::Release()
{
    // Deletes through the type the value was created with, because delete on a void pointer would
    // run no destructor. The members are left as they are, so Clear has to reset them right after.
    void* p = m_pData;
    switch (m_Format)
    {
    case IE_NotSet:
        break;
    case IE_Bool:
        delete static_cast<bool*>(p);
        break;
    case IE_Char:
        delete static_cast<signed char*>(p);
        break;
    case IE_UChar:
        delete static_cast<unsigned char*>(p);
        break;
    case IE_Short:
        delete static_cast<std::int16_t*>(p);
        break;
    case IE_UShort:
        delete static_cast<std::uint16_t*>(p);
        break;
    case IE_Int:
        delete static_cast<std::int32_t*>(p);
        break;
    case IE_UInt:
        delete static_cast<std::uint32_t*>(p);
        break;
    case IE_Int64:
        delete static_cast<std::int64_t*>(p);
        break;
    case IE_UInt64:
        delete static_cast<std::uint64_t*>(p);
        break;
    case IE_Float:
        delete static_cast<float*>(p);
        break;
    case IE_Double:
        delete static_cast<double*>(p);
        break;
    case IE_String:
        delete static_cast<std::string*>(p);
        break;
    case IE_WString:
        delete static_cast<std::wstring*>(p);
        break;
    case IE_DateTime:
        delete static_cast<YDateTime*>(p);
        break;
    case IE_Picture:
        delete static_cast<IPictureInfo*>(p);
        break;
    case IE_Binary:
        delete[] static_cast<unsigned char*>(p);
        break;
    default:
        Y_THROW("Unknown format", static_cast<int>(m_Format));
    }
}

void YMetaData::Clear()
{
    // The format is checked before anything is freed, so an unknown one throws with the members
    // unchanged. The strict format is not touched: a cleared strict value stays strict.
    if (m_pData != nullptr)
    {
        if (m_Format > IE_Binary)
            Y_THROW("Unknown format", static_cast<int>(m_Format));
        Release();
        m_pData = nullptr;
    }
    m_Format = IE_NotSet;
    m_Size = 0;
}

void YMetaData::Burn()
{
    if (m_pData != nullptr)
    {
        void* p = m_pData;
        // Overwrites the value in place, with the byte count taken from the stored type, and
        // leaves the freeing to Clear at the end. The order matters, as the storage is gone after
        // Clear.
        switch (m_Format)
        {
        case IE_Bool:
        case IE_Char:
        case IE_UChar:
            std::memset(p, 0, 1);
            break;
        case IE_Short:
        case IE_UShort:
            std::memset(p, 0, 2);
            break;
        case IE_Int:
        case IE_UInt:
        case IE_Float:
            std::memset(p, 0, 4);
            break;
        case IE_Int64:
        case IE_UInt64:
        case IE_Double:
            std::memset(p, 0, 8);
            break;
        case IE_String: {
            auto& s = *static_cast<std::string*>(p);
            // Fills the existing characters without changing the length, so the text's current
            // storage is the one written to.
            std::fill(s.begin(), s.end(), '\0');
            break;
        }
        case IE_WString: {
            auto& s = *static_cast<std::wstring*>(p);
            std::fill(s.begin(), s.end(), L'\0');
            break;
        }
        case IE_Picture: {
            auto& pic = *static_cast<IPictureInfo*>(p);
            // The length comes from the record, because this value's m_Size only holds the size of
            // the record itself.
            if (pic.m_pData != nullptr)
                std::memset(pic.m_pData, 0, pic.m_Size);
            break;
        }
        case IE_Binary:
            std::memset(p, 0, m_Size);
            break;
        case IE_NotSet:
        case IE_DateTime:
            *static_cast<YDateTime*>(p) = YDateTime();
            break;
        default:
            Y_THROW("Unknown format", static_cast<int>(m_Format));
        }
    }
    Clear();
}

void YMetaData::SetStrictFormat(IEFormat format, bool clear)
{
    // A stored value might not fit the new format, so it is either dropped first or the change is
    // refused. An unassigned value can be switched without clearing.
    if (clear)
        Clear();
    else if (IsAssigned())
        Y_THROW("Cannot change strict format because meta-data already contains a value", 0);
    m_StrictFormat = format;
}

// ---- accessors
// -------------------------------------------------------------------------------------------------------

std::string YMetaData::ToStr(IEFormat format)
{
    // Indexed by the enum value, so the order must follow the enum, with IE_Binary as the last
    // index, 16. A format added to the enum needs a name at the same position.
    static char const* const names[] = {"Type not set", "bool",    "char",     "uchar",   "short", "ushort",
                                        "int",          "uint",    "int64",    "uint64",  "float", "double",
                                        "string",       "wstring", "datetime", "picture", "binary"};
    return format <= IE_Binary ? names[format] : "Unknown type";
}

YMetaData::IPictureInfo* YMetaData::GetPicture() const
{
    // Returns the record itself, not a copy. It stays owned by this value and becomes invalid once
    // the value is cleared or replaced.
    return m_Format == IE_Picture ? static_cast<IPictureInfo*>(m_pData) : nullptr;
}

void const* YMetaData::GetBinary() const
{
    return m_Format == IE_Binary ? m_pData : nullptr;
}

// ---- strict dispatch for texts and buffers
// ---------------------------------------------------------------------------

namespace
{
// Converts a text to the target format and stores it with that format's store function. The
// conversion runs before the store call, so a text that fails to parse leaves the old value in
// place. A YException from either step becomes false; other exceptions pass through. Date-time,
// picture, binary and unset targets cannot be made from text and return false.
template <class Str> bool StrictText(YMetaData& value, YMetaData::IEFormat target, Str const& text)
{
    using F = YMetaData;
    try
    {
        switch (target)
        {
        case F::IE_Bool:
            return value.ToBool(YStringTools::StrToBool(text));
        case F::IE_Char:
            // Parsed as a number, not taken as a character: the text "65" means the value 65.
            return value.ToChar(YStringTools::StrTo<int>(text));
        case F::IE_UChar:
            return value.ToUChar(YStringTools::StrTo<int>(text));
        case F::IE_Short:
            return value.ToShort(YStringTools::StrTo<short>(text));
        case F::IE_UShort:
            return value.ToUShort(YStringTools::StrTo<unsigned short>(text));
        case F::IE_Int:
            return value.ToInt(YStringTools::StrTo<int>(text));
        case F::IE_UInt:
            return value.ToUInt(YStringTools::StrTo<unsigned int>(text));
        case F::IE_Int64:
            return value.ToInt64(YStringTools::StrTo<long long>(text));
        case F::IE_UInt64:
            return value.ToUInt64(YStringTools::StrTo<unsigned long long>(text));
        case F::IE_Float:
            return value.ToFloat(YStringTools::StrTo<float>(text));
        case F::IE_Double:
            return value.ToDouble(YStringTools::StrTo<double>(text));
        case F::IE_String:
            // The branch is chosen at compile time, since each one compiles only for its own kind
            // of text.
            if constexpr (std::is_same<Str, std::string>::value)
                return value.ToStr(std::string(text));
            else
                return value.ToStr(YStringTools::WStrToStr(text));
        case F::IE_WString:
            if constexpr (std::is_same<Str, std::string>::value)
                return value.ToWStr(YStringTools::SafeStrToWStr(text, L"YMetaData"));
            else
                return value.ToWStr(std::wstring(text));
        default:
            return false;
        }
    }
    catch (YException const&)
    {
        return false;
    }
}
} // namespace

bool YMetaData::SetStrict(IEFormat target, std::string const& text)
{
    if (target > IE_Binary)
        Y_THROW("Unknown format", static_cast<int>(target));
    return StrictText(*this, target, text);
}

bool YMetaData::SetStrict(IEFormat target, std::wstring const& text)
{
    if (target > IE_Binary)
        Y_THROW("Unknown format", static_cast<int>(target));
    return StrictText(*this, target, text);
}

bool YMetaData::SetStrict(IEFormat target, YBuffer& buffer)
{
    if (target != IE_Binary)
        return false;
    // A memory buffer is copied straight from its block, which leaves its read position alone.
    // SetBinaryConst copies before it clears, so the order differs from the path below.
    if (auto* memory = dynamic_cast<YMemoryBuffer*>(&buffer))
        return SetBinaryConst(static_cast<YMemoryBuffer const*>(memory)->GetData(), memory->Size());
    // Here the old value is dropped first. If the size check or the read then throws, the value is
    // left unset, because the members are filled in only after a complete read.
    Clear();
    unsigned long long const size = buffer.Size();
    if (size > kMax32)
        Y_THROW("Buffer is bigger than addressable size", -1);
    std::unique_ptr<unsigned char[]> block(new unsigned char[size == 0 ? 1 : size]());
    // The whole buffer is taken, wherever its position was, and that position is not restored.
    buffer.Seek2(0);
    if (size != 0)
        buffer.Read(block.get(), size);
    m_pData = block.release();
    m_Size = static_cast<std::uint32_t>(size);
    m_Format = IE_Binary;
    return true;
}

// ---- readers
// ---------------------------------------------------------------------------------------------------------

template <class T> bool YMetaData::ReadNumber(T& out) const
{
    // Converts the stored value to T through the cast that m_Format calls for. Unset, date-time,
    // picture and binary values return false, as does a text that fails to parse, and out then
    // keeps its earlier content. Callers can therefore preset out with a default.
    void const* p = m_pData;
    auto put = [&out](auto v) {
        out = Conv<T>(v);
        return true;
    };
    switch (m_Format)
    {
    case IE_NotSet:
        return false;
    case IE_Bool:
        return put(At<bool>(p));
    case IE_Char:
        return put(At<signed char>(p));
    case IE_UChar:
        return put(At<unsigned char>(p));
    case IE_Short:
        return put(At<std::int16_t>(p));
    case IE_UShort:
        return put(At<std::uint16_t>(p));
    case IE_Int:
        return put(At<std::int32_t>(p));
    case IE_UInt:
        return put(At<std::uint32_t>(p));
    case IE_Int64:
        return put(At<std::int64_t>(p));
    case IE_UInt64:
        return put(At<std::uint64_t>(p));
    case IE_Float:
    case IE_Double: {
        // Whole-number targets go through a 64-bit integer before they are narrowed to T. Bool and
        // floating targets skip that step, which would lose the fraction.
        double const d = m_Format == IE_Float ? static_cast<double>(At<float>(p)) : At<double>(p);
        if constexpr (std::is_same<T, bool>::value || std::is_floating_point<T>::value)
            return m_Format == IE_Float ? put(At<float>(p)) : put(d);
        else
            return put(static_cast<T>(Trunc<std::int64_t>(d)));
    }
    case IE_String:
    case IE_WString:
        try
        {
            // Texts are parsed in the widest type of their kind and then cast to T, so no range
            // check for T happens here: "300" read as unsigned char gives 300 − 256 = 44.
            auto parse = [&](auto const& text) {
                if constexpr (std::is_same<T, bool>::value)
                    out = YStringTools::StrToBool(text);
                else if constexpr (std::is_floating_point<T>::value)
                    out = static_cast<T>(YStringTools::StrTo<double>(text));
                else if constexpr (std::is_signed<T>::value)
                    out = static_cast<T>(YStringTools::StrTo<long long>(text));
                else
                    out = static_cast<T>(YStringTools::StrTo<unsigned long long>(text));
                return true;
            };
            return m_Format == IE_String ? parse(At<std::string>(p)) : parse(At<std::wstring>(p));
        }
        catch (YException const&)
        {
            return false;
        }
    case IE_DateTime:
    case IE_Picture:
    case IE_Binary:
        return false;
    }
    // Every typed reader reports as GetRef.
    // logged name differs from __func__
    throw YException("Unknown format", static_cast<int>(m_Format), "GetRef", Y_SRC_FILE, __LINE__);
}

template <class T> bool YMetaData::ReadText(T& out) const
{
    // One body serves both text types, with narrow selecting the matching conversion at compile
    // time. Unlike ReadNumber, an unset value succeeds here and gives an empty text; only picture
    // and binary values return false.
    constexpr bool narrow = std::is_same<T, std::string>::value;
    void const* p = m_pData;
    auto num = [&out](auto v) {
        if constexpr (narrow)
            out = NarrowText(v);
        else
            out = WideText(v);
        return true;
    };
    switch (m_Format)
    {
    case IE_NotSet:
        out.clear();
        return true;
    case IE_Bool:
        if constexpr (narrow)
            out = At<bool>(p) ? "true" : "false";
        else
            out = At<bool>(p) ? L"true" : L"false";
        return true;
    case IE_Char:
        return num(At<signed char>(p));
    case IE_UChar:
        return num(At<unsigned char>(p));
    case IE_Short:
        return num(At<short>(p));
    case IE_UShort:
        return num(At<unsigned short>(p));
    case IE_Int:
        return num(At<int>(p));
    case IE_UInt:
        return num(At<unsigned int>(p));
    case IE_Int64:
        return num(static_cast<long long>(At<std::int64_t>(p)));
    case IE_UInt64:
        return num(static_cast<unsigned long long>(At<std::uint64_t>(p)));
    case IE_Float:
        return num(At<float>(p));
    case IE_Double:
        return num(At<double>(p));
    case IE_String:
        if constexpr (narrow)
            out = At<std::string>(p);
        else
            out = YStringTools::SafeStrToWStr(At<std::string>(p), L"YMetaData");
        return true;
    case IE_WString:
        if constexpr (narrow)
            out = YStringTools::WStrToStr(At<std::wstring>(p));
        else
            out = At<std::wstring>(p);
        return true;
    case IE_DateTime: {
        // Uses the same layout as SetStrict does for date-times, so the text is the same whether
        // it is converted on storing or on reading.
        std::string const text = At<YDateTime>(p).ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS);
        if constexpr (narrow)
            out = text;
        else
            out = YStringTools::StrToWStr(text);
        return true;
    }
    case IE_Picture:
    case IE_Binary:
        return false;
    }
    // Every typed reader reports as GetRef.
    // logged name differs from __func__
    throw YException("Unknown format", static_cast<int>(m_Format), "GetRef", Y_SRC_FILE, __LINE__);
}

bool YMetaData::GetRef(bool& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(char& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(unsigned char& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(short& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(unsigned short& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(int& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(unsigned int& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(long long& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(unsigned long long& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(float& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(double& out) const
{
    return ReadNumber(out);
}
bool YMetaData::GetRef(std::string& out) const
{
    return ReadText(out);
}
bool YMetaData::GetRef(std::wstring& out) const
{
    return ReadText(out);
}

bool YMetaData::GetRef(UnicodeString& out) const
{
    std::wstring text;
    if (!GetRef(text))
        return false;
    // Built from a null-terminated pointer, so a text with an embedded null character ends there.
    out = UnicodeString(text.c_str());
    return true;
}

std::string YMetaData::Get(char const* defaultText) const
{
    std::string out;
    // The default is used for picture and binary values, the formats for which the text reader
    // returns false. An unset value yields an empty text, not the default. A null default counts
    // as empty.
    return GetRef(out) ? out : std::string(defaultText ? defaultText : "");
}

std::wstring YMetaData::Get(wchar_t const* defaultText) const
{
    std::wstring out;
    return GetRef(out) ? out : std::wstring(defaultText ? defaultText : L"");
}

// ---- comparisons
// -----------------------------------------------------------------------------------------------------

template <class R> bool YMetaData::Compare(YMetaData const& o, R relation, char const* function) const
{
    // The right operand's format picks the type in which both sides are compared, so swapping the
    // operands can change the type used. Date-time, picture and binary on the right throw, even
    // for equality. The function name is passed along so that the exception names the operator
    // that was called.
    switch (o.m_Format)
    {
    case IE_NotSet:
        // With nothing on the right, the left format number is compared with 0: an unset left side
        // is equal and one with a higher format number is greater.
        return relation(static_cast<unsigned>(m_Format), 0u);
    case IE_Bool:
        return Both<bool>(o, relation);
    case IE_Char:
        return Both<char>(o, relation);
    case IE_UChar:
        return Both<unsigned char>(o, relation);
    case IE_Short:
        return Both<short>(o, relation);
    case IE_UShort:
        return Both<unsigned short>(o, relation);
    case IE_Int:
        return Both<int>(o, relation);
    case IE_UInt:
        return Both<unsigned int>(o, relation);
    case IE_Int64:
        return Both<long long>(o, relation);
    case IE_UInt64:
        return Both<unsigned long long>(o, relation);
    case IE_Float:
        return Both<float>(o, relation);
    case IE_Double:
        return Both<double>(o, relation);
    case IE_String:
        return Both<std::string>(o, relation);
    case IE_WString:
        return Both<std::wstring>(o, relation);
    case IE_DateTime:
    case IE_Picture:
    case IE_Binary:
        // the caller's site
        throw YException("Not yet supported", static_cast<int>(o.m_Format), function, Y_SRC_FILE, __LINE__);
    }
    // the caller's site
    throw YException("Unknown format", static_cast<int>(o.m_Format), function, Y_SRC_FILE, __LINE__);
}

bool YMetaData::operator==(YMetaData const& o) const
{
    // Each operator passes its own relation instead of negating another, so comparisons with a
    // floating NaN keep their usual result: == is false and != is true.
    return Compare(
        o, [](auto const& a, auto const& b) { return a == b; }, "operator==");
}
bool YMetaData::operator!=(YMetaData const& o) const
{
    return Compare(
        o, [](auto const& a, auto const& b) { return a != b; }, "operator!=");
}
bool YMetaData::operator<(YMetaData const& o) const
{
    return Compare(
        o, [](auto const& a, auto const& b) { return a < b; }, "operator<");
}
bool YMetaData::operator<=(YMetaData const& o) const
{
    return Compare(
        o, [](auto const& a, auto const& b) { return a <= b; }, "operator<=");
}
bool YMetaData::operator>(YMetaData const& o) const
{
    return Compare(
        o, [](auto const& a, auto const& b) { return a > b; }, "operator>");
}
bool YMetaData::operator>=(YMetaData const& o) const
{
    return Compare(
        o, [](auto const& a, auto const& b) { return a >= b; }, "operator>=");
}

bool YMetaData::GetRef(YDateTime& out) const
{
    // Only a stored date-time is returned; a text that holds a date is not parsed.
    if (m_Format != IE_DateTime || m_pData == nullptr)
        return false;
    out = At<YDateTime>(m_pData);
    return true;
}

bool YMetaData::Set(YDateTime const& value)
{
    // SetStrict comes back to this method for a strict date-time, after lifting the strict format
    // for the duration of the call.
    if (IsStrict())
        return SetStrict(m_StrictFormat, value);
    try
    {
        // Copied before clearing: the source may be this value's own date-time.
        std::unique_ptr<YDateTime> stored(new YDateTime(value));
        Clear();
        m_pData = stored.release();
        m_Format = IE_DateTime;
        m_Size = sizeof(YDateTime);
        return true;
    }
    catch (...)
    {
        // If making the copy fails, the old value is still in place; the failure is logged and
        // reported as false.
        Y_LOG_CURRENT_EXCEPTION(LOG_CH_ERROR);
        return false;
    }
}

bool YMetaData::SetStrict(IEFormat target, YDateTime const& value)
{
    if (target > IE_Binary)
        Y_THROW("Unknown format", static_cast<int>(target));
    switch (target)
    {
    case IE_String:
        return ToStr(value.ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS));
    case IE_WString:
        return ToWStr(YStringTools::StrToWStr(value.ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS)));
    case IE_DateTime: {
        // A strict date-time value takes a date-time as it is.
        IEFormat const strict = m_StrictFormat;
        // With the strict format still set, Set would call SetStrict again without end. Set turns
        // failures of the store into false, so the line that restores the strict format is reached
        // in that case too.
        m_StrictFormat = IE_NotSet;
        bool const ok = Set(value);
        m_StrictFormat = strict;
        return ok;
    }
    // Numbers, pictures and binary blocks are not made from a date-time, and the stored value
    // stays as it was.
    default:
        return false;
    }
}
