/*
 * Reads and writes the major brand, the minor version and a list of compatible brands that has no
 * stored count. The end of the box ends the list, so DoRead works from BytesToReadLeft. The two
 * static functions only give display text for brands and do not touch the box.
 */
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Bounds.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

YQT_Atom_FileType_ftyp::YQT_Atom_FileType_ftyp() : YQT_Atom("ftyp") {}

// Any other length throws and leaves the old brand in place; DoWrite depends on exactly four
// characters.
void YQT_Atom_FileType_ftyp::SetType(std::string const& type)
{
    // assertion text differs from the condition
    if (type.size() != 4)
        Y_THROW("Assertion FAILED - m_Type.size() == 4");
    m_Type = type;
}

// A brand without a text of its own comes back unchanged.
std::string YQT_Atom_FileType_ftyp::TypeToStr(std::string const& type)
{
    if (type == "heic")
        return "HEIC image";
    if (type == "qt")
        return "Quick time video";
    return type;
}

std::string YQT_Atom_FileType_ftyp::CompatibleTypeToStr(std::string const& type)
{
    if (type == "msf1")
        return "Image sequence";
    if (type == "mif1")
        return "Image and image collection";
    if (type == "hevc")
        return "HEVC encoded";
    if (type == "hevm")
        return "L-HEVC encoded";
    if (type == "hevs")
        return "L-HEVC encoded";
    if (type == "avcs")
        return "AVC encoded";
    return type;
}

// DoRead appends to the brand list, so old entries must go before the box is read again.
void YQT_Atom_FileType_ftyp::DoClear()
{
    m_Type.clear();
    m_MinorVersion = 0;
    m_CompatibleTypes.clear();
}

void YQT_Atom_FileType_ftyp::DoRead(YBuffer& buffer)
{
    buffer.ReadStr(m_Type, 4, false);
    buffer.ReadTBE(m_MinorVersion);
    // Whole brands only; 1 to 3 bytes left over stay with the box as unread data.
    while (BytesToReadLeft(buffer) >= 4)
    {
        // Tested before each brand is read. A 22-byte payload has 14 bytes after the first two
        // fields, which gives three brands and leaves 2 bytes.
        YQT_CHECK_COUNT(m_CompatibleTypes.size() + 1, YLimits::MaxCompatibleBrands, "compatible brands",
                        buffer.CurrentOffset(), GetID());
        std::string brand;
        buffer.ReadStr(brand, 4, false);
        m_CompatibleTypes.push_back(brand);
    }
}

void YQT_Atom_FileType_ftyp::DoWrite(YBuffer& buffer)
{
    // The next line takes four bytes whatever the string's length. A newly created box has an
    // empty brand, so it needs a read or SetType first.
    Y_ASSERT(m_Type.size() == 4);
    buffer.Write(m_Type.data(), 4);
    buffer.WriteTBE(m_MinorVersion);
    for (std::string const& brand : m_CompatibleTypes)
        buffer.Write(brand.data(), brand.size());
}

void YQT_Atom_FileType_ftyp::DoDump(std::ostream& os) const
{
    os << " major '" << m_Type << "' minor " << m_MinorVersion << " compatible";
    for (std::string const& brand : m_CompatibleTypes)
        os << " '" << brand << "'";
}
