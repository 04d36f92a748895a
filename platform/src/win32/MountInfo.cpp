/*
 * Splits one mount table line at its blanks, finds the "-" that ends the optional fields, and
 * picks the wanted fields from both sides of it. Escapes are decoded only after the split, since a
 * decoded blank would otherwise cut a path in two.
 */
#include "MountInfo.h"

#include <algorithm>
#include <vector>

namespace
{
// A first digit of at most 3 keeps the value within a byte: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a
// blank. Anything else after a backslash is copied as it stands.
std::string DecodeMountText(std::string const& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
            text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7')
        {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        }
        else
            out += text[i];
    }
    return out;
}
} // namespace

bool platform::ParseMountInfoLine(std::string const& line, MountInfoLine& out)
{
    // Starts with one empty field so that back() is valid for the first character.
    std::vector<std::string> fields(1);
    for (char c : line)
    {
        if (c == '\n')
            break;
        if (c == ' ')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    auto const dash = std::find(fields.begin(), fields.end(), "-");
    // Six fields and the optional ones before the separator, the type and the source after it.
    if (dash - fields.begin() < 6 || fields.end() - dash < 3)
        return false;
    // Written only after the checks above, so a refused line leaves out unchanged.
    out.m_Device = fields[2];
    out.m_Root = DecodeMountText(fields[3]);
    out.m_Point = DecodeMountText(fields[4]);
    out.m_Type = DecodeMountText(*(dash + 1));
    out.m_Source = DecodeMountText(*(dash + 2));
    out.m_SuperOptions = fields.end() - dash > 3 ? DecodeMountText(*(dash + 3)) : std::string();
    return true;
}
