// One line of a mount table in the form of /proc/self/mountinfo.
#pragma once

#include <string>

namespace platform
{
// The fields of a line, their escapes (\040 for a blank and the like) decoded.
struct MountInfoLine
{
    std::string m_Device; // major:minor
    std::string m_Root;   // the folder of the file system that stands at the mount point
    std::string m_Point;
    std::string m_Type;
    std::string m_Source;
    std::string m_SuperOptions; // empty when the line has none
};

// False for a line that does not hold those fields (a line feed at its end is passed over).
bool ParseMountInfoLine(std::string const& line, MountInfoLine& out);
} // namespace platform
