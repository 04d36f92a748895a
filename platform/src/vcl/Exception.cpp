#include "vcl/Exception.h"
#include "win32/PathEdge.h"

#include "win32/Text.h"

#include <cstring>
#include <exception>

namespace
{
std::wstring FromUtf8(char const* text)
{
    // Narrow texts are UTF-8; bytes that are not show as replacement characters.
    return text == nullptr ? std::wstring() : platform::Utf8ToUtf32(text);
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
