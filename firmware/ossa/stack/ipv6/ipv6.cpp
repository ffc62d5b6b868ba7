// The IPv6 core: control block, well-known addresses, address routines and text forms, the
// interface identifier, the upper-layer checksum, interface enable and disable, addresses,
// the first stage of receive and the route for sending.
#include "ossa/stack/ipv6/ipv6.h"

#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind6/bind6.h"
#include "ossa/stack/icmpv6/icmpv6.h"
#include "ossa/stack/mld/mld.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/route6/route6.h"
#include "ossa/stack/utils/byteorder.h"
#include "ossa/stack/utils/sum.h"

IPV6_MCB OSSA_ipv6mcb;
IP6N IPV6_UNSPECIFIED_ADDRESS, IPV6_LOOPBACK_ADDRESS, IPV6_ALL_NODES_ADDRESS, IPV6_ALL_ROUTER_ADDRESS,
    IPV6_LINKLOCALMASK, IPV6_MULTICASTMASK, IPV6_HOST_MASK;
const uint32_t IPV6_MAX_MULTICAST_SOLICIT = 3, IPV6_MAX_UNICAST_SOLICIT = 3, IPV6_DELAY_FIRST_PROBE_TIME = 5,
               IPV6_REACHABLE_TIME = 30, IPV6_RETRANS_TIME = 1, INFINITE_LT = 0xFFFFFFFF;

namespace {

constexpr int kEINVAL = -22;
constexpr uint8_t kHopLimit = 64;

IP6N from_groups(const uint16_t (&g)[8])
{
    IP6N a;
    for (int i = 0; i < 8; ++i) a.u16[i] = HNC16(g[i]);
    return a;
}

NETIF_DEVICE* find_if(int dev_index) { return dev_index > 0 ? DREBFindByIndex(static_cast<uint32_t>(dev_index)) : nullptr; }

// Parses a dotted IPv4 address of four decimal parts into 4 bytes; false for anything else.
bool parse_dotted(const unsigned char* s, uint8_t* out)
{
    for (int part = 0; part < 4; ++part) {
        if (part && *s++ != '.') return false;
        int digits = 0;
        uint32_t v = 0;
        while (*s >= '0' && *s <= '9' && digits < 4) {
            v = v * 10 + static_cast<uint32_t>(*s++ - '0');
            ++digits;
        }
        if (!digits || digits > 3 || v > 255) return false;
        out[part] = static_cast<uint8_t>(v);
    }
    return *s == 0;
}

// The longest run of two or more zero groups (the first of equal runs); len 0 when none.
void longest_zero_run(const uint16_t (&g)[8], int& start, int& len)
{
    start = -1;
    len = 0;
    for (int i = 0; i < 8;) {
        if (g[i]) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && !g[j]) ++j;
        if (j - i >= 2 && j - i > len) {
            start = i;
            len = j - i;
        }
        i = j;
    }
}

bool is_v4_mapped(IP6N a) { return a.u32[0] == 0 && a.u32[1] == 0 && a.u16[4] == 0 && a.u16[5] == 0xFFFF; }

}  // namespace

void IPv6Init(void)
{
    std::memset(&OSSA_ipv6mcb, 0, sizeof OSSA_ipv6mcb);
    OSSA_ipv6mcb.IsZeroCompressionEnabled = 1;
    OSSA_ipv6mcb.IsRouter = 0;
    IPV6_UNSPECIFIED_ADDRESS = from_groups({0, 0, 0, 0, 0, 0, 0, 0});
    IPV6_LOOPBACK_ADDRESS = from_groups({0, 0, 0, 0, 0, 0, 0, 1});
    IPV6_ALL_NODES_ADDRESS = from_groups({0xff02, 0, 0, 0, 0, 0, 0, 1});
    IPV6_ALL_ROUTER_ADDRESS = from_groups({0xff02, 0, 0, 0, 0, 0, 0, 2});
    IPv6GetSubnetMaskFromBits(&IPV6_LINKLOCALMASK, 10);
    IPv6GetSubnetMaskFromBits(&IPV6_MULTICASTMASK, 8);
    IPv6GetSubnetMaskFromBits(&IPV6_HOST_MASK, 128);
}

uint16_t IPv6CompareAddress(IP6N a, IP6N b)
{
    return (a.u32[0] == b.u32[0] && a.u32[1] == b.u32[1] && a.u32[2] == b.u32[2] && a.u32[3] == b.u32[3]) ? 1 : 0;
}
uint16_t IPv6IsMulticast(IP6N address) { return address.u8[0] == 0xFF ? 1 : 0; }
uint16_t IPv6IsLinkLocal(IP6N address) { return address.u8[0] == 0xFE && address.u8[1] == 0x80 ? 1 : 0; }

