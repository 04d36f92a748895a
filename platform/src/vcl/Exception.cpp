#include "vcl/Exception.h"

#include "win32/Text.h"

#include <cstring>
#include <exception>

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

Exception::Exception(std::string const& message) : Message(FromUtf8(message.c_str())) {}

Exception::Exception(char const* message) : Message(FromUtf8(message)) {}

void* ExceptAddr()
{
    // The runtime keeps no throw address; the address of the exception object being handled stands in.
    std::exception_ptr const current = std::current_exception();
    static_assert(sizeof(current) == sizeof(void*), "the exception pointer holds the object's address");
    void* object = nullptr;
    std::memcpy(&object, &current, sizeof(object));
    return object;
}
