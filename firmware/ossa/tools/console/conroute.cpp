// The console's "route", "lli", "ipaddr" and "vlan" commands (conroute.h).
#include "ossa/tools/console/conroute.h"

#include <cstdlib>
#include <cstring>

#include "korvo/knl/Task.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/inet/inet.h"
#include "ossa/nettools/ipaddr/ipaddr.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/lli/lli.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/tools/console/conprint.h"

namespace {

// Length of the arrays that hold a MAC address here, the size handed with them to the stack's
// calls, and the number of parts parse_mac demands. These must stay equal.
constexpr int kMacBytes = 6;
// The MTU an interface may be given: at least IPv4's minimum, at most what an Ethernet frame
// carries, which the stack's packet buffers hold with room to spare.
constexpr uint32_t kMtuMin = 68;
constexpr uint32_t kMtuMax = 1500;
// Serves at both ends of the priority test: CmdVLANSend binds to it and copies that address to
// make the destination.
constexpr uint16_t kVlanSendPort = 10000;
// The priority test ends by setting this value and counts a refusal of it as a failure, although
// it lies far above the numbered priorities.
constexpr uint16_t kPriorityDefault = 0xFFFF;
// An 802.1Q priority has three bits, 0 to 7, so 8 is the first value out of range. The test passes
// only when the stack refuses it.
constexpr uint16_t kPriorityInvalid = 8;
constexpr uint32_t kVlanSendPauseTicks = 1000;

// The address comes out in network order, as in_addr holds it. On false *ip is not written, so
// callers that leave their variables unset must return before reading them.
bool parse_ip(const char* text, uint32_t* ip)
{
    in_addr a{};
    if (!inet_aton(text, &a)) return false;
    *ip = a.s_addr;
    return true;
}

// Six hexadecimal parts separated by any mix of '-' and ':'.
bool parse_mac(const char* text, uint8_t mac[kMacBytes])
{
    int parts = 0;
    const char* p = text;
    for (;;) {
        while (*p == '-' || *p == ':') ++p;
        // Separators are skipped before this test, so trailing ones add no empty part.
        if (!*p) break;
        // A seventh part is refused before anything is stored, which keeps the write below inside
        // mac.
        if (parts == kMacBytes) return false;
        const char* end = p;
        while (*end && *end != '-' && *end != ':') ++end;
        char part[16] = {};
        // At most 15 characters are copied into the zeroed 16-byte buffer, so strtol finds a
        // terminator however long the part is.
        std::memcpy(part, p, static_cast<size_t>(end - p) < sizeof part ? end - p : sizeof part - 1);
        // A part may have a single digit: 0:1b:2C-3-4-5 gives 00 1B 2C 03 04 05.
        mac[parts++] = static_cast<uint8_t>(std::strtol(part, nullptr, 16));
        p = end;
    }
    // With fewer than six parts the result is false, but the first bytes of mac have been
    // overwritten by then. Callers may use mac only after true.
    return parts == kMacBytes;
}

// Names an interface to DREBIoctl by its index; the other fields of the request stay zero.
DREB_IF_REQ by_index(uint32_t index)
{
    DREB_IF_REQ r{};
    r.index = index;
    return r;
}

// ---- route

void route_help()
{
    static const char* const kHelp[] = {
        "\n[Route Command]\n",
        "\nCalled to print, add, or delete routes. Only IP addresses",
        "\nmay be used and they must in the traditional x.x.x.x format.\n\n",
        "route print                       - Print out the route table\n",
        "route add    IpDest IpMask IpGate - Create new gateway route\n",
        "route delete IpDest               - Delete gateway route\n\n",
    };
    ConPrintLines(kHelp);
}

// The result tells only whether the words could be read. A bad mask or a refusal by the stack
// prints its own message and still returns true, so ConCmdRoute does not add its command-line
// error.
bool route_add(char* tok[])
{
    uint32_t dest, mask, gate;
    if (!parse_ip(tok[1], &dest) || !parse_ip(tok[2], &mask) || !parse_ip(tok[3], &gate)) return false;
    if ((dest & mask) != dest) ConPrintf("\nIllegal destination/mask combination\n\n");
    else ConPrintf(NtAddStaticGateway(dest, mask, gate) ? "\nRoute created\n\n" : "\nRoute not created\n\n");
    return true;
}

bool route_delete(char* tok[])
{
    // Set only when parse_ip succeeds, and the return on failure comes before its first use.
    uint32_t dest;
    if (!parse_ip(tok[1], &dest)) return false;
    ConPrintf(NtRemoveStaticGateway(dest) == 1 ? "\nRoute removed\n\n" : "\nRoute not found\n\n");
    return true;
}

// What one route shows, read under the lock.
struct RouteView {
    // The three addresses stay in network order, as NtIPN2Str is given them.
    uint32_t flags, addr, mask, gate;
    // Both are 0 for a route without an interface, and print_route then shows no interface.
    uint32_t ifIndex, ifType;
    // The bytes in mac mean something only when this is true.
    bool hasMac;
    uint8_t mac[kMacBytes];
};

// Call it with the stack lock held, since it follows the route's pointers to its interface and its
// LLI entry. The result holds copies and no pointers, so it can be printed after the lock is
// released.
RouteView view_of(const RT* r)
{
    RouteView v{};
    v.flags = r->Flags;
    v.addr = r->IPAddr;
    v.mask = r->IPMask;
    v.gate = r->IPGate;
    if (const auto* dev = static_cast<const NETIF_DEVICE*>(r->hIF)) {
        v.ifIndex = dev->index;
        v.ifType = dev->type;
    }
    v.hasMac = r->hLLI && LLIGetMacAddr(r->hLLI, v.mac, kMacBytes) == 1;
    return v;
}

// After the address, mask and flags comes at most one more column, tried in this order: the
// gateway, the MAC address of a host on Ethernet that is not local, then the interface.
void print_route(const RouteView& v)
{
    // The order of this table is the order of the printed columns, and an unset flag leaves a
    // blank. A route that is up, a host and local prints as "U H  L".
    static constexpr struct {
        char letter;
        uint32_t flag;
    } kLetters[] = {{'U', RTFLAG_UP},   {'G', RTFLAG_GATEWAY}, {'H', RTFLAG_HOST},
                    {'S', RTFLAG_STATIC}, {'C', RTFLAG_CLONING}, {'L', RTFLAG_LOCAL}};
    char addr[IPN_TEXT_LEN], mask[IPN_TEXT_LEN];
    NtIPN2Str(v.addr, addr);
    NtIPN2Str(v.mask, mask);
    // One element more than there are letters, zeroed, so the text ends properly for %s.
    char letters[sizeof kLetters / sizeof kLetters[0] + 1] = {};
    for (size_t i = 0; i < sizeof kLetters / sizeof kLetters[0]; ++i)
        letters[i] = (v.flags & kLetters[i].flag) ? kLetters[i].letter : ' ';
    ConPrintf("%-15s  %-15s  %s", addr, mask, letters);
    if (v.flags & RTFLAG_GATEWAY) {
        char gate[IPN_TEXT_LEN];
        NtIPN2Str(v.gate, gate);
        ConPrintf("  %-15s  ", gate);
    } else if (v.ifType == NETIF_TYPE_ETHERNET && (v.flags & RTFLAG_HOST) && !(v.flags & RTFLAG_LOCAL)) {
        // A host whose MAC address is not known yet leaves the column empty; it does not fall
        // through to the interface number.
        if (v.hasMac)
            ConPrintf("  %02X:%02X:%02X:%02X:%02X:%02X", v.mac[0], v.mac[1], v.mac[2], v.mac[3], v.mac[4], v.mac[5]);
    } else if (v.ifIndex) {
        // Either format takes exactly one %d, so the single argument fits whichever is chosen.
        ConPrintf((v.flags & RTFLAG_LOCAL) ? "  local (if-%d)" : "  if-%d", static_cast<int>(v.ifIndex));
    }
    ConPrintf("\n");
}

// ---- lli

void lli_help()
{
    static const char* const kHelp[] = {
        "\n[lli Command]\n",
        "\nCalled to print, add, or delete static LLI (ARP) entries. ",
        "\nIP Addresses must be used in the traditional x.x.x.x format.\n\n",
        "\nMAC Addresses can be used in either of xx-xx-xx-xx-xx-xx / xx:xx:xx:xx:xx:xx formats.\n\n",
        "lli print                    - Print out all the static LLI entries configured in the system. \n",
        "lli add IpAddr MacAddr       - Create new static LLI entry \n",
        "lli delete IpAddr            - Delete static LLI entry\n\n",
    };
    ConPrintLines(kHelp);
}

// The list belongs to this function once it is fetched and goes back through LLIFreeStaticARPTable
// at the end, even if the count is 0.
void lli_print()
{
    uint32_t n = 0;
    LLI_INFO* list = nullptr;
    LLIGetStaticARPTable(&n, &list);
    ConPrintf("\nNumber of Static ARP Entries: %d \n", static_cast<int>(n));
    if (n && list) {
        ConPrintf("\nSNo.      IP Address         MAC Address  \n");
        ConPrintf("------    -------------      --------------- \n");
        int serial = 1;
        // The returned pointer is itself the first entry, so the walk starts at its own Links and
        // not at the node after it.
        for (OSSA_LIST_NODE* node = &list->Links; node; node = list_get_next(node)) {
            // The cast from node to entry holds only while Links is the first member of LLI_INFO.
            const auto* e = reinterpret_cast<const LLI_INFO*>(node);
            char ip[IPN_TEXT_LEN];
            NtIPN2Str(e->IPAddr, ip);
            ConPrintf("%d ", serial++);
            ConPrintf("        %-15s  ", ip);
            const uint8_t* m = e->MacAddr;
            ConPrintf("  %02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
            ConPrintf("\n");
        }
    }
    if (list) LLIFreeStaticARPTable(list);
}

bool lli_add(char* tok[])
{
    uint8_t mac[kMacBytes];
    uint32_t ip;
    // The MAC address is checked first and has a message of its own, printed ahead of the general
    // command-line error. A bad IP address gets the general error alone.
    if (!parse_mac(tok[2], mac)) {
        ConPrintf("Invalid Format for MAC Address\n");
        return false;
    }
    if (!parse_ip(tok[1], &ip)) return false;
    // Here 0 means success, the reverse of NtAddStaticGateway in route_add.
    ConPrintf(LLIAddStaticEntry(ip, mac) == 0 ? "\nLLI Entry created\n\n" : "\nLLI Entry not created\n\n");
    return true;
}

bool lli_delete(char* tok[])
{
    uint32_t ip;
    if (!parse_ip(tok[1], &ip)) return false;
    ConPrintf(LLIRemoveStaticEntry(ip) == 0 ? "\nLLI Entry removed\n\n" : "\nLLI Entry not found\n\n");
    return true;
}

// ---- ipaddr

void ConDisplayDREBObject(const char* ifText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "ConDisplayDREBObject: error object ID name too long\n",
                 "ConDisplayDREBObject: Error: Incorrect device index specified\n"))
        return;
    DREB_IF_REQ req = by_index(index);
    uint16_t mtu = 0;
    uint8_t mac[kMacBytes] = {};
    char name[NETIF_NAME_LEN] = {};
    int r;
    // All three queries run before the first line of the display is printed, so a failing one
    // gives just its error and no partial display.
    if ((r = DREBIoctl(DREB_GET_DEVICE_MTU, &req, &mtu, sizeof mtu)) < 0) {
        ConPrintf("ConDisplayDREBObject: DREBIOCTL (DREB_GET_DEVICE_MTU) Failed with error code: %d\n", r);
        return;
    }
    if ((r = DREBIoctl(DREB_GET_DEVICE_MAC, &req, mac, sizeof mac)) < 0) {
        ConPrintf("ConDisplayDREBObject: DREBIOCTL (DREB_GET_DEVICE_MAC) Failed with error code: %d\n", r);
        return;
    }
    if ((r = DREBIoctl(DREB_GET_DEVICE_NAME, &req, name, sizeof name)) < 0) {
        ConPrintf("ConDisplayDREBObject: DREBIOCTL (DREB_GET_DEVICE_NAME) Failed with error code: %d\n", r);
        return;
    }
    // Makes sure the name ends inside the buffer, even if the stack filled all of it.
    name[NETIF_NAME_LEN - 1] = '\0';
    ConPrintf("Interface Name: %s\n", name);
    ConPrintf("Interface Id  : %d\n", static_cast<int>(index));
    CI_IPNET net;
    // Only entry 1, the interface's first address, is shown. Any result other than the full size
    // means net was not filled, and the two address lines are left out.
    if (CfgGetImmediate(nullptr, CFG_TAG_IFADDR, index, 1, sizeof net, &net) == sizeof net) {
        char ip[IPN_TEXT_LEN], mask[IPN_TEXT_LEN];
        NtIPN2Str(net.IPAddr, ip);
        NtIPN2Str(net.IPMask, mask);
        ConPrintf("IP Address    : %s\n", ip);
        ConPrintf("IP Mask       : %s\n", mask);
    }
    ConPrintf("MTU           : %d bytes\n", mtu);
    ConPrintf("MAC Address   : 0x%x-0x%x-0x%x-0x%x-0x%x-0x%x\n\n\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void display_all()
{
    uint16_t count = 0;
    int r = DREBIoctl(DREB_GET_NUM_DREB_OBJ, nullptr, &count, sizeof count);
    if (r < 0) {
        ConPrintf("ConCmdIPAddr: DREBIOCTL (DREB_GET_NUM_DREB_OBJ) Failed with error code: %d\n", r);
        return;
    }
    // Two bytes for each 16-bit index: three interfaces need 6 bytes.
    const uint32_t bytes = 2u * count;
    // With no interfaces 2 bytes are still requested, so a null result can only mean that memory
    // ran out.
    auto* indexes = static_cast<uint16_t*>(mmAlloc(bytes ? bytes : 2));
    if (!indexes) {
        ConPrintf("ConCmdIPAddr: OOM Error\n");
        return;
    }
    r = DREBIoctl(DREB_GET_ALL_INDEX, nullptr, indexes, bytes);
    if (r < 0) {
        ConPrintf("ConCmdIPAddr: DREBIOCTL (DREB_GET_ALL_INDEX) Failed with error code: %d\n", r);
    } else {
        for (uint16_t i = 0; i < count; ++i) {
            // ConDisplayDREBObject takes a command word, so the index is turned back into text.
            // The longest, 65535, needs 6 bytes with its terminator.
            char text[8];
            OSSA_snprintf(text, sizeof text, "%d", indexes[i]);
            ConDisplayDREBObject(text);
        }
    }
    mmFree(indexes);
}

void ConConfigureMAC(const char* ifText, const char* macText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "ConConfigureMAC: Error object ID name too long\n",
                 "ConConfigureMAC: Error: Device does not exist.\n"))
        return;
    uint8_t mac[kMacBytes];
    // The whole address is parsed before the request is made, so a malformed word leaves the
    // interface as it was.
    if (!parse_mac(macText, mac)) {
        ConPrintf("ConConfigureMAC: Invalid Format for MAC Address\n");
        return;
    }
    DREB_IF_REQ req = by_index(index);
    const int r = DREBIoctl(DREB_SET_DEVICE_MAC, &req, mac, sizeof mac);
    if (r < 0) ConPrintf("ConConfigureMAC: DREBIOCTL (DREB_SET_DEVICE_MAC) Failed with error code: %d\n", r);
}

