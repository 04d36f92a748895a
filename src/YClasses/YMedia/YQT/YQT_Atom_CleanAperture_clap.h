// The clean aperture property: the part of the decoded picture that is shown, as fractions of pixels.
#pragma once

#include "YMedia/YQT/YQT_Atom.h"

class YQT_Atom_CleanAperture_clap : public YQT_Atom
{
public:
    // One fraction as stored: an unsigned numerator for the sizes, a signed one for the offsets.
    struct IFraction
    {
        std::uint32_t m_Numerator = 0;
        std::uint32_t m_Denominator = 0;
    };

    YQT_Atom_CleanAperture_clap();

    // False when the box was shorter than its eight fields (it is then kept and ignored).
    bool IsSet() const { return m_Set; }
    IFraction const& GetWidth() const { return m_Width; }
    IFraction const& GetHeight() const { return m_Height; }
    IFraction const& GetHorizontalOffset() const { return m_HorizontalOffset; }
    IFraction const& GetVerticalOffset() const { return m_VerticalOffset; }
    void Set(IFraction width, IFraction height, IFraction horizontalOffset, IFraction verticalOffset);

    // Set, with positive denominators (the sizes' unsigned, the offsets' signed).
    bool IsValid() const;
    // The shown rectangle of a picture of imageWidth x imageHeight pixels, in whole pixels; false when the box is
    // not valid or the rectangle does not lie inside the picture.
    bool GetRect(std::uint32_t imageWidth, std::uint32_t imageHeight, std::uint32_t& left, std::uint32_t& top,
                 std::uint32_t& width, std::uint32_t& height) const;

protected:
    void DoClear() override;
    void DoRead(YBuffer& buffer) override;
    void DoWrite(YBuffer& buffer) override;
    void DoDump(std::ostream& os) const override;

private:
    bool m_Set = false;
    IFraction m_Width;
    IFraction m_Height;
    IFraction m_HorizontalOffset;
    IFraction m_VerticalOffset;
};
