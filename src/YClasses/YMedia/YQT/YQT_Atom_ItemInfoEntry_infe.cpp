/*
 * Reads, writes and prints one item entry whose field layout depends on m_Version, which has to be
 * set before DoReadEx or DoWriteEx runs. Versions 0 and 1 hold an ID, a protection index and three
 * strings, and version 1 adds an extension. Versions 2 and 3 hold a four-character item type that
 * decides which strings follow the name. The writer repeats the reader's field order, and its
 * strings pass through WriteString so that ReadLine finds their ends.
 */
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"

#include "YBuffer/YBuffer.h"
#include "YLogger/YLogger.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <ostream>

namespace
{
// Adds the zero byte that ReadLine('\0', ...) stops at, so an empty text still takes one byte. A
// text with a zero inside would end early when read back.
void WriteString(YBuffer& buffer, std::string const& text)
{
    buffer.Write(text.data(), text.size());
    char const zero = 0;
    buffer.Write(&zero, 1);
}
} // namespace

YQT_Atom_ItemInfoEntry_infe::YQT_Atom_ItemInfoEntry_infe() : YQT_AtomEx("infe") {}

void YQT_Atom_ItemInfoEntry_infe::DoClear()
{
    YQT_AtomEx::DoClear();
    m_ItemID = 0;
    m_ProtectionIndex = 0;
    m_ItemName.clear();
    m_ContentType.clear();
    m_ContentEncoding.clear();
    m_ExtensionType.clear();
    m_Extension = IItemInfoExtension_fled();
    m_ItemType.clear();
    m_ItemUriType.clear();
}

void YQT_Atom_ItemInfoEntry_infe::DoReadEx(YBuffer& buffer)
{
    if (m_Version <= 1)
    {
        // ReadTBE takes its width from the variable, so a 16-bit local is needed; reading straight
        // into the 32-bit m_ItemID would consume two bytes too many.
        std::uint16_t id = 0;
        buffer.ReadTBE(id);
        m_ItemID = id;
        buffer.ReadTBE(m_ProtectionIndex);
        buffer.ReadLine('\0', m_ItemName);
        buffer.ReadLine('\0', m_ContentType);
        buffer.ReadLine('\0', m_ContentEncoding);
        if (m_Version == 1)
        {
            buffer.ReadStr(m_ExtensionType, 4, false);
            // m_Extension.Read can parse just this one layout, so any other type ends the read
            // with an exception.
            if (m_ExtensionType != "fdel")
                YQT_THROW("Unknown info extension - " + m_ExtensionType, YQT_Error::UnknownElement,
                          buffer.CurrentOffset(), "infe");
            m_Extension.Read(buffer);
        }
        // These versions store no item type, so m_ItemType and m_ItemUriType keep their cleared,
        // empty values.
        return;
    }

    if (m_Version == 2)
    {
        std::uint16_t id = 0;
        buffer.ReadTBE(id);
        m_ItemID = id;
    }
    else if (m_Version == 3)
        buffer.ReadTBE(m_ItemID);
    else
    {
        YLogLine(LOG_CH_ERROR) << "Unknown atom version - " << static_cast<unsigned>(m_Version);
        YQT_THROW("Unknown atom version", YQT_Error::UnknownAtomVersion, buffer.CurrentOffset(), "infe");
    }

    buffer.ReadTBE(m_ProtectionIndex);
    buffer.ReadStr(m_ItemType, 4, false);
    buffer.ReadLine('\0', m_ItemName);
    if (m_ItemType == "mime")
    {
        buffer.ReadLine('\0', m_ContentType);
        // The encoding is optional: when the box ends right after the content type, the field is
        // left alone instead of reading on into the next box.
        if (BytesToReadLeft(buffer) > 0)
            buffer.ReadLine('\0', m_ContentEncoding);
    }
    else if (m_ItemType == "uri ")
        buffer.ReadLine('\0', m_ItemUriType);
}