void IPv6GetSubnetMaskFromBits(IP6N* SubnetMask, int bits)
{
    if (!SubnetMask || bits < 0 || bits > 128) return;
    for (int w = 0; w < 4; ++w) {
        const int n = bits > 32 ? 32 : (bits < 0 ? 0 : bits);
        SubnetMask->u32[w] = HNC32(n == 0 ? 0u : ~0u << (32 - n));
        bits -= 32;
    }
}

IP6N IPv6SolicitedNode(IP6N address)
{
    IP6N g = from_groups({0xff02, 0, 0, 0, 0, 1, 0xff00, 0});
    g.u8[13] = address.u8[13];
    g.u8[14] = address.u8[14];
    g.u8[15] = address.u8[15];
    return g;
}

int GetHexValue(int ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}
int isValidHexDigit(int ch) { return GetHexValue(ch) >= 0 ? 1 : 0; }

// Groups of at most four digits, one "::" standing for two or more zero groups, and, as the
// last 32 bits, an optional dotted IPv4 address (::ffff:192.0.2.1), so that every text the
// console prints can be typed back. Anything else is refused.
int IPv6StringToIPAddress(const unsigned char* StringIP, IP6N* address)
{
    if (!StringIP || !address) return -1;
    std::memset(address, 0, sizeof *address);
    uint16_t head[8] = {}, tail[8] = {};
    int nHead = 0, nTail = 0;
    bool compressed = false;
    const unsigned char* s = StringIP;
    if (s[0] == ':' && s[1] == ':') {
        compressed = true;
        s += 2;
    } else if (s[0] == ':') {
        return -1;
    }
    uint8_t v4[4];
    bool haveV4 = false;
    while (*s) {
        uint16_t* groups = compressed ? tail : head;
        int& n = compressed ? nTail : nHead;
        // A dotted tail: the rest of the text must be the IPv4 address.
        const unsigned char* e = s;
        while (isValidHexDigit(*e)) ++e;
        if (*e == '.') {
            if (!parse_dotted(s, v4)) return -1;
            haveV4 = true;
            break;
        }
        if (e == s || e - s > 4 || n >= 8) return -1;
        uint16_t g = 0;
        for (; s < e; ++s) g = static_cast<uint16_t>(g << 4 | GetHexValue(*s));
        groups[n++] = g;
        if (*s == 0) break;
        if (*s != ':') return -1;
        ++s;
        if (*s == ':') {
            if (compressed) return -1;
            compressed = true;
            ++s;
        } else if (*s == 0) {
            return -1;   // a single trailing colon
        }
    }
    const int v4Groups = haveV4 ? 2 : 0;
    const int total = nHead + nTail + v4Groups;
    // "::" stands for at least two zero groups; a single one is written out.
    if (compressed ? total > 6 : total != 8) return -1;
    uint16_t g[8] = {};
    for (int i = 0; i < nHead; ++i) g[i] = head[i];
    for (int i = 0; i < nTail; ++i) g[8 - v4Groups - nTail + i] = tail[i];
    if (haveV4) {
        g[6] = OKU_getBe16(v4);
        g[7] = OKU_getBe16(v4 + 2);
    }
    *address = from_groups(g);
    return 0;
}

// Compressed: lower-case groups without leading zeros, the longest run of two or more zero
// groups (the leftmost of equal runs) as "::", and an IPv4-mapped address with its last 32 bits
// dotted. Full: eight groups of four digits.
void IPv6IPAddressToString(IP6N address, char* strIPAddress)
{
    uint16_t g[8];
    for (int i = 0; i < 8; ++i) g[i] = HNC16(address.u16[i]);
    if (!OSSA_ipv6mcb.IsZeroCompressionEnabled) {
        OSSA_snprintf(strIPAddress, IPV6_ADDR_TEXT_LEN, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", g[0], g[1], g[2],
                      g[3], g[4], g[5], g[6], g[7]);
        return;
    }
    if (is_v4_mapped(address)) {
        OSSA_snprintf(strIPAddress, IPV6_ADDR_TEXT_LEN, "::ffff:%u.%u.%u.%u", address.u8[12], address.u8[13],
                      address.u8[14], address.u8[15]);
        return;
    }
    int start, len;
    longest_zero_run(g, start, len);
    char* p = strIPAddress;
    const char* end = strIPAddress + IPV6_ADDR_TEXT_LEN;
    for (int i = 0; i < 8; ++i) {
        if (i == start) {
            p += OSSA_snprintf(p, static_cast<size_t>(end - p), "::");
            i += len - 1;
            continue;
        }
        const bool sep = i > 0 && i != start + len;
        p += OSSA_snprintf(p, static_cast<size_t>(end - p), sep ? ":%x" : "%x", g[i]);
    }
    *p = 0;
}

