// The stack's test image: the kernel and the network stack on the virtual SoC's test network
// device (OkuSocMap.h), whose send and receive go straight to port 0's wire, so the stack meets
// the Linux network stack on its own until the switch path is whole. Options (beside the SoC's own):
//   --ip ADDR/PREFIX   the interface's static IPv4 address
//   --gw ADDR          a default route through ADDR
//   --route-lifetime S the lifetime of cloned and redirect-made routes, in seconds
//   --dhcp             the interface's IPv4 address, mask and gateway by DHCP (not with --ip)
//   --dns-probe ADDR   one DNS query to ADDR, its answer awaited for 2 s (DnsProbe.h)
//   --join GROUP       the UDP echo socket joins the IPv4 multicast group GROUP
//   --vlan ID[,PRIO[,MAP]]   a VLAN interface over eth0 (see --help)
//   --vlan-ip ADDR/PREFIX    the VLAN interface's static IPv4 address
//   --udp-priority P         the UDP echo's replies carry packet priority P
//   --raweth TYPE            a raw Ethernet echo of EtherType TYPE on eth0
//   --ipv6             IPv6 on the interface: its link-local address after detection, router
//                      advertisements taken
//   --ip6 ADDR/PREFIX  also a static IPv6 address (implies --ipv6)
//   --services LIST    services to start (Services.h): test-servers, http, telnet
//   --http             the same as --services http
//   --web-password PW  the web account's password (the board's setting, Services.h)
//   --telnet           the same as --services telnet
//   --console-password PW  the console's password (the board's setting, Services.h)
//   --dns ADDR, --lookup TEXT, --lookup6 TEXT   name lookups through the resolver (Lookup.h)
//   --tftp6 SERVER,FILE   a file fetched over IPv6 with the TFTP client (Tftp6.h)
// Finished duplicate-address detections are reported on the console.
// UDP echo tasks (IPv4 and IPv6) answer on port 7 while the stack runs, and TCP services
// listen on ports 7 (IPv6 echo), 7007 (IPv4 echo) and 10 (reset), each connection served by a
// task of its own.
// With the test servers, IPv4's echoes on port 7 are theirs (the UDP one unless --join or
// --udp-priority asks for what only the image's own echo does).
// The device: "eth0", MTU 1500, MAC 02:76:6e:00:00:01. Received frames wait in the device's
// queue, which holds its receive line asserted while frames wait and its receive interrupt is
// enabled. The handler disables the interrupt and wakes the stack; the stack's packet service
// takes the frames in and enables the interrupt again once the queue is empty, so a burst costs
// one interrupt. The queue holds 512 frames; what arrives while it is full is dropped and
// counted by the device, and the count is reported when the stack stops.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/Korvo.h"
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/hal/Hwi.h"
#include "korvo/knl/Clock.h"
#include "oku/src/OkuSocMap.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netctrl.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/os/osif.h"
#include "ossa/stack/bind/bind.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/ipv6/ipv6.h"
#include "ossa/stack/res/exec.h"
#include "ossa/stack/route/route.h"
#include "ossa/stack/vlan/vlan.h"
#include "ossa/test/TestNetDevice.h"
#include "tests/system/stackimage/DhcpClient.h"
#include "tests/system/stackimage/DnsProbe.h"
#include "tests/system/stackimage/Lookup.h"
#include "tests/system/stackimage/RawEcho.h"
#include "tests/system/stackimage/Services.h"
#include "tests/system/stackimage/TcpServers.h"
#include "tests/system/stackimage/Tftp6.h"
#include "tests/system/stackimage/UdpEcho.h"
#include "qel/runtime/Error.h"
#include "sim/core/Soc.h"
#include "vsoc/Bus.h"
#include "vsoc/Settings.h"