void YQT_Atom_ItemInfoEntry_infe::DoWriteEx(YBuffer& buffer)
{
    if (m_Version > 3)
    {
        YLogLine(LOG_CH_ERROR) << "Unknown atom version - " << static_cast<unsigned>(m_Version);
        YQT_THROW("Unknown atom version", YQT_Error::UnknownAtomVersion, buffer.CurrentOffset(), "infe");
    }
    // Tested before the first field is written. An ID of 70000 is fine in version 3, but the
    // 16-bit cast below would store it as 70000 - 65536 = 4464.
    if (m_Version <= 2 && m_ItemID > 0xFFFF)
        YQT_THROW("Item id size expansion from 16bit to 32bit not supported yet",
                  YQT_Error::WriteVarSizeUpgradeNotSupported, buffer.CurrentOffset(), "infe");

    if (m_Version <= 1)
    {
        buffer.WriteTBE(static_cast<std::uint16_t>(m_ItemID));
        buffer.WriteTBE(m_ProtectionIndex);
        WriteString(buffer, m_ItemName);
        WriteString(buffer, m_ContentType);
        WriteString(buffer, m_ContentEncoding);
        if (m_Version == 1)
        {
            // The write below copies four bytes whatever the string holds, so the type must be set
            // to four characters before a version 1 entry is written.
            Y_ASSERT(m_ExtensionType.size() == 4);
            buffer.Write(m_ExtensionType.data(), 4);
            m_Extension.Write(buffer);
        }
        return;
    }

    if (m_Version == 2)
        buffer.WriteTBE(static_cast<std::uint16_t>(m_ItemID));
    else
        buffer.WriteTBE(m_ItemID);
    buffer.WriteTBE(m_ProtectionIndex);
    Y_ASSERT(m_ItemType.size());
    // Written without a terminator, because the reader takes exactly four characters; a type of
    // another length would shift every field after it.
    buffer.Write(m_ItemType.data(), m_ItemType.size());
    WriteString(buffer, m_ItemName);
    if (m_ItemType == "mime")
    {
        WriteString(buffer, m_ContentType);
        // Written even when empty, so an entry that was read without an encoding grows by one zero
        // byte.
        WriteString(buffer, m_ContentEncoding);
    }
    else if (m_ItemType == "uri ")
        WriteString(buffer, m_ItemUriType);
}

void YQT_Atom_ItemInfoEntry_infe::DoDump(std::ostream& os) const
{
    YQT_AtomEx::DoDump(os);
    os << " item " << m_ItemID << " type '" << m_ItemType << "' name '" << m_ItemName << "'";
    if (!m_ContentType.empty())
        os << " content '" << m_ContentType << "'";
}

void YQT_Atom_ItemInfoEntry_infe::IItemInfoExtension_fled::Read(YBuffer& buffer)
{
    buffer.ReadLine('\0', m_ContentLocation);
    buffer.ReadLine('\0', m_ContentMD5);
    unsigned long long value = 0;
    buffer.ReadTBE(value);
    m_ContentLength = value;
    buffer.ReadTBE(value);
    m_TransferLength = value;
    std::uint8_t count = 0;
    buffer.ReadTBE(count);
    // The loop appends, so a second Read into the same object would otherwise keep the old IDs.
    m_GroupIDs.clear();
    for (unsigned i = 0; i < count; ++i)
    {
        std::uint32_t id = 0;
        buffer.ReadTBE(id);
        m_GroupIDs.push_back(id);
    }
}

void YQT_Atom_ItemInfoEntry_infe::IItemInfoExtension_fled::Write(YBuffer& buffer)
{
    WriteString(buffer, m_ContentLocation);
    WriteString(buffer, m_ContentMD5);
    buffer.WriteTBE(static_cast<unsigned long long>(m_ContentLength));
    buffer.WriteTBE(static_cast<unsigned long long>(m_TransferLength));
    // The count is stored in one byte, where 256 would become 0. When this throws, the strings and
    // both lengths are already in the buffer.
    if (m_GroupIDs.size() > 255)
    {
        YLogLine(LOG_CH_INFO) << "Group entry size - " << static_cast<unsigned long long>(m_GroupIDs.size());
        YQT_THROW("Group entry size > 8bit", YQT_Error::WriteSizeTooBig, buffer.CurrentOffset(), "fdel");
    }
    buffer.WriteTBE(static_cast<std::uint8_t>(m_GroupIDs.size()));
    for (std::uint32_t id : m_GroupIDs)
        buffer.WriteTBE(id);
}
