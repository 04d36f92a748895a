#include "YDebugTools/YCacheHit.h"

#include "win32/Debug.h"

#include <sstream>

YCacheHit::~YCacheHit()
{
    try
    {
        YCacheHit::Log();
    }
    catch (...)
    {
        // Out of memory while formatting: nothing to report to.
    }
}

void YCacheHit::Log() const
{
    std::ostringstream out;
    out << m_Name << " - hit - " << m_Hits << " - miss - " << m_Misses;
    ::OutputDebugStringA(out.str().c_str());
}