namespace {

constexpr uint8_t kMac[6] = {0x02, 0x76, 0x6e, 0x00, 0x00, 0x01};
constexpr uint32_t kReceiveOffset = 30;   // the IPv4 header behind the Ethernet header is aligned
constexpr size_t kLargestFrame = 1536;

struct Settings {
    uint32_t ip = 0, mask = 0, gw = 0;
    bool vlan = false;
    int vlanId = 0, vlanPriority = 0;
    uint8_t vlanMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    uint32_t vlanIp = 0, vlanMask = 0;
    uint16_t rawType = 0;
    bool ipv6 = false;
    bool haveIp6 = false;
    IP6N ip6{};
    int ip6Bits = 0;
    uint32_t dnsProbe = 0;
    bool dhcp = false;
    unsigned routeLifetime = 0;   // seconds; 0: the stack's own
} settings;

NETIF_DEVICE eth0;

// The device's registers.
uint32_t reg(uint32_t offset)
{
    return vsoc_rd32(OKU_SOC_TESTNET_BASE + offset);
}
void set_reg(uint32_t offset, uint32_t value)
{
    vsoc_wr32(OKU_SOC_TESTNET_BASE + offset, value);
}

// The device stays on the wire; only its receive interrupt comes and goes.
void set_receive_interrupt(bool on)
{
    set_reg(OKU_SOC_TESTNET_CTRL, OKU_SOC_TESTNET_CTRL_ON_WIRE | (on ? OKU_SOC_TESTNET_CTRL_RX_INT : 0));
}

int dev_start(NETIF_DEVICE*)
{
    set_receive_interrupt(true);
    return 0;
}

int dev_stop(NETIF_DEVICE*)
{
    set_receive_interrupt(false);
    return 0;
}

int dev_send(NETIF_DEVICE*, PBM_Handle p)
{
    set_reg(OKU_SOC_TESTNET_TX_BUF_ADDR, reinterpret_cast<uintptr_t>(p->pDataBuffer + p->DataOffset));
    set_reg(OKU_SOC_TESTNET_TX_LEN, p->ValidLen);
    set_reg(OKU_SOC_TESTNET_TX_SEND, 1);
    PBM_free(p);
    return 0;
}

// The device takes every frame, so its multicast filter commands have nothing to change.
int dev_ioctl(NETIF_DEVICE*, uint32_t cmd, void*, uint32_t size)
{
    return (cmd == DREB_ADD_MULTICAST_ADDRESS || cmd == DREB_DEL_MULTICAST_ADDRESS) && size == 6 ? 0 : -1;
}

// Under the kernel lock, in the stack's scheduler. The device copies each waiting frame straight
// into a pool packet, as a device's DMA fills the buffers its driver posts; a frame longer than
// any we take arrives empty.
void dev_service(NETIF_DEVICE* dev)
{
    for (;;) {
        PBM_Handle p = PBM_alloc(kReceiveOffset + kLargestFrame);
        set_reg(OKU_SOC_TESTNET_RX_BUF_ADDR, p ? reinterpret_cast<uintptr_t>(p->pDataBuffer + kReceiveOffset) : 0);
        set_reg(OKU_SOC_TESTNET_RX_BUF_BYTES, p ? kLargestFrame : 0);
        set_reg(OKU_SOC_TESTNET_RX_TAKE, 1);
        const uint32_t status = reg(OKU_SOC_TESTNET_RX_STATUS);
        if (!(status & OKU_SOC_TESTNET_RX_STATUS_TAKEN)) {
            if (p) PBM_free(p);
            set_receive_interrupt(true);   // drained: the next frame interrupts
            return;
        }
        if (!p) continue;   // the pool is empty: the frame is lost as on a full ring
        p->ValidLen = status & OKU_SOC_TESTNET_RX_STATUS_LEN_MASK;
        p->DataOffset = kReceiveOffset;
        p->hIFRx = dev;
        DREBReceivePacket(p);
    }
}

// Interrupt context: frames wait. Quietens the line until the packet service has drained them.
void receive_isr(qel_UArg)
{
    set_receive_interrupt(false);
    if (eth0.pvt_data) STKEVENT_signal(static_cast<STKEVENT_Handle>(eth0.pvt_data), STKEVENT_ETHERNET);
}

int eth0_init(STKEVENT_Handle h)
{
    return ossa_testing::registerTestNetDevice(eth0, h, kMac,
                                               {.send = dev_send, .start = dev_start, .stop = dev_stop,
                                                .pkt_service = dev_service, .ioctl = dev_ioctl});
}

// Outside the kernel lock, when an address passed detection (1) or another node has it (0).
void dad_status(IP6N address, int dev_index, int status)
{
    char text[IPV6_ADDR_TEXT_LEN];
    IPv6IPAddressToString(address, text);
    DbgPrintf(DBG_WARN, "stack image: IPv6 address %s on interface %d: %s", text, dev_index,
              status ? "ready" : "duplicate on the link");
}

void ipv6_start()
{
    llEnter();
    const int rc = IPv6InterfaceInit(static_cast<int>(eth0.index), dad_status);
    llExit();
    if (rc != 0) {
        DbgPrintf(DBG_WARN, "stack image: IPv6 did not start on eth0 (%d)", rc);
        return;
    }
    if (settings.haveIp6 && IPv6AddAddress(static_cast<int>(eth0.index), settings.ip6, settings.ip6Bits, INFINITE_LT,
                                           INFINITE_LT, 0) != 0)
        DbgPrintf(DBG_WARN, "stack image: the IPv6 address was refused");
}

void* vlanBinding;

// The VLAN interface over eth0, with its address; its device goes at the stack's stop.
void vlan_start()
{
    const int index = VLANAddDevice(eth0.index, settings.vlanId, settings.vlanPriority, settings.vlanMap);
    if (index < 0) {
        DbgPrintf(DBG_WARN, "Error: Unable to create a VLAN Device errcode=%d\n", index);
        return;
    }
    DbgPrintf(DBG_WARN, "Successfully created new VLAN Device %d\n", index);
    if (!settings.vlanIp) return;
    llEnter();
    vlanBinding = BindNew(DREBFindByIndex(static_cast<uint32_t>(index)), settings.vlanIp, settings.vlanMask);
    llExit();
}

// The address as the application configures it: an entry of the configuration, which the stack
// binds on eth0 (interface 1) at boot, so the console's own-address commands find it there.
void ipv4_configure(void* cfg)
{
    CI_IPNET net{};
    net.NetType = 1;
    net.IPAddr = settings.ip;
    net.IPMask = settings.mask;
    if (CfgAddEntry(cfg, CFG_TAG_IFADDR, 1, 0, sizeof net, &net, nullptr) < 0)
        DbgPrintf(DBG_WARN, "stack image: the address entry was refused\n");
}

// The gateway, once the boot has bound the address.
void ipv4_start()
{
    llEnter();
    if (settings.gw) {
        if (void* r = RtCreate(RTCALL_REPORT, RTFLAG_GATEWAY | RTFLAG_STATIC, 0, 0, nullptr, settings.gw, nullptr))
            RtDeRef(r);
        else
            DbgPrintf(DBG_WARN, "stack image: no route through the gateway");
    }
    llExit();
}

void net_start()
{
    if (settings.rawType) raw_echo_start(settings.rawType, eth0.index);
    if (settings.vlan) vlan_start();
    if (settings.ipv6) ipv6_start();
    if (settings.gw) ipv4_start();
    // The echo starts once the addresses are bound, so that its group join finds the interface.
    const bool ownUdpEcho4 = !services_test_servers() || udpEchoGroup || udpEchoPriority != PBM_PRIORITY_UNSET;
    udp_echo_start(ownUdpEcho4);
    tcp_servers_start();
    if (settings.dnsProbe) dns_probe_start(settings.dnsProbe);
    services_start(!ownUdpEcho4);
    lookups_start();
    tftp6_start();
}
void net_stop()
{
    if (const uint32_t dropped = reg(OKU_SOC_TESTNET_RX_DROPPED))
        DbgPrintf(DBG_WARN, "stack image: %llu frames dropped, the receive queue was full",
                  static_cast<unsigned long long>(dropped));
    services_stop();
    udp_echo_stop();
    raw_echo_stop();
    tcp_servers_stop();
    llEnter();
    if (settings.ipv6) IPv6InterfaceDeInit(static_cast<int>(eth0.index));
    if (vlanBinding) BindFree(vlanBinding);
    vlanBinding = nullptr;
    llExit();
}
// Addresses the configuration binds (the DHCP client's lease) and unbinds.
void net_ip(uint32_t ip, uint32_t ifIdx, uint32_t added)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&ip);
    DbgPrintf(DBG_WARN, "stack image: address %u.%u.%u.%u %s interface %u", b[0], b[1], b[2], b[3],
              added ? "bound on" : "taken from", ifIdx);
}

