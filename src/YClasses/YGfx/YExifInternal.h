// Helpers shared by the EXIF sources: byte-order numbers, hex texts and checked reads.
#pragma once

#include "YBuffer/YEndianness.h"

#include <cstdint>
#include <string>

class YBuffer;
class YException;

namespace YExifInternal
{
// The six bytes that open the payload of an APP1 EXIF segment.
constexpr std::uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// True for a buffer's read past the end, which the readers drop without a log line.
bool IsReadOverflow(YException const& e);
// Throws the buffer's read-past-the-end exception unless count bytes remain from its position.
void RequireBytes(YBuffer& buffer, std::uint64_t count);

std::uint16_t ReadU16(YBuffer& buffer, YMemTools::IEEndianness order);
std::uint32_t ReadU32(YBuffer& buffer, YMemTools::IEEndianness order);
std::uint16_t GetU16(std::uint8_t const* p, YMemTools::IEEndianness order);
std::uint32_t GetU32(std::uint8_t const* p, YMemTools::IEEndianness order);
void PutU16(std::uint8_t* p, std::uint16_t value, YMemTools::IEEndianness order);
void PutU32(std::uint8_t* p, std::uint32_t value, YMemTools::IEEndianness order);

std::wstring Hex16(std::uint16_t value);
std::wstring Hex32(std::uint32_t value);
std::wstring Hex64(std::uint64_t value);

unsigned ValueBytes(std::uint16_t type, std::uint32_t count);
} // namespace YExifInternal
