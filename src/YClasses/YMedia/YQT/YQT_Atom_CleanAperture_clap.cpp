/*
 * Stores the clean aperture as four fractions and turns them into a whole-pixel rectangle inside a
 * given picture. A read or a call to Set fills the fractions and raises m_Set; IsValid tests that
 * flag and the denominators, and GetRect starts with IsValid before it divides. All fractions are
 * held unsigned, and the offsets are cast to signed wherever their value matters.
 */
#include "YMedia/YQT/YQT_Atom_CleanAperture_clap.h"

#include "YBuffer/YBuffer.h"

#include <cmath>
#include <ostream>

YQT_Atom_CleanAperture_clap::YQT_Atom_CleanAperture_clap() : YQT_Atom("clap") {}

void YQT_Atom_CleanAperture_clap::DoClear()
{
    m_Set = false;
    m_Width = m_Height = m_HorizontalOffset = m_VerticalOffset = IFraction();
}

void YQT_Atom_CleanAperture_clap::DoRead(YBuffer& buffer)
{
    // A box too short for its fields is not an error of the file: the picture is shown whole.
    if (BytesToReadLeft(buffer) < 32)
        return;
    // The order of this list is the storage order, numerator before denominator; DoWrite must use
    // the same one.
    for (IFraction* fraction : {&m_Width, &m_Height, &m_HorizontalOffset, &m_VerticalOffset})
    {
        buffer.ReadTBE(fraction->m_Numerator);
        buffer.ReadTBE(fraction->m_Denominator);
    }
    // Raised only after all eight fields are in, so a read that throws part way does not set it.
    m_Set = true;
}

void YQT_Atom_CleanAperture_clap::DoWrite(YBuffer& buffer)
{
    for (IFraction const* fraction : {&m_Width, &m_Height, &m_HorizontalOffset, &m_VerticalOffset})
    {
        buffer.WriteTBE(fraction->m_Numerator);
        buffer.WriteTBE(fraction->m_Denominator);
    }
}

void YQT_Atom_CleanAperture_clap::DoDump(std::ostream& os) const
{
    YQT_Atom::DoDump(os);
    if (!m_Set)
    {
        os << " not set";
        return;
    }
    os << ' ' << m_Width.m_Numerator << '/' << m_Width.m_Denominator << 'x' << m_Height.m_Numerator << '/'
       << m_Height.m_Denominator << " offset " << static_cast<std::int32_t>(m_HorizontalOffset.m_Numerator) << '/'
       << static_cast<std::int32_t>(m_HorizontalOffset.m_Denominator) << ','
       << static_cast<std::int32_t>(m_VerticalOffset.m_Numerator) << '/'
       << static_cast<std::int32_t>(m_VerticalOffset.m_Denominator);
}

void YQT_Atom_CleanAperture_clap::Set(IFraction width, IFraction height, IFraction horizontalOffset,
                                      IFraction verticalOffset)
{
    m_Width = width;
    m_Height = height;
    m_HorizontalOffset = horizontalOffset;
    m_VerticalOffset = verticalOffset;
    m_Set = true;
}

bool YQT_Atom_CleanAperture_clap::IsValid() const
{
    // GetRect divides by all four denominators, so none may be zero. An offset denominator of
    // 0xFFFFFFFF counts as -1 and is rejected.
    return m_Set && m_Width.m_Denominator != 0 && m_Height.m_Denominator != 0 &&
           static_cast<std::int32_t>(m_HorizontalOffset.m_Denominator) > 0 &&
           static_cast<std::int32_t>(m_VerticalOffset.m_Denominator) > 0;
}

bool YQT_Atom_CleanAperture_clap::GetRect(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t& left,
                                          std::uint32_t& top, std::uint32_t& width, std::uint32_t& height) const
{
    // The zero tests also protect the unsigned imageWidth - 1 below, which would wrap to
    // 4294967295.
    if (!IsValid() || imageWidth == 0 || imageHeight == 0)
        return false;
    // Restores the sign before dividing: a numerator of 0xFFFFFFF6 over 1 gives -10.
    auto const signedValue = [](IFraction const& f) {
        return static_cast<double>(static_cast<std::int32_t>(f.m_Numerator)) /
               static_cast<std::int32_t>(f.m_Denominator);
    };
    double const cleanWidth = static_cast<double>(m_Width.m_Numerator) / m_Width.m_Denominator;
    double const cleanHeight = static_cast<double>(m_Height.m_Numerator) / m_Height.m_Denominator;
    // The offsets move the aperture's centre away from the picture's centre.
    double const l = signedValue(m_HorizontalOffset) + (imageWidth - 1) / 2.0 - (cleanWidth - 1) / 2.0;
    // With a picture height of 1080, a clean height of 1000 and no offset, this is 539.5 - 499.5 =
    // 40; an offset of -10/1 gives 30.
    double const t = signedValue(m_VerticalOffset) + (imageHeight - 1) / 2.0 - (cleanHeight - 1) / 2.0;
    // Halves round away from zero: a clean height of 1001 in 1080 gives 39.5, so the top is 40.
    long long const x = std::llround(l), y = std::llround(t);
    long long const w = std::llround(cleanWidth), h = std::llround(cleanHeight);
    // The sums are 64-bit and cannot wrap. The output arguments are written only after this test,
    // so a false result leaves them untouched.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > imageWidth || y + h > imageHeight)
        return false;
    left = static_cast<std::uint32_t>(x);
    top = static_cast<std::uint32_t>(y);
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return true;
}