bool parse_address(const std::string& text, uint32_t& out)
{
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    out = a.s_addr;   // network order, as the stack keeps addresses
    return true;
}

// A decimal number of at most `digits` digits.
bool parse_number(const std::string& text, size_t digits, unsigned& out)
{
    if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = static_cast<unsigned>(std::stoul(text));
    return true;
}

bool parse_cidr(const std::string& text, uint32_t& ip, uint32_t& mask)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos || !parse_address(text.substr(0, slash), ip)) return false;
    unsigned n = 0;
    if (!parse_number(text.substr(slash + 1), 2, n) || n > 32) return false;
    mask = htonl(n == 0 ? 0 : 0xFFFFFFFFu << (32 - n));
    return true;
}

// ID[,PRIO[,MAP]]: the id is passed on as given (the VLAN layer judges it), PRIO is 0..7 and
// MAP eight digits 0..7.
bool parse_vlan(const std::string& text, Settings& s)
{
    std::vector<std::string> parts{""};
    for (char c : text) {
        if (c == ',') parts.emplace_back();
        else parts.back() += c;
    }
    unsigned id = 0, prio = 0;
    if (parts.size() > 3 || !parse_number(parts[0], 5, id)) return false;
    if (parts.size() > 1 && (!parse_number(parts[1], 1, prio) || prio > 7)) return false;
    if (parts.size() > 2) {
        if (parts[2].size() != 8 || parts[2].find_first_not_of("01234567") != std::string::npos) return false;
        for (size_t i = 0; i < 8; ++i) s.vlanMap[i] = static_cast<uint8_t>(parts[2][i] - '0');
    }
    s.vlan = true;
    s.vlanId = static_cast<int>(id);
    s.vlanPriority = static_cast<int>(prio);
    return true;
}

