// Hit and miss counter of a cache, written to the debugger output.
#pragma once

#include <cstdint>
#include <string>

class YCacheHit
{
public:
    YCacheHit() = default;
    virtual ~YCacheHit();

    // "<name> - hit - <hits> - miss - <misses>" to the debugger output.
    virtual void Log() const;

    std::string m_Name;
    std::uint64_t m_Hits = 0;
    std::uint64_t m_Misses = 0;
};
