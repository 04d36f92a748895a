// Reads that report to a progress step.
#include "YBuffer/YGenFileBuffer.h"

#if __has_include("progress/YProgressV2.h")
#include "progress/YProgressV2.h"
// Set only when the progress header can be found. Otherwise YProgressV2 stays an incomplete type
// and none of its methods can be called.
#define Y_GENFILEBUFFER_PROGRESS 1
#endif

namespace
{
// Answers an empty callback for a null progress object, and for every object when the header is
// absent.
YGenFileBuffer::IReadCallback CallbackOf(YProgressV2* pProgress)
{
#ifdef Y_GENFILEBUFFER_PROGRESS
    if (pProgress != nullptr)
        return pProgress->GetOnProgressCallback();
#else
    (void)pProgress;
#endif
    return YGenFileBuffer::IReadCallback();
}
} // namespace

YBuffer& YGenFileBuffer::Read(void* pData, unsigned long long count, YProgressV2* pProgress)
{
    return Read(pData, count, CallbackOf(pProgress), nullptr);
}

YBuffer& YGenFileBuffer::Read(YBuffer& destination, unsigned long long count, YProgressV2* pProgress)
{
    return Read(destination, count, CallbackOf(pProgress), nullptr);
}