// An EtherType in hexadecimal (0x88b5 or 88b5).
bool parse_ethertype(std::string text, uint16_t& out)
{
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = static_cast<uint16_t>(std::stoul(text, nullptr, 16));
    return out != 0;
}

bool parse_cidr6(const std::string& text, Settings& s)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const std::string bits = text.substr(slash + 1);
    if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned n = static_cast<unsigned>(std::stoul(bits));
    const std::string a = text.substr(0, slash);
    if (n > 128 || IPv6StringToIPAddress(reinterpret_cast<const unsigned char*>(a.c_str()), &s.ip6) != 0) return false;
    s.ip6Bits = static_cast<int>(n);
    s.haveIp6 = s.ipv6 = true;
    return true;
}

// The arguments the SoC left: --ip, --gw, --route-lifetime, --dns-probe, --join, --vlan, --vlan-ip, --raweth,
// --udp-priority, --ip6, --services, --dns, --lookup, --lookup6 and --tftp6, each with its value next
// or after '=', and --ipv6, --http, --telnet and --dhcp.
bool parse_settings(const std::vector<std::string>& args, Settings& s)
{
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        if (name == "--ipv6") {
            s.ipv6 = true;
            continue;
        }
        if (name == "--http") {
            services_select("http");
            continue;
        }
        if (name == "--telnet") {
            services_select("telnet");
            continue;
        }
        if (name == "--dhcp") {
            s.dhcp = true;
            continue;
        }
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        }
        unsigned prio = 0;
        if (name == "--ip" && parse_cidr(value, s.ip, s.mask)) continue;
        if (name == "--gw" && parse_address(value, s.gw)) continue;
        if (name == "--route-lifetime" && parse_number(value, 4, s.routeLifetime) && s.routeLifetime) continue;
        if (name == "--dns-probe" && parse_address(value, s.dnsProbe)) continue;
        if (name == "--join" && parse_address(value, udpEchoGroup) && (ntohl(udpEchoGroup) >> 28) == 0xE) continue;
        if (name == "--vlan" && parse_vlan(value, s)) continue;
        if (name == "--vlan-ip" && parse_cidr(value, s.vlanIp, s.vlanMask)) continue;
        if (name == "--raweth" && parse_ethertype(value, s.rawType)) continue;
        if (name == "--udp-priority" && parse_number(value, 1, prio) && prio <= 7) {
            udpEchoPriority = static_cast<uint16_t>(prio);
            continue;
        }
        if (name == "--ip6" && parse_cidr6(value, s)) continue;
        if (name == "--services" && !value.empty() && services_select(value.c_str())) continue;
        if (lookup_option(name.c_str(), value.c_str())) continue;
        if (tftp6_option(name.c_str(), value.c_str())) continue;
        std::fprintf(stderr, "stack image: bad argument '%s%s%s'\nTry '--help'.\n", name.c_str(),
                     value.empty() ? "" : " ", value.c_str());
        return false;
    }
    if (s.dhcp && s.ip) {
        std::fprintf(stderr, "stack image: --dhcp takes the place of --ip\nTry '--help'.\n");
        return false;
    }
    return true;
}

}  // namespace

