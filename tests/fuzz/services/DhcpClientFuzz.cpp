// Fuzz target: DHCP replies in every state of the client (SELECTING, REQUESTING, BOUND,
// RENEWING, REBINDING), as the client's own task takes them on a running stack: the service
// is added to the stack's configuration at each input's start, so that the client starts in
// INIT, and removed at its end (DHCPClose). The target plays the server on the device: it sees
// each message the client sends and answers it as the input says, with an Ethernet, IPv4 and
// UDP wrapping of its own (port 67 to 68, broadcast); ARP questions are answered too, so that
// unicast renewals leave. Lease, renewal and rebinding times come from the replies, so the
// client's timers move it through its states while the target waits in virtual time.
//
// Input: for each message the client sends (at most 12), a control byte (bit 0 no answer:
// the client times out and sends again; bit 1 fix-up: op, xid and chaddr taken from the
// client's message, so that the reply is for it), a 2-byte big-endian length (modulo 1025) and
// the DHCP payload. A message waits 120 virtual seconds at most, an input 900.
//
// Checked: once the service is gone, no address entry of the client's remains. The
// system-information entries of its last reply stay in the configuration, as the client
// leaves them; the target removes them. Between inputs: ARP entries carry over.
#include <cstring>

#include "oku/src/OkuByteOrder.h"
#include "oku/src/OkuEthFrame.h"
#include "ossa/hal/lltimer.h"
#include "ossa/netctrl/netsrv.h"
#include "ossa/nettools/config/cfg.h"
#include "ossa/nettools/dhcp/dhcp.h"
#include "ossa/os/osif.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/services/FuzzStack.h"

namespace {

using vornet_fuzz::Input;

constexpr int kMaxMessages = 12;
constexpr uint32_t kMessageWaitSeconds = 120;
constexpr uint32_t kInputSeconds = 900;
constexpr uint32_t kPollTicks = 20;
constexpr uint8_t kServerMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x67};
constexpr uint8_t kNoAnswer = 1, kFixUp = 2;

struct DhcpService {
    CISARGS args;
    NTPARAM_DHCP params;
};

void* config;
uint8_t requested[2] = {1, 3};

// The system-information entries the client published (the last reply's stay when it is
// closed), removed so that the next input starts without them.
void removeSystemInfo()
{
    for (;;) {
        const CFGENTRY* first = static_cast<const CFGMAIN*>(config)->pCfgEntry[CFG_TAG_SYSTEMINFO - 1];
        void* h = nullptr;
        if (first == nullptr)
            return;
        if (CfgGetEntry(config, CFG_TAG_SYSTEMINFO, first->Item, 1, &h) != 1 || CfgRemoveEntry(config, h) != 0)
            vornet_fuzz::fail("a system-information entry cannot be removed");
    }
}

void configure(void* hCfg)
{
    config = hCfg;
    DHCPRegisterService();
}

// What the device sent that the target must answer: the latest DHCP message of the client's
// and the latest ARP question, kept under the kernel lock.
struct Outbox {
    uint8_t msg[DHCP_BUFFER_SIZE];
    uint32_t msgLen;
    bool msgWaiting;
    uint8_t arpSender[6];
    uint8_t arpAsked[4], arpFrom[4];
    bool arpWaiting;
} outbox;

void onSend(const uint8_t* f, uint32_t len)
{
    if (len >= 42 && OKU_getBe16(f + 12) == OKU_ETHERTYPE_ARP && OKU_getBe16(f + 20) == 1) {
        std::memcpy(outbox.arpSender, f + 22, 6);
        std::memcpy(outbox.arpFrom, f + 28, 4);
        std::memcpy(outbox.arpAsked, f + 38, 4);
        outbox.arpWaiting = true;
        return;
    }
    if (len < vornet_fuzz::kEthIpUdp || OKU_getBe16(f + 12) != OKU_ETHERTYPE_IPV4 || f[14] != 0x45 || f[23] != 17 ||
        OKU_getBe16(f + 36) != 67)
        return;
    outbox.msgLen = len - vornet_fuzz::kEthIpUdp < sizeof outbox.msg ? len - vornet_fuzz::kEthIpUdp : sizeof outbox.msg;
    std::memcpy(outbox.msg, f + vornet_fuzz::kEthIpUdp, outbox.msgLen);
    outbox.msgWaiting = true;
}