void ConConfigureMTU(const char* ifText, const char* mtuText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "ConConfigureMTU: error object ID name too long\n",
                 "ConConfigureMTU: Error: Device does not exist.\n"))
        return;
    uint16_t mtu = ConWord16(mtuText);
    // A word that is no number comes out of ConWord16 as 0 and is refused by the lower limit.
    if (mtu < kMtuMin || mtu > kMtuMax) {
        ConPrintf("ConConfigureMTU: Error: Invalid MTU specified.\n");
        return;
    }
    DREB_IF_REQ req = by_index(index);
    const int r = DREBIoctl(DREB_SET_DEVICE_MTU, &req, &mtu, sizeof mtu);
    if (r < 0) ConPrintf("ConConfigureMTU: DREBIOCTL (DREB_SET_DEVICE_MTU) Failed with error code: %d\n", r);
}

// An address an interface may take: not 0.0.0.0, the limited broadcast or a multicast group,
// with a mask of at least one bit (0.0.0.0/0 would stand in for the working address).
bool interface_address(uint32_t ip, uint32_t mask)
{
    const uint32_t h = HNC32(ip);
    return h != 0 && h != 0xFFFFFFFF && (h >> 28) != 0xE && mask != 0 && RtMaskContiguous(mask);
}

void ConConfigureDREBObject(const char* ifText, const char* addrText, const char* maskText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "ConConfigureDREBObject: Error: object ID name too long\n",
                 "ConConfigureDREBObject: Error: Device does not exist.\n"))
        return;
    CI_IPNET net{};
    net.NetType = 1;
    // A mistyped word would otherwise bind 0.0.0.0 in place of the interface's working address.
    if (!parse_ip(addrText, &net.IPAddr) || !parse_ip(maskText, &net.IPMask) || !interface_address(net.IPAddr, net.IPMask)) {
        ConPrintf("ConConfigureDREBObject: Error: Invalid IP address or mask.\n");
        return;
    }
    // The new entry replaces the interface's entries. Should the stack refuse it, it goes again
    // and the entries it replaced come back, so a refusal changes nothing.
    const int count = CfgGetEntryCnt(nullptr, CFG_TAG_IFADDR, index);
    // Stays null when the interface has no entries. That is no failure, so the next test also
    // looks at count.
    auto* kept = static_cast<CI_IPNET*>(count > 0 ? mmAlloc(static_cast<uint32_t>(count) * sizeof(CI_IPNET)) : nullptr);
    // Without room to copy the old entries they could not be put back, so the command gives up
    // before changing anything.
    if (count < 0 || (count > 0 && !kept)) {
        ConPrintf("ConConfigureDREBObject: Error: Unable to configure the device.\n");
        return;
    }
    int n = 0;
    // Entries are numbered from 1 and kept from 0. The loop ends at the first one that cannot be
    // read whole, so n counts only complete copies and the restore uses no others.
    while (n < count &&
           CfgGetImmediate(nullptr, CFG_TAG_IFADDR, index, static_cast<uint32_t>(n + 1), sizeof *kept, &kept[n]) == sizeof *kept)
        ++n;
    void* entry = nullptr;
    if (CfgAddEntry(nullptr, CFG_TAG_IFADDR, index, CFG_ADD_UNIQUE | CFG_ADD_NOSAVE, sizeof net, &net, &entry) >= 0) {
        if (entry) CfgEntryDeRef(entry);   // the console keeps no hold on it
    } else {
        // Even a refused add may hand back an entry. It must go before the old ones return, or it
        // would stay beside them.
        if (entry) CfgRemoveEntry(nullptr, entry);
        // CFG_ADD_DUPLICATE lets the entries stand side by side again; with CFG_ADD_UNIQUE each
        // one restored would replace the one before it.
        for (int i = 0; i < n; ++i)
            CfgAddEntry(nullptr, CFG_TAG_IFADDR, index, CFG_ADD_DUPLICATE | CFG_ADD_NOSAVE, sizeof kept[i], &kept[i], nullptr);
        ConPrintf("ConConfigureDREBObject: Error: Unable to configure the device.\n");
    }
    if (kept) mmFree(kept);
}

