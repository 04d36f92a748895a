/*
 * Writes text to the debugger and fills memory with chosen values; the methods share no state.
 */
#include "YDebugTools/YDebugTools.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"

#include "win32/Debug.h"

#include <cstdlib>
#include <cstring>
#include <vector>

void YDebugTools::DebugOutput(std::string const& text)
{
    ::OutputDebugStringA(text.c_str());
}

void YDebugTools::DebugOutput(std::wstring const& text)
{
    ::OutputDebugStringW(text.c_str());
}

std::wstring YDebugTools::GetLastExceptionCallStack()
{
    return std::wstring();
}

void YDebugTools::InitFreeMemory(unsigned long long value, unsigned long long maxBytes)
{
    constexpr std::size_t kBlock = 2040;
    std::vector<void*> blocks;
    // Reserved up front so that the list does not reallocate within the first million blocks while
    // the heap is being filled.
    blocks.reserve(1000000);
    unsigned long long total = 0;
    try
    {
        do
        {
            void* block = std::malloc(kBlock);
            if (!block)
                break;
            total += kBlock;
            auto* words = static_cast<unsigned long long*>(block);
            for (std::size_t i = 0; i < kBlock / sizeof(unsigned long long); ++i)
                words[i] = value;
            try
            {
                // Blocks stay allocated until the loop ends; freeing one early could make malloc
                // hand out the same memory again.
                blocks.push_back(block);
            }
            catch (...)
            {
                std::free(block);
                throw;
            }
        } while (maxBytes == 0 || total < maxBytes);
    }
    catch (...)
    {
    }
    // Reached after exhaustion too, since the handler above swallows the exception.
    for (void* block : blocks)
        std::free(block);
    YLogLine(LOG_CH_INFO) << "Free initialized size - "
                          << YStringTools::FormatBytes(static_cast<unsigned long long>(blocks.size() * kBlock), false);
}

void YDebugTools::InitMemory(void const* memory, unsigned long long byteCount, unsigned long long value)
{
    if (memory && byteCount)
        std::memset(const_cast<void*>(memory), static_cast<int>(value & 0xFF), byteCount);
}
