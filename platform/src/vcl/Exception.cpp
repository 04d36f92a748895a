#include "vcl/Exception.h"

#include "win32/Text.h"

namespace
{
std::wstring FromUtf8(char const* text)
{
    if (text == nullptr || *text == 0)
        return std::wstring();
    int const needed = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (needed <= 0)
    {
        // Not UTF-8: keep every byte visible.
        std::wstring wide;
        for (char const* p = text; *p != 0; ++p)
            wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        return wide;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), needed);
    wide.resize(static_cast<std::size_t>(needed - 1));
    return wide;
}
} // namespace

// The runtime's own bookkeeping of the exception being handled.
extern "C" void* __cxa_current_primary_exception() noexcept;
extern "C" void __cxa_decrement_exception_refcount(void* object) noexcept;

Exception::Exception(std::string const& message) : Message(FromUtf8(message.c_str())) {}

Exception::Exception(char const* message) : Message(FromUtf8(message)) {}

void* ExceptAddr()
{
    void* const object = __cxa_current_primary_exception();
    if (object != nullptr)
        __cxa_decrement_exception_refcount(object);
    return object;
}