// The interface's address entry holding ip (referenced), or null.
void* address_entry(uint32_t index, uint32_t ip)
{
    void* entry = nullptr;
    int more = CfgGetEntry(nullptr, CFG_TAG_IFADDR, index, 1, &entry);
    while (more > 0) {
        CI_IPNET net;
        // Passed by pointer, so it is set afresh on each pass and does not rely on what the
        // previous call left there.
        int32_t size = sizeof net;
        // The size is tested first, so net is compared only when it was filled. The return passes
        // the entry's reference on to the caller.
        if (CfgEntryGetData(entry, &size, &net) == static_cast<int>(sizeof net) && net.IPAddr == ip) return entry;
        more = CfgGetNextEntry(nullptr, entry, &entry);
    }
    return nullptr;
}

void ConRemoveIPAddress(const char* ifText, const char* addrText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "ConRemoveIPAddress: Error object ID name too long\n",
                 "ConRemoveIPAddress: Error: Device does not exist.\n"))
        return;
    DREB_IF_REQ req = by_index(index);
    void* hIF = nullptr;
    if (DREBIoctl(DREB_GET_DEVICE_HANDLE, &req, &hIF, sizeof hIF) < 0) return;
    const uint32_t ip = inet_addr(addrText);
    llEnter();
    // Only the fact that a binding exists is kept, so no pointer to it is used after the lock is
    // released.
    const bool bound = BindFindByHost(hIF, ip) != nullptr;
    llExit();
    if (!bound) {
        ConPrintf("ConRemoveIPAddress: Error: Unable to find the given IP address binding for device.\n");
        return;
    }
    void* entry = address_entry(index, ip);
    // An address can be bound without having a configuration entry. It is refused here, because
    // this command removes an address only by way of its entry.
    if (!entry) {
        ConPrintf("ConRemoveIPAddress: Error: Unable to retrieve IP address configuration.\n");
        return;
    }
    if (CfgRemoveEntry(nullptr, entry) < 0)
        ConPrintf("ConRemoveIPAddress: Error: Unable to remove the IP Address configuration.\n");
}

