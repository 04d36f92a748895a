// The facts record owns its parsed EXIF block.
#include "YGfx/YImageTools.h"

#include "YGfx/YExif.h"

YImageTools::IImageInfo::IImageInfo() = default;
YImageTools::IImageInfo::~IImageInfo() = default;
