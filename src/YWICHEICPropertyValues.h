// EXIF tag values as the PROPVARIANTs that imaging clients expect, and the packed 64-bit rationals.
#pragma once

#include "YGfx/YExif.h"
#include "YGfx/YExifDefs.h"
#include "com/PropIdl.h"

#include <utility>
#include <vector>

class YMetaData;

// One pair packed as numerator (low 32 bits) and denominator (high 32 bits); false for other formats (logged).
template <class T>
bool GetRationalLONGLONG(YExifDefs::IEIDFDataFormat format, std::pair<YMetaData, YMetaData> const& pair, T& out);
// Every pair of the value, in order, appended to out; false at the first pair refused.
template <class T>
bool GetRationalLONGLONG(YExifDefs::IEIDFDataFormat format, YExif::ITagValue& value, std::vector<T>& out);

extern template bool GetRationalLONGLONG<unsigned long long>(YExifDefs::IEIDFDataFormat,
                                                             std::pair<YMetaData, YMetaData> const&,
                                                             unsigned long long&);
extern template bool GetRationalLONGLONG<long long>(YExifDefs::IEIDFDataFormat, std::pair<YMetaData, YMetaData> const&,
                                                    long long&);
extern template bool GetRationalLONGLONG<unsigned long long>(YExifDefs::IEIDFDataFormat, YExif::ITagValue&,
                                                             std::vector<unsigned long long>&);
extern template bool GetRationalLONGLONG<long long>(YExifDefs::IEIDFDataFormat, YExif::ITagValue&,
                                                    std::vector<long long>&);

namespace YWICHEICPropertyValues
{
// Writes the tag's value into a cleared PROPVARIANT; the type follows the stored TIFF type.
HRESULT ToPropVariant(YExifDefs::IEExifTag tag, YExif::ITagValue& value, PROPVARIANT* pv);
// A GPS date stamp holding only a date ("YYYY:MM:DD") as a UTC moment at midnight; other texts unchanged.
std::string CompleteGPSDate(std::string const& text);
} // namespace YWICHEICPropertyValues