void ipaddr_help()
{
    static const char* const kHelp[] = {
        "\n[ipaddr Command]\n",
        "\nUse this to configure DREB Objects\n\n",
        "ipaddr all                       - Display configuration for all DREB object\n",
        "ipaddr <if>                      - Display configuration for the specified DREB object\n",
        "ipaddr <if> mac <MAC-ADDR>       - Configure the MAC Address of the DREB Object\n",
        "ipaddr <if> mtu <MTU>            - Configure the MTU of the DREB Object\n",
        "ipaddr <if> <ip_addr> <netmask>  - Configure the IP Address/Netmask\n",
        "ipaddr <if> del <ip_addr>        - Delete the IP Address from specified interface\n",
    };
    ConPrintLines(kHelp);
}

// ---- vlan

void CmdVLANAdd(const char* srcText, const char* idText, const char* prioText)
{
    uint32_t src;
    if (!ConIfResolve(srcText, &src, "CmdVLANAdd: error VLAN device name too long\n",
                 "Error: Source Interface specified does not exist.\n"))
        return;
    const uint16_t id = ConWord16(idText);
    // A word that is no number also becomes 0, so one test catches both cases.
    if (id == 0) {
        ConPrintf("Incorrect VLAN Id specified.\n");
        return;
    }
    const uint8_t prio = static_cast<uint8_t>(std::strtol(prioText, nullptr, 10));
    uint8_t map[VLAN_PRIORITIES];
    // The map is the identity: priority 3 maps to 3.
    for (int i = 0; i < VLAN_PRIORITIES; ++i) map[i] = static_cast<uint8_t>(i);
    // A result of 0 or more is reported as the new device, a negative one as an error code.
    const int r = VLANAddDevice(src, id, prio, map);
    if (r < 0) ConPrintf("Error: Unable to create a VLAN Device errcode=%d\n", r);
    else ConPrintf("Successfully created new VLAN Device %d\n", r);
}