void IPv6DisplayIPAddress(IP6N address)
{
    char text[IPV6_ADDR_TEXT_LEN];
    IPv6IPAddressToString(address, text);
    DbgPrintf(DBG_INFO, "%s\n", text);
}

// The modified EUI-64 identifier: the MAC split by ff:fe with the universal/local bit inverted.
void IPv6GenerateEUI64(NETIF_DEVICE* ptr_device, uint32_t* InterfaceID)
{
    const uint8_t* m = ptr_device->mac_address;
    const uint8_t id[8] = {static_cast<uint8_t>(m[0] ^ 0x02), m[1], m[2], 0xFF, 0xFE, m[3], m[4], m[5]};
    std::memcpy(InterfaceID, id, sizeof id);
}

uint16_t IPv6Layer4ComputeChecksum(const unsigned char* ptr_l4Hdr, const PSEUDOV6* ptr_pseudoHdr)
{
    const uint32_t len = OKU_getBe16(reinterpret_cast<const uint8_t*>(&ptr_pseudoHdr->PktLen));
    return IPv6Layer4ChecksumSummed(ptr_l4Hdr, len, 0, ptr_pseudoHdr);
}

uint16_t IPv6Layer4ChecksumSummed(const unsigned char* ptr_l4Hdr, uint32_t Summed, uint64_t RestSum,
                                  const PSEUDOV6* ptr_pseudoHdr)
{
    const uint64_t sum = SumBytes(ptr_l4Hdr, Summed) + RestSum +
                         SumBytes(reinterpret_cast<const uint8_t*>(ptr_pseudoHdr), sizeof(PSEUDOV6));
    return static_cast<uint16_t>(~FoldSum(sum));
}

int IPv6InterfaceInit(int dev_index, IPV6_DAD_STATUS DADStatus)
{
    NETIF_DEVICE* dev = find_if(dev_index);
    if (!dev || dev->ptr_ipv6device) return -1;
    if (dev->mtu < IPV6_MIN_MTU) return 0;
    auto* rec = static_cast<IPV6_DEV_RECORD*>(mmAlloc(sizeof(IPV6_DEV_RECORD)));
    if (!rec) {
        NotifyLowResource();
        return -1;
    }
    mmZeroInit(rec, sizeof *rec);
    rec->DADStatus = DADStatus;
    rec->CurHopLimit = kHopLimit;
    rec->BaseReachableTime = IPV6_REACHABLE_TIME;
    rec->ReachableTime = IPV6_REACHABLE_TIME;
    rec->RetransTimer = IPV6_RETRANS_TIME;
    rec->LinkMTU = static_cast<uint16_t>(dev->mtu);
    rec->hIF = dev;
    dev->ptr_ipv6device = rec;
    IPv6GenerateEUI64(dev, rec->EUI64);
    IP6N ll = from_groups({0xfe80, 0, 0, 0, 0, 0, 0, 0});
    std::memcpy(&ll.u8[8], rec->EUI64, 8);
    rec->hLinkLocalBind = Bind6New(dev, ll, IPV6_LINKLOCALMASK, INFINITE_LT, INFINITE_LT, 0);
    if (rec->hLinkLocalBind)
        rec->hLinkLoopbackRoute = Rt6Create(RTFLAG_LOCAL | RTFLAG_HOST, IPV6_LOOPBACK_ADDRESS, IPV6_HOST_MASK,
                                            IPV6_UNSPECIFIED_ADDRESS, nullptr, dev, INFINITE_LT);
    if (!rec->hLinkLoopbackRoute || MLDJoinGroup(dev, IPV6_ALL_NODES_ADDRESS) < 0) {
        if (rec->hLinkLoopbackRoute) Rt6Release(rec->hLinkLoopbackRoute);
        if (rec->hLinkLocalBind) Bind6Free(rec->hLinkLocalBind);
        dev->ptr_ipv6device = nullptr;
        mmFree(rec);
        return -1;
    }
    ++dev->RefCount;
    ICMPv6SendRS(dev, IPV6_UNSPECIFIED_ADDRESS);
    return 0;
}