extern "C" const char* vsoc_extra_usage(void)
{
    static const std::string usage = std::string("\nThe stack's test image (kernel and network stack on port 0):\n"
           "  --ip ADDR/PREFIX      the interface's static IPv4 address (192.0.2.2/24)\n"
           "  --gw ADDR             a default route through ADDR\n"
           "  --route-lifetime S    the lifetime of cloned and redirect-made routes (default 120 s)\n"
           "  --dhcp                the address, mask and gateway from a DHCP server (in place of\n"
           "                        --ip); the client's reports and the address go to the console\n"
           "  --dns-probe ADDR      once up, ask the DNS server ADDR for vornet.probe and wait 2 s\n"
           "  --join GROUP          the UDP echo socket (port 7) joins the IPv4 multicast GROUP\n"
           "  --vlan ID[,PRIO[,MAP]]\n"
           "                        a VLAN interface over eth0 with VLAN id ID, named eth0:ID, whose\n"
           "                        frames are tagged with priority PRIO (0..7, default 0) when a\n"
           "                        packet has none, else with MAP's digit for the packet's priority\n"
           "                        (eight digits 0..7, default 01234567); an id the stack refuses\n"
           "                        (above 4095) is reported and the image runs on without it\n"
           "  --vlan-ip ADDR/PREFIX the VLAN interface's static IPv4 address (198.51.100.2/24)\n"
           "  --udp-priority P      the UDP echo's replies carry packet priority P (0..7)\n"
           "  --raweth TYPE         a raw Ethernet echo on eth0: frames of EtherType TYPE (hex,\n"
           "                        0x88b5) go back to their sender; a frame the interface cannot\n"
           "                        send back (above its MTU of 1500 bytes) is reported\n"
           "  --ipv6                IPv6 on the interface (link-local fe80::76:6eff:fe00:1 once\n"
           "                        duplicate-address detection passes; router advertisements taken)\n"
           "  --ip6 ADDR/PREFIX     also a static IPv6 address (2001:db8::2/64); implies --ipv6\n") +
        services_usage() + lookup_usage() + tftp6_usage() +
        "\nServices while the stack runs: UDP echo on port 7 (IPv4 and IPv6; IPv4's is the test\n"
        "servers' when they run, unless --join or --udp-priority is given); TCP echo on port 7\n"
        "(IPv6) and 7007 (IPv4, for lossy wires: no time-outs); reset (each connection closed at\n"
        "once with linger time 0) on port 10 (IPv4 and IPv6).\n";
    return usage.c_str();
}