void CmdVLANDel(const char* ifText)
{
    uint32_t index;
    if (!ConIfResolve(ifText, &index, "CmdVLANDel: error VLAN device name too long\n", "Error: Device does not exist.\n"))
        return;
    // A numeric word was not checked by ConIfResolve, so an index that no VLAN device has must be
    // caught by this call's result.
    const int r = VLANDelDevice(static_cast<int>(index));
    if (r < 0) ConPrintf("Error: Unable to delete the VLAN Device Error:%d\n", r);
    else ConPrintf("VLAN Device %d has been deleted from the system.\n", static_cast<int>(index));
}

// False means the stack refused the value. The priority test relies on both answers, since one of
// its values must be refused.
bool set_priority(SOCKET s, uint16_t prio)
{
    return OSSA_setsockopt(s, SOL_SOCKET, SO_PRIORITY, &prio, sizeof prio) == 0;
}

bool send_text(SOCKET s, const char* text, const sockaddr_in& to)
{
    // The length comes from strlen, so the terminator is not sent.
    return OSSA_sendto(s, const_cast<char*>(text), static_cast<int>(std::strlen(text)), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
}

// The sends of the priority test after its socket is bound; the caller closes the socket.
void vlan_send_on(SOCKET s, const sockaddr_in& to)
{
    // Sent before any priority is set, so it goes out with the socket's initial one. A failure
    // here is printed but does not end the test, unlike a failure in the loop below.
    if (!send_text(s, "Testing Socket Priority", to))
        ConPrintf("Error: Unable to send data payload for DEFAULT Priority\n");
    TaskSleep(kVlanSendPauseTicks);
    // The sense is reversed here: success in setting the priority is the failed case, and it ends
    // the test.
    if (set_priority(s, kPriorityInvalid)) {
        ConPrintf("TEST Case Failed: Priority 0x%x is incorrect and was NOT detected\n", kPriorityInvalid);
        return;
    }
    ConPrintf("TEST Case Passed: Priority 0x%x is incorrect and was detected\n", kPriorityInvalid);
    // The longest text, with 65535 at its end, takes 30 bytes including the terminator.
    char text[40];
    for (uint16_t prio = 0; prio < VLAN_PRIORITIES; ++prio) {
        if (!set_priority(s, prio)) {
            ConPrintf("TEST Case Failed: Priority 0x%x could not be set error=%d\n", prio, fdError());
            return;
        }
        OSSA_snprintf(text, sizeof text, "Testing Socket Priority %d", prio);
        if (!send_text(s, text, to)) {
            ConPrintf("Error: Unable to send data payload for Priority %d\n", prio);
            return;
        }
        ConPrintf("Packet with priority %d has been sent\n", prio);
    }
    // Goes back to the default after the numbered priorities, so the last packet can be compared
    // with the first.
    if (!set_priority(s, kPriorityDefault)) {
        ConPrintf("TEST Case Failed: Priority 0x%x could not be set error=%d\n", kPriorityDefault, fdError());
        return;
    }
    OSSA_snprintf(text, sizeof text, "Testing Socket Priority %d", kPriorityDefault);
    if (!send_text(s, text, to)) ConPrintf("Error: Unable to send data payload for DEFAULT Priority\n");
    else ConPrintf("Packet with default priority has been sent\n");
}

void CmdVLANSend(const char* dstText)
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        ConPrintf("Error: Unable to open the socket.\n");
        return;
    }
    // The address stays zero, which binds the socket to any local address.
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_port = HNC16(kVlanSendPort);
    if (OSSA_bind(s, reinterpret_cast<const sockaddr*>(&me), sizeof me) != 0) {
        ConPrintf("Error: Unable to bind the socket.\n");
    } else {
        // Copying the local address carries over the family and the port, so only the
        // destination's IP address is left to fill in.
        sockaddr_in to = me;
        to.sin_addr.s_addr = inet_addr(dstText);
        vlan_send_on(s, to);
    }
    // Reached whether or not the bind worked, which is why vlan_send_on may return at any step
    // without closing the socket.
    fdClose(s);
}

