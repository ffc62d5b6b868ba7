// The DHCP client's wire side (dhcp.h): messages built in the lease's buffer, the port-68
// socket, reply checks and the reply's options as system-information entries.
//
// A reply is read only within ReceivedSize: the checks walk its options once, refusing any
// option whose length byte or value lies past the bytes received, before anything is taken
// from it. The builders measure every option against the 308 option bytes of the 548-byte
// message and keep room for the message's own options and the End option: a configured client
// identifier that does not fit gives way to the MAC form, a host name is cut.
#include <array>
#include <cstring>
#include <initializer_list>

#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/ip/ip.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "ossa/stack/utils/byteorder.h"

extern "C" DHCPSTATS OSSA_dhcps;
DHCPSTATS OSSA_dhcps;

namespace {

constexpr uint8_t kCookie[4] = {99, 130, 83, 99};
constexpr uint16_t kClientPort = 68, kServerPort = 67;
constexpr uint32_t kReceiveMs = 3000;

enum : uint8_t {
    OPT_PAD = 0,
    OPT_SUBNET = 1,
    OPT_ROUTER = 3,
    OPT_HOSTNAME = 12,
    OPT_DOMAIN = 15,
    OPT_REQUESTED_IP = 50,
    OPT_LEASE = 51,
    OPT_TYPE = 53,
    OPT_SERVER_ID = 54,
    OPT_PARAMS = 55,
    OPT_T1 = 58,
    OPT_T2 = 59,
    OPT_CLIENT_ID = 61,
    OPT_END = 255,
};

// How a reply's option is stored and whether it is requested, per option number 0..76.
enum : uint8_t { TC_SIZE = 0x0F, TC_LIST = 0x80, TC_VAR = 0x40, TC_REQUEST = 0x20, TC_IGNORE = 0x10 };
constexpr uint32_t kTypeCodes = 77;
constexpr uint8_t kUnknownTypeCode = 0x41;

constexpr std::array<uint8_t, kTypeCodes> make_type_codes()
{
    std::array<uint8_t, kTypeCodes> t{};
    auto set = [&t](uint8_t v, std::initializer_list<int> numbers) {
        for (int n : numbers) t[static_cast<size_t>(n)] = v;
    };
    set(0x10, {0});
    set(0x51, {12});
    set(0xA4, {1, 3, 6, 44});
    set(0x84, {4, 5, 7, 8, 9, 10, 11, 16, 28, 32, 41, 42, 45, 48, 49, 50, 54, 65, 68, 69, 70, 71, 72, 73, 74, 75, 76});
    set(0x88, {21, 33});
    set(0x04, {2, 24, 35, 38, 51, 58, 59});
    set(0x02, {13, 22, 25, 26, 60});
    set(0x01, {19, 20, 23, 27, 29, 30, 31, 34, 36, 37, 39, 40, 52, 53});
    set(0x21, {46});
    set(0x41, {14, 17, 18, 43, 55, 56, 62, 63, 64, 66, 67});
    set(0x42, {57, 61});
    set(0x61, {15, 47});
    return t;
}
constexpr std::array<uint8_t, kTypeCodes> DHCPTypeCode = make_type_codes();

uint8_t type_code(uint32_t option) { return option < kTypeCodes ? DHCPTypeCode[option] : kUnknownTypeCode; }

DHCP* message(DHCPLEASE* l) { return reinterpret_cast<DHCP*>(l->Buffer); }
uint8_t* options_end(DHCPLEASE* l) { return l->Buffer + DHCP_PACKET_SIZE; }

// Writes one option at *pos when it fits with the End byte behind it; false when it does not.
bool put_option(uint8_t*& pos, const uint8_t* end, uint8_t code, uint32_t len, const void* value)
{
    if (len > 255 || pos + 2 + len + 1 > end) return false;
    pos[0] = code;
    pos[1] = static_cast<uint8_t>(len);
    if (len) std::memcpy(pos + 2, value, len);
    pos += 2 + len;
    return true;
}

// The Parameter Request List: the always-requested options, then the configured ones not
// already among them, in their order.
uint32_t request_list(const DHCPLEASE* l, uint8_t* out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < kTypeCodes; ++i)
        if (DHCPTypeCode[i] & TC_REQUEST) out[n++] = static_cast<uint8_t>(i);
    for (int i = 0; l->pOptions && i < l->options_len && i < static_cast<int>(DHCP_MAX_REQUESTED); ++i)
        if (!(type_code(l->pOptions[i]) & TC_REQUEST)) out[n++] = l->pOptions[i];
    return n;
}
constexpr uint32_t kMostRequested = kTypeCodes + DHCP_MAX_REQUESTED;

