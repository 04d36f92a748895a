/*
 * Lists the hardware addresses of the network adapters and formats them as text. GetMACaddresses
 * fetches the adapter records into one buffer and turns each into an IMACAddress, whose GetStr
 * joins six two-digit groups with hyphens.
 */
#include "YOSHelper/YOSHelper_MSWindows.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "win32/IpHelper.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

YOSHelper_MSWindows::IMACAddress::IMACAddress() : m_Bytes{0, 0, 0, 0, 0, 0} {}

YOSHelper_MSWindows::IMACAddress::IMACAddress(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3,
                                              unsigned char b4, unsigned char b5)
    : m_Bytes{b0, b1, b2, b3, b4, b5}
{
}

std::string YOSHelper_MSWindows::IMACAddress::MACByteToStr(unsigned char value) const
{
    char text[5] = {};
    // Values up to 15 have one hex digit and get a written zero: 10 becomes "0A", 171 becomes
    // "AB".
    std::snprintf(text, sizeof(text), value <= 15 ? "0%1hx" : "%2hx", static_cast<unsigned short>(value));
    return YStringTools::ToUpperCase(std::string(text));
}

std::string YOSHelper_MSWindows::IMACAddress::GetStr() const
{
    std::ostringstream text;
    text << MACByteToStr(m_Bytes[0]);
    for (int i = 1; i < 6; ++i)
        text << "-" << MACByteToStr(m_Bytes[i]);
    return text.str();
}

// Adds to the list without clearing it, and leaves it unchanged when the query fails.
bool YOSHelper_MSWindows::GetMACaddresses(std::vector<IMACAddress>& addresses)
{
    // Room for 16 adapters first; more take a second call with the size asked for.
    ULONG size = 16 * sizeof(IP_ADAPTER_INFO);
    std::unique_ptr<IP_ADAPTER_INFO[]> records(new IP_ADAPTER_INFO[16]);
    ULONG answer = ::GetAdaptersInfo(records.get(), &size);
    if (answer == ERROR_BUFFER_OVERFLOW && size > 16 * sizeof(IP_ADAPTER_INFO))
    {
        // Rounds up to whole records: a size one byte over 20 records allocates 21.
        records.reset(new IP_ADAPTER_INFO[(size + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO)]);
        answer = ::GetAdaptersInfo(records.get(), &size);
    }
    // Also reached when the second call fails, for example because the adapter list grew in
    // between.
    if (answer != ERROR_SUCCESS)
    {
        DWORD const code = ::GetLastError();
        YLogLine(LOG_CH_ERROR) << "Get MAC address - FAILED - " << answer << " - windows error - " << code;
        return false;
    }
    // The Next pointers lead through the same buffer, so records must live until the loop ends.
    for (IP_ADAPTER_INFO const* p = records.get(); p; p = p->Next)
    {
        BYTE const* a = p->Address;
        addresses.emplace_back(a[0], a[1], a[2], a[3], a[4], a[5]);
    }
    return true;
}