void answerArpQuestion() { vornet_fuzz::answerArp(outbox.arpSender, outbox.arpFrom, outbox.arpAsked, kServerMac); }

// The reply to the client's message `to`, from the input.
void answer(Input& in, const uint8_t* to, uint32_t toLen)
{
    static uint8_t f[vornet_fuzz::kEthIpUdp + DHCP_BUFFER_SIZE];
    const uint8_t control = in.byte();
    const uint32_t len = static_cast<uint32_t>(in.byte() << 8 | in.byte()) % (DHCP_BUFFER_SIZE + 1);
    uint8_t* msg = f + vornet_fuzz::kEthIpUdp;
    in.copy(msg, len);
    if (control & kNoAnswer)
        return;
    if ((control & kFixUp) && len >= 34 && toLen >= 34) {
        msg[0] = 2;
        std::memcpy(msg + 4, to + 4, 4);     // xid
        std::memcpy(msg + 28, to + 28, 6);   // chaddr
    }
    constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    vornet_fuzz::udpFrame(f, kBroadcast, kServerMac, 0xC0A80101, 0xFFFFFFFF, 67, 68, len);   // from 192.168.1.1
    vornet_fuzz::receiveFrame(f, vornet_fuzz::kEthIpUdp + len);
}

}  // namespace

void vornet_fuzz::startUp() { installStackHooks(); }

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startStackOnce(configure, onSend);
    llEnter();
    outbox.msgWaiting = outbox.arpWaiting = false;
    llExit();
    const int entriesBefore = CfgGetEntryCnt(config, CFG_TAG_IFADDR, 1);
    DhcpService s{};
    s.args.Mode = SRVMODE_IFIDX;
    s.args.IfIdx = 1;
    s.params.pOptions = requested;
    s.params.len = sizeof requested;
    void* service = nullptr;
    if (CfgAddEntry(config, CFG_TAG_SERVICE, CFGITEM_SERVICE_DHCPCLIENT, 0, sizeof s, &s, &service) < 0)
        fail("the DHCP client cannot be added");

    Input in(bytes);
    static uint8_t msg[DHCP_BUFFER_SIZE];
    const uint32_t inputEnd = llTimerGetTime(nullptr) + kInputSeconds;
    for (int answered = 0; answered < kMaxMessages && !in.empty();) {
        const uint32_t until = llTimerGetTime(nullptr) + kMessageWaitSeconds;
        if (llTimerGetTime(nullptr) >= inputEnd)
            break;
        bool arp = false, got = false;
        uint32_t len = 0;
        while (!arp && !got && llTimerGetTime(nullptr) < until) {
            TaskSleep(kPollTicks);
            llEnter();
            arp = outbox.arpWaiting;
            got = outbox.msgWaiting;
            outbox.arpWaiting = false;
            if (got) {
                len = outbox.msgLen;
                std::memcpy(msg, outbox.msg, len);
                outbox.msgWaiting = false;
            }
            llExit();
        }
        if (arp)
            answerArpQuestion();
        if (got) {
            answer(in, msg, len);
            ++answered;
        }
        if (!arp && !got)
            break;   // the client has gone quiet
    }

    if (CfgRemoveEntry(config, service) != 0)
        fail("the DHCP client cannot be removed");   // which also gives back the handle's reference
    letIdleRun();
    if (CfgGetEntryCnt(config, CFG_TAG_IFADDR, 1) != entriesBefore)
        fail("the client's address entry outlived it");
    removeSystemInfo();
}