uint32_t request_list_size(const DHCPLEASE* l)
{
    uint8_t list[kMostRequested];
    return 2 + request_list(l, list);
}

// The option bytes the message type's options after the common part take, End included.
constexpr uint32_t kTypeOption = 3, kAddressOption = 6, kEndOption = 1;

// Continues a message after its header: the type, the given options, the End byte; 548.
int finish(DHCPLEASE* l, uint8_t* pos, uint8_t type, bool addresses, bool params)
{
    const uint8_t* end = options_end(l);
    put_option(pos, end, OPT_TYPE, 1, &type);
    if (addresses) {
        put_option(pos, end, OPT_REQUESTED_IP, 4, &l->IPAddress);
        put_option(pos, end, OPT_SERVER_ID, 4, &l->IPServer);
    }
    if (params) dhcpBuildOptions(&pos, l);
    *pos = OPT_END;
    l->SendSize = DHCP_PACKET_SIZE;
    return static_cast<int>(DHCP_PACKET_SIZE);
}

uint8_t* after_header(DHCPLEASE* l, uint32_t reserve)
{
    return l->Buffer + DHCP_OPTIONS_OFFSET - 4 + dhcpBuildHeader(l, reserve);
}

bool bytes_equal(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

void publish(DHCPLEASE* l, uint8_t tag, uint32_t length, const uint8_t* data)
{
    if (l->OptionEntries >= DHCP_MAX_OPTION_ENTRIES) {
        ++OSSA_dhcps.OptionsNotStored;
        return;
    }
    // Duplicates allowed: the entry is the client's own even when an equal one was configured,
    // so that clearing removes only what the client made.
    void* h = nullptr;
    if (!dhcpCfgEnter(l)) return;
    CfgAddEntry(nullptr, CFG_TAG_SYSTEMINFO, tag, CFG_ADD_NOSAVE | CFG_ADD_DUPLICATE, static_cast<int32_t>(length),
                data, &h);
    if (h) l->hOptionEntry[l->OptionEntries++] = h;
    dhcpCfgLeave(l);
}

// The options of a reply of `size` bytes (a whole one: header and cookie), one at a time:
// fn(code, length, value). False when an option runs past the end.
template <typename Fn>
bool walk_options(const uint8_t* b, uint32_t size, Fn fn)
{
    uint32_t i = DHCP_OPTIONS_OFFSET;
    while (i < size) {
        const uint8_t code = b[i];
        if (code == OPT_PAD) {
            ++i;
            continue;
        }
        if (code == OPT_END) return true;
        if (i + 1 >= size) return false;
        const uint32_t len = b[i + 1];
        if (i + 2 + len > size) return false;
        fn(code, len, b + i + 2);
        i += 2 + len;
    }
    return true;
}

int refuse(uint32_t& counter)
{
    ++counter;
    return 0;
}

}  // namespace