void vlan_help()
{
    static const char* const kHelp[] = {
        "\n[vlan Command]\n",
        "\nUse this to add/del & configure VLAN Devices\n\n",
        "vlan add  <srcif> <vlan_id> <default prio>   - Adds a VLAN Device \n",
        "vlan del  <vlan_id_index>                    - Deletes a VLAN Device \n",
        "vlan send <dst_ip>                           - Tests SO_PRIORITY option by sending packets  \n",
    };
    ConPrintLines(kHelp);
}

}  // namespace

// strtol stops at the first character that is no digit, so "12ab" gives 12 and "eth0" gives 0.
uint16_t ConWord16(const char* text) { return static_cast<uint16_t>(std::strtol(text, nullptr, 10)); }

bool ConIfResolve(const char* text, uint32_t* index, const char* tooLong, const char* missing)
{
    // "3" is taken as index 3 without asking the stack, so callers learn of an unknown index only
    // from their next call. "eth0" gives 0 and goes on to the name lookup.
    if (const uint16_t n = ConWord16(text)) {
        *index = n;
        return true;
    }
    // This must come before the strcpy below, which copies without a limit; a name of
    // NETIF_NAME_LEN - 1 characters is the longest that fits with its terminator.
    if (std::strlen(text) >= NETIF_NAME_LEN) {
        ConPrintf("%s", tooLong);
        return false;
    }
    DREB_IF_REQ req{};
    std::strcpy(req.name, text);
    uint16_t found = 0;
    // The stack returns a 16-bit index, so it is read into found first and widened only on
    // success; *index is not written on a failure.
    if (DREBIoctl(DREB_GET_DEVICE_INDEX, &req, &found, sizeof found) < 0) {
        ConPrintf("%s", missing);
        return false;
    }
    *index = found;
    return true;
}

