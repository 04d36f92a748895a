// Between the COM class table and the imaging-factory stand-in.
#pragma once

#include "wic/WinCodec.h"

namespace platform
{
// A new imaging factory, queried for riid.
HRESULT CreateWICImagingFactory(REFIID riid, void** ppv);
} // namespace platform