extern "C" {

void dhcpNewXid(DHCPLEASE* pLease)
{
    uint32_t x = 0;
    // Without the random source the id still differs from the last one.
    if (OSSA_randomFill(&x, sizeof x) != 0) x = pLease->Xid * 1103515245u + 12345u + OSSA_clock4us();
    pLease->Xid = x;
}

void dhcpBuildOptions(uint8_t** ppPos, DHCPLEASE* pLease)
{
    uint8_t list[kMostRequested];
    put_option(*ppPos, options_end(pLease), OPT_PARAMS, request_list(pLease, list), list);
}

int dhcpBuildHeader(DHCPLEASE* pLease, uint32_t Reserve)
{
    DHCP* m = message(pLease);
    std::memset(pLease->Buffer, 0, DHCP_PACKET_SIZE);
    m->op = 1;
    m->htype = 1;
    m->hlen = 6;
    std::memcpy(m->xid, &pLease->Xid, 4);
    std::memcpy(m->chaddr, pLease->MacAddress, 6);
    std::memcpy(m->cookie, kCookie, 4);
    uint8_t* pos = m->options;
    // Room for the common part: the options, less the message's own options and End, less the
    // host name option's two bytes.
    const uint8_t* end = options_end(pLease) - Reserve;
    const uint32_t idLen = pLease->ClientID[0];
    uint8_t id[256];
    bool idDone = false;
    if (idLen) {
        id[0] = 0;
        std::memcpy(id + 1, pLease->ClientID + 1, idLen);
        idDone = put_option(pos, end - 2 + 1, OPT_CLIENT_ID, idLen + 1, id);
    }
    if (!idDone) {
        id[0] = 1;
        std::memcpy(id + 1, pLease->MacAddress, 6);
        put_option(pos, end - 2 + 1, OPT_CLIENT_ID, 7, id);
    }
    uint32_t nameLen = static_cast<uint32_t>(strnlen(pLease->HostName, sizeof pLease->HostName - 1));
    const uint32_t nameRoom = static_cast<uint32_t>(end - pos) - 2;
    if (nameLen > nameRoom) nameLen = nameRoom;
    put_option(pos, end + 1, OPT_HOSTNAME, nameLen, pLease->HostName);
    *pos = OPT_END;
    return static_cast<int>(pos - m->cookie);
}

int dhcpBuildDiscover(DHCPLEASE* pLease)
{
    const uint32_t reserve = kTypeOption + request_list_size(pLease) + kEndOption;
    return finish(pLease, after_header(pLease, reserve), DHCPDISCOVER, false, true);
}

int dhcpBuildRequest(DHCPLEASE* pLease)
{
    const bool selecting = pLease->State == REQUESTING;
    const uint32_t reserve =
        kTypeOption + (selecting ? 2 * kAddressOption : 0) + request_list_size(pLease) + kEndOption;
    uint8_t* pos = after_header(pLease, reserve);
    if (!selecting) message(pLease)->ciaddr = pLease->IPAddress;
    return finish(pLease, pos, DHCPREQUEST, selecting, true);
}

int dhcpBuildDecline(DHCPLEASE* pLease)
{
    const uint32_t reserve = kTypeOption + 2 * kAddressOption + kEndOption;
    return finish(pLease, after_header(pLease, reserve), DHCPDECLINE, true, false);
}

int dhcpSocketOpen(DHCPLEASE* pLease)
{
    if (pLease->Sock != INVALID_SOCKET) return 0;
    SOCKET s = OSSA_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return 1;
    int one = 1, index = static_cast<int>(pLease->IfIdx);
    sockoptval::timeval32 wait{static_cast<int32_t>(kReceiveMs / 1000), 0};
    pLease->sin1 = {};
    pLease->sin1.sin_family = AF_INET;
    pLease->sin1.sin_port = HNC16(kClientPort);
    int code = 0;
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
        OSSA_bind(s, reinterpret_cast<sockaddr*>(&pLease->sin1), SOCKADDR_IN_LEN) != 0)
        code = 2;
    else if (OSSA_setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        code = 3;
    else if (OSSA_setsockopt(s, SOL_SOCKET, SO_IFDEVICE, &index, sizeof index) != 0)
        code = 4;
    else if (OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
        code = 5;
    if (code) {
        fdClose(s);
        return code;
    }
    pLease->Sock = s;
    return 0;
}

int dhcpPacketSend(DHCPLEASE* pLease, uint32_t IPServer)
{
    pLease->sin1.sin_port = HNC16(kServerPort);
    pLease->sin1.sin_addr.s_addr = IPServer;
    const int sent = OSSA_sendto(pLease->Sock, pLease->Buffer, pLease->SendSize, 0,
                                 reinterpret_cast<sockaddr*>(&pLease->sin1), SOCKADDR_IN_LEN);
    return sent == pLease->SendSize ? 0 : 1;
}

// Waits in a poll, which DHCPClose can cut short, then takes the datagram without waiting.
int dhcpPacketReceive(DHCPLEASE* pLease)
{
    std::memset(pLease->Buffer, 0, DHCP_PACKET_SIZE);
    FDPOLLITEM item{pLease->Sock, FD_EVENT_READ, 0};
    int got = -1;
    if (!pLease->Stopping && fdPoll(&item, 1, static_cast<int32_t>(kReceiveMs)) == 1 &&
        (item.eventsDetected & FD_EVENT_READ))
        got = OSSA_recv(pLease->Sock, pLease->Buffer, static_cast<int>(DHCP_BUFFER_SIZE), MSG_DONTWAIT);
    if (got >= 0) ++OSSA_dhcps.RcvTotal;
    pLease->ReceivedSize = got;
    return got == 0 ? 4 : got;
}

void dhcpSocketClose(DHCPLEASE* pLease)
{
    if (pLease->Sock == INVALID_SOCKET) return;
    fdClose(pLease->Sock);
    pLease->Sock = INVALID_SOCKET;
}

int dhcpVerifyMessage(DHCPLEASE* pLease, uint32_t* pIPAddr, uint32_t* pIPServer)
{
    if (pLease->ReceivedSize < 0) return 0;   // nothing arrived
    const uint32_t size = static_cast<uint32_t>(pLease->ReceivedSize);
    const DHCP* m = message(pLease);
    if (size < DHCP_OPTIONS_OFFSET) return refuse(OSSA_dhcps.RcvShort);
    if (m->op != 2) return refuse(OSSA_dhcps.RcvNotReply);
    if (!bytes_equal(m->xid, &pLease->Xid, 4)) return refuse(OSSA_dhcps.RcvBadXid);
    if (!bytes_equal(m->chaddr, pLease->MacAddress, 6)) return refuse(OSSA_dhcps.RcvBadChaddr);
    if (!bytes_equal(m->cookie, kCookie, 4)) return refuse(OSSA_dhcps.RcvBadCookie);
    uint8_t type = 0;
    bool haveType = false, badType = false, haveServer = false, haveLease = false;
    uint32_t server = 0;
    const bool whole = walk_options(pLease->Buffer, size, [&](uint8_t code, uint32_t len, const uint8_t* v) {
        if (code == OPT_TYPE && !haveType) {
            haveType = true;
            badType = len != 1;
            if (len == 1) type = v[0];
        } else if (code == OPT_SERVER_ID && len == 4 && !haveServer) {
            haveServer = true;
            std::memcpy(&server, v, 4);
        } else if (code == OPT_LEASE && len == 4) {
            haveLease = true;
        }
    });
    if (!whole) return refuse(OSSA_dhcps.RcvBadOptions);
    if (!haveType || badType) return refuse(OSSA_dhcps.RcvBadType);
    if (!haveServer) return refuse(OSSA_dhcps.RcvNoServerId);
    // No server has either address: renewals would go to nobody, or to everybody.
    if (server == 0 || server == IPN_BROADCAST) return refuse(OSSA_dhcps.RcvBadServerId);
    if (pLease->IPServer != IPN_BROADCAST && server != pLease->IPServer) return refuse(OSSA_dhcps.RcvOtherServer);
    // An address no host can hold would be bound to the interface as its own.
    if ((type == DHCPOFFER || type == DHCPACK) && IPN_NOT_UNICAST(m->yiaddr)) return refuse(OSSA_dhcps.RcvBadAddress);
    if (type == DHCPACK && pLease->IPAddress && m->yiaddr != pLease->IPAddress)
        return refuse(OSSA_dhcps.RcvOtherAddress);
    if (type == DHCPACK && !haveLease) return refuse(OSSA_dhcps.RcvNoLeaseTime);
    if (pIPAddr) *pIPAddr = m->yiaddr;
    if (pIPServer) *pIPServer = server;
    return type;
}

void dhcpPacketProcess(DHCPLEASE* pLease)
{
    dhcpOptionsClear(pLease);
    if (pLease->ReceivedSize <= static_cast<int>(DHCP_OPTIONS_OFFSET)) return;
    walk_options(pLease->Buffer, static_cast<uint32_t>(pLease->ReceivedSize),
                 [pLease](uint8_t code, uint32_t len, const uint8_t* v) {
                     dhcpDecodeType(pLease, code, len, v);
                     if (code == OPT_SUBNET && len == 4) std::memcpy(&pLease->IPSubnetMask, v, 4);
                     if (code == OPT_ROUTER && len >= 4) std::memcpy(&pLease->IPGate, v, 4);
                     if (code == OPT_DOMAIN) {
                         const uint32_t n = len < sizeof pLease->DomainName ? len : sizeof pLease->DomainName - 1;
                         std::memcpy(pLease->DomainName, v, n);
                         pLease->DomainName[n] = 0;
                     }
                     if (len == 4 && code == OPT_LEASE) std::memcpy(&pLease->LeaseTime, v, 4);
                     if (len == 4 && code == OPT_T1) std::memcpy(&pLease->RenewalT1Time, v, 4);
                     if (len == 4 && code == OPT_T2) std::memcpy(&pLease->RenewalT2Time, v, 4);
                 });
}

void dhcpDecodeType(DHCPLEASE* pLease, uint8_t tag, uint32_t length, const uint8_t* data)
{
    const uint8_t tc = type_code(tag);
    if (length == 0 || (tc & TC_IGNORE)) return;
    const uint32_t size = tc & TC_SIZE;
    if (tc & TC_LIST) {
        for (uint32_t at = 0; size && at + size <= length; at += size) publish(pLease, tag, size, data + at);
    } else if (tc & TC_VAR) {
        publish(pLease, tag, length, data);
    } else if (length >= size) {
        publish(pLease, tag, size, data);
    }
}

void dhcpOptionsClear(DHCPLEASE* pLease)
{
    if (!dhcpCfgEnter(pLease)) return;
    dhcpOptionsRemove(pLease);
    dhcpCfgLeave(pLease);
}

void dhcpOptionsRemove(DHCPLEASE* pLease)
{
    // Each handle is let go of only once its removal has run.
    while (pLease->OptionEntries) {
        CfgRemoveEntry(nullptr, pLease->hOptionEntry[pLease->OptionEntries - 1]);
        pLease->hOptionEntry[--pLease->OptionEntries] = nullptr;
    }
}

}  // extern "C"