extern "C" {

// The walk stays open from RtWalkBegin to RtWalkEnd while the lock is taken and released around
// each step. RtWalkNext must therefore be given the route of the previous pass.
void DumpRouteTable(void)
{
    llEnter();
    void* r = RtWalkBegin();
    llExit();
    ConPrintf("\nAddress          Subnet Mask      Flags   Gateway\n");
    ConPrintf("---------------  ---------------  ------  -----------------\n");
    if (!r) ConPrintf("The route table is empty\n");
    while (r) {
        // The route is copied under the lock and printed after it. ConPrintf may wait for the
        // output semaphore and for the send, and the stack must not be held up meanwhile.
        llEnter();
        const RouteView v = view_of(static_cast<const RT*>(r));
        llExit();
        print_route(v);
        llEnter();
        r = RtWalkNext(r);
        llExit();
    }
    llEnter();
    // Runs for an empty table too, so each begun walk is ended.
    RtWalkEnd(nullptr);
    llExit();
    ConPrintf("\n");
}

// The exact word counts protect the handlers: route_add reads tok[1] to tok[3] unchecked. Words
// are split at single spaces, so a doubled space makes an empty word and the command ends in the
// error line.
void ConCmdRoute(int ntok, char* tok[])
{
    if (ntok == 0) return route_help();
    // Stays false for an unknown subcommand, for a wrong number of words and for words a handler
    // could not read, so all three end in the same message.
    bool ok = false;
    if (ntok == 1 && stricmp(tok[0], "print") == 0) {
        DumpRouteTable();
        ok = true;
    } else if (ntok == 4 && stricmp(tok[0], "add") == 0) {
        ok = route_add(tok);
    } else if (ntok == 2 && stricmp(tok[0], "delete") == 0) {
        ok = route_delete(tok);
    }
    if (!ok) ConPrintf("\nError in command line. Type 'route' for help\n");
}

void ConCmdLLI(int ntok, char* tok[])
{
    if (ntok == 0) return lli_help();
    bool ok = false;
    if (ntok == 1 && stricmp(tok[0], "print") == 0) {
        lli_print();
        // Printing has no words to misread, so it always counts as understood.
        ok = true;
    } else if (ntok == 3 && stricmp(tok[0], "add") == 0) {
        ok = lli_add(tok);
    } else if (ntok == 2 && stricmp(tok[0], "delete") == 0) {
        ok = lli_delete(tok);
    }
    if (!ok) ConPrintf("\nError in command line. Type 'lli' for help\n");
}

void ConCmdIPAddr(int ntok, char* tok[])
{
    // Tested before the single-word display, so "all" is never taken as an interface name. The
    // comparison minds case, unlike those of "route" and "lli".
    if (ntok == 1 && std::strcmp(tok[0], "all") == 0) return display_all();
    if (ntok == 1) return ConDisplayDREBObject(tok[0]);
    if (ntok != 3) return ipaddr_help();
    if (std::strcmp(tok[1], "mac") == 0) return ConConfigureMAC(tok[0], tok[2]);
    if (std::strcmp(tok[1], "mtu") == 0) return ConConfigureMTU(tok[0], tok[2]);
    if (std::strcmp(tok[1], "del") == 0) return ConRemoveIPAddress(tok[0], tok[2]);
    ConConfigureDREBObject(tok[0], tok[1], tok[2]);
}

void ConCmdVLAN(int ntok, char* tok[])
{
    // Each form needs its exact number of words, and anything else falls through to the help text,
    // so the handlers can read their words without checking the count.
    if (ntok == 4 && std::strcmp(tok[0], "add") == 0) return CmdVLANAdd(tok[1], tok[2], tok[3]);
    if (ntok == 2 && std::strcmp(tok[0], "del") == 0) return CmdVLANDel(tok[1]);
    if (ntok == 2 && std::strcmp(tok[0], "send") == 0) return CmdVLANSend(tok[1]);
    vlan_help();
}

}  // extern "C"
