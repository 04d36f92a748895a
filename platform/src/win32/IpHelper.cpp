/*
 * Reports network adapters in the Windows layout from the interface list of the system.
 * ListAdapters gathers them in two passes, and GetAdaptersInfo turns the result into a linked list
 * inside the caller's buffer. Callers usually ask twice, first for the size and then for the data.
 */
#include "win32/IpHelper.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Adapter
{
    std::string name;
    int index = 0;
    unsigned short hardwareType = 0;
    std::vector<BYTE> address;
    std::string ip = "0.0.0.0";
    std::string mask = "0.0.0.0";
};

// Cuts the text to fit and always terminates it. The size must be at least 1, as size - 1 would
// wrap at 0.
void CopyText(char* out, std::size_t size, std::string const& text)
{
    std::size_t const n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

std::string AddressText(sockaddr const* address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in const*>(address)->sin_addr, text, sizeof(text));
    return text[0] ? text : "0.0.0.0";
}

// getifaddrs lists the hardware address and the IP address of an interface as separate entries, so
// the first pass makes the adapters and the second joins IPv4 addresses to them by name. A failed
// query gives an empty list.
std::vector<Adapter> ListAdapters()
{
    std::vector<Adapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    for (ifaddrs* p = list; p; p = p->ifa_next)
    {
        // An entry may come without an address, so the null test has to precede the family test.
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_PACKET || (p->ifa_flags & IFF_LOOPBACK))
            continue;
        auto const* link = reinterpret_cast<sockaddr_ll const*>(p->ifa_addr);
        if (link->sll_halen == 0)
            continue;
        Adapter a;
        a.name = p->ifa_name;
        a.index = link->sll_ifindex;
        a.hardwareType = link->sll_hatype;
        std::size_t const n =
            link->sll_halen < MAX_ADAPTER_ADDRESS_LENGTH ? link->sll_halen : MAX_ADAPTER_ADDRESS_LENGTH;
        a.address.assign(link->sll_addr, link->sll_addr + n);
        adapters.push_back(a);
    }
    for (ifaddrs* p = list; p; p = p->ifa_next)
    {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET)
            continue;
        for (auto& a : adapters)
        {
            if (a.name == p->ifa_name && a.ip == "0.0.0.0")
            {
                a.ip = AddressText(p->ifa_addr);
                a.mask = AddressText(p->ifa_netmask);
            }
        }
    }
    ::freeifaddrs(list);
    return adapters;
}
} // namespace

ULONG GetAdaptersInfo(PIP_ADAPTER_INFO adapterInfo, PULONG size)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    std::vector<Adapter> const adapters = ListAdapters();
    if (adapters.empty())
        return ERROR_NO_DATA;
    // Two adapters need 2 * 704 = 1408 bytes. The list is read afresh on each call, so an adapter
    // that appears between the two calls can make the second one report overflow again.
    std::size_t const needed = adapters.size() * sizeof(IP_ADAPTER_INFO);
    if (!adapterInfo || *size < needed)
    {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(adapterInfo, 0, needed);
    for (std::size_t i = 0; i < adapters.size(); ++i)
    {
        Adapter const& a = adapters[i];
        IP_ADAPTER_INFO& info = adapterInfo[i];
        // The links point into the caller's own buffer, so the list must be used in place: a copy
        // of the bytes elsewhere would still point here.
        info.Next = i + 1 < adapters.size() ? &adapterInfo[i + 1] : nullptr;
        info.ComboIndex = static_cast<DWORD>(a.index);
        CopyText(info.AdapterName, sizeof(info.AdapterName), a.name);
        CopyText(info.Description, sizeof(info.Description), a.name);
        info.AddressLength = static_cast<UINT>(a.address.size());
        // ListAdapters has already cut the address to MAX_ADAPTER_ADDRESS_LENGTH.
        std::memcpy(info.Address, a.address.data(), a.address.size());
        info.Index = static_cast<DWORD>(a.index);
        info.Type = a.hardwareType == ARPHRD_ETHER ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
        info.CurrentIpAddress = &info.IpAddressList;
        CopyText(info.IpAddressList.IpAddress.String, sizeof(info.IpAddressList.IpAddress.String), a.ip);
        CopyText(info.IpAddressList.IpMask.String, sizeof(info.IpAddressList.IpMask.String), a.mask);
        CopyText(info.GatewayList.IpAddress.String, 16, "0.0.0.0");
    }
    return ERROR_SUCCESS;
}
// Callers size and walk the buffer by this structure, so a change of its size must fail the build.
static_assert(sizeof(IP_ADAPTER_INFO) == 704, "layout");