int IPv6InterfaceDeInit(int dev_index)
{
    NETIF_DEVICE* dev = find_if(dev_index);
    if (!dev) return -1;
    IPV6_DEV_RECORD* rec = dev->ptr_ipv6device;
    if (!rec) return 0;
    while (void* b = Bind6FindByIF(dev)) Bind6Free(b);   // its sockets fail with it
    // Bindings still under detection go with the interface too: nothing may point at the
    // record once it is freed.
    while (void* b = Bind6FindTentativeByIF(dev)) Bind6Free(b);
    Rt6Release(rec->hLinkLoopbackRoute);
    // What neighbour discovery learnt goes too: default routers, prefixes, neighbours' routes.
    Rt6WithdrawIF(dev);
    MLDLeaveGroup(dev, IPV6_ALL_NODES_ADDRESS);
    --dev->RefCount;
    dev->ptr_ipv6device = nullptr;
    mmFree(rec);
    return 0;
}

int IPv6AddAddress(int dev_index, IP6N Address, int NetBits, uint32_t ValidLifetime, uint32_t PrefLifetime,
                   int IsAnycast)
{
    llEnter();
    int rc = 0;
    NETIF_DEVICE* dev = find_if(dev_index);
    const int bits = static_cast<uint16_t>(NetBits);
    if (!dev || bits > 128) {
        rc = kEINVAL;
    } else if (!dev->ptr_ipv6device || IPv6IsUnspecified(Address) ||
               IPv6CompareAddress(Address, IPV6_LOOPBACK_ADDRESS)) {
        rc = -1;
    } else {
        IP6N mask{};
        IPv6GetSubnetMaskFromBits(&mask, bits);
        if (!Bind6FindByHost(dev, Address) &&
            !Bind6New(dev, Address, mask, ValidLifetime, PrefLifetime, static_cast<uint8_t>(IsAnycast)))
            rc = -1;
    }
    llExit();
    return rc;
}

int IPv6DelAddress(int dev_index, IP6N Address)
{
    llEnter();
    int rc = 0;
    NETIF_DEVICE* dev = find_if(dev_index);
    if (!dev) {
        rc = kEINVAL;
    } else if (!dev->ptr_ipv6device || IPv6IsLinkLocal(Address)) {
        rc = -1;
    } else if (void* b = Bind6FindByHost(dev, Address)) {
        Bind6Free(b);
    } else {
        rc = kEINVAL;
    }
    llExit();
    return rc;
}

// Looped-back packets are the ones the transmit path hands over with hIFRx set and no link
// header: Aux2 carries the mark while the packet is in receive.
void IPv6RxPacket(PBM_Pkt* pPkt)
{
    auto* dev = static_cast<NETIF_DEVICE*>(pPkt->hIFRx);
    if (!dev || !dev->ptr_ipv6device) {
        PBM_free(pPkt);
        return;
    }
    IPV6STATS& st = OSSA_ipv6mcb.ip6stats;
    ++st.InReceives;
    if (pPkt->ValidLen < IPV6_HEADER_LEN) {
        ++st.InTruncatedPkts;
        PBM_free(pPkt);
        return;
    }
    IPV6HDR* h = IPv6Header(pPkt);
    const uint32_t payload = HNC16(h->PayloadLength);
    if ((h->VerTC >> 4) != 6 || payload == 0) {
        ++st.InHdrErrors;
        PBM_free(pPkt);
        return;
    }
    if (pPkt->ValidLen < IPV6_HEADER_LEN + payload) {
        ++st.InTruncatedPkts;
        PBM_free(pPkt);
        return;
    }
    // Link fill behind the datagram is no part of it.
    pPkt->ValidLen = IPV6_HEADER_LEN + payload;
    const bool looped = pPkt->Aux2 == IPV6_LOOPED_BACK;
    pPkt->IpHdrLen = IPV6_HEADER_LEN;
    pPkt->pIpHdr = reinterpret_cast<uint8_t*>(h);
    pPkt->Aux1 = offsetof(IPV6HDR, NextHeader);
    pPkt->Aux2 = 0;
    bool accept;
    if (IPv6IsMulticast(h->DstAddr)) {
        ++st.InMcastPkts;
        accept = MLDTestGroup(dev, h->DstAddr) != 0;
    } else if (IPv6CompareAddress(h->DstAddr, IPV6_LOOPBACK_ADDRESS)) {
        accept = looped;
    } else {
        accept = Bind6FindByHost(dev, h->DstAddr) != nullptr;
    }
    if (!accept) {
        ++st.InForwErrors;
        PBM_free(pPkt);
        return;
    }
    pPkt->DataOffset += IPV6_HEADER_LEN;
    pPkt->ValidLen -= IPV6_HEADER_LEN;
    IPv6ParseExtnHeaders(pPkt, h);
}

void* IPv6GetRoute(IP6N DstIP)
{
    void* r = Rt6Find(RTFLAG_HOST | RTFLAG_CLONING | RTFLAG_GATEWAY | RTCALL_CLONE, DstIP, nullptr);
    Rt6IncRefCount(r);
    return r;
}