// The network stack's start-up task: the 100 ms stack clock, one configuration, runs of the
// stack for as long as they ask to be restarted.
void zel_ossa_config_Global_stackThread(qel_UArg, qel_UArg)
{
    _oscfg.DbgPrintLevel = DBG_WARN;
    _oscfg.DbgAbortLevel = DBG_NONE;
    zel_korvo_knl_Clock_Params p;
    zel_korvo_knl_Clock_Params__init__S(&p);
    p.period = 100;
    p.startFlag = qel_TRUE;
    zel_korvo_knl_Clock_create(llTimerTick, 100, &p, &qel_runtime_Error_IgnoreBlock);
    zel_korvo_hal_Hwi_Params hwi;
    zel_korvo_hal_Hwi_Params__init__S(&hwi);
    if (!zel_korvo_hal_Hwi_create(OKU_SOC_TESTNET_IRQ_RX, receive_isr, &hwi, &qel_runtime_Error_IgnoreBlock)) {
        DbgPrintf(DBG_ERROR, "stack image: no receive interrupt\n");
        return;
    }
    if (int rc = NC_SystemOpen(NC_PRIORITY_HIGH(), NC_OPMODE_INTERRUPT)) {
        DbgPrintf(DBG_ERROR, "NC_SystemOpen Failed (%d)\n", rc);
        return;
    }
    void* cfg = CfgNew();
    if (!cfg) {
        DbgPrintf(DBG_INFO, "Unable to create configuration\n");
        NC_SystemClose();
        return;
    }
    // The start callback (VLAN device, bindings, services) runs on the boot task, whose
    // default 2 KiB the optimised image's deeper inlined frames outgrow: 16 KiB, as the
    // firmware image gives it.
    const uint32_t bootStack = 16384;
    if (CfgAddEntry(cfg, CFG_TAG_OSENV, CFGITEM_OS_TASKSTKBOOT, CFG_ADD_UNIQUE, sizeof bootStack, &bootStack, nullptr) < 0) {
        DbgPrintf(DBG_ERROR, "stack image: no boot stack entry\n");
        CfgFree(cfg);
        NC_SystemClose();
        return;
    }
    if (settings.dhcp) dhcp_configure(cfg);
    if (settings.ip) ipv4_configure(cfg);
    if (settings.routeLifetime) _ipcfg.RtCloneTimeout = settings.routeLifetime;
    while (NC_NetStart(cfg, net_start, net_stop, net_ip) > 0) {
    }
    CfgFree(cfg);
    NC_SystemClose();
}

DREB_DEVICE_TABLE_ENTRY DREBDeviceTable[2] = {{eth0_init}, {nullptr}};

int main(void)
{
    // The stack's task hook set: every task a task creates gets a descriptor session.
    zel_korvo_knl_Task_hooks__A[1] = OSSA_taskHookSet;
    OSSA_hookInit(1);
    if (!parse_settings(vsoc::Soc::get().options.rest, settings)) zel_korvo_Korvo_exit__E(2);
    services_web_password(vsoc_setting("web-password"));
    services_console_password(vsoc_setting("console-password"));
    set_receive_interrupt(false);   // the device takes port 0's wire
    zel_korvo_Korvo_start__E();
}
