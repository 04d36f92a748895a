// Test helper: zip archives built byte by byte, so tests can make the malformed and hostile ones that no
// well-behaved writer produces (names with "..", flipped CRCs, false sizes, entries sharing their data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport
{
struct ZipEntrySpec
{
    std::string Name;
    std::string Data;               // the entry's content
    bool Deflate = false;           // raw deflate, else stored
    bool OverrideSize = false;      // declare DeclaredSize instead of Data's length
    std::uint64_t DeclaredSize = 0; // above 0xFFFFFFFE it goes into a zip64 extra field
    bool FlipCrc = false;           // store a CRC that does not match
    std::uint32_t ExternalAttributes = 0;
    std::uint16_t VersionMadeBy = 20; // host in the high byte (3: Unix)
    int ShareDataOf = -1;             // the central entry points at this earlier entry's local header
};

// A whole archive: local headers and data, central directory, end record.
std::string BuildZip(std::vector<ZipEntrySpec> const& entries);
// Unix mode bits as an external attribute (a symbolic link: 0120777).
inline std::uint32_t UnixAttributes(std::uint32_t mode)
{
    return mode << 16;
}
} // namespace testsupport
