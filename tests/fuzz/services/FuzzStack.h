// A running stack for the services' fuzz targets: NC_NetStart in its own task on the booted
// kernel, over one Ethernet device whose frames are dropped, with 192.168.1.10/24 and
// 2001:db8::10/64 on it. A service and its client reach each other on those addresses (the
// loop-back path), so both ends are real sockets. The runner task has a descriptor session.
#pragma once

#include <cstdint>

#include "ossa/stack/ipv6/ip6n.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/utils/byteorder.h"

namespace vornet_fuzz {

constexpr uint32_t kStackIp = IPN_ADDR(192, 168, 1, 10);
extern const IP6N kStackIp6;                // 2001:db8::10

// Called from startUp: the stack's task hooks, as an image installs them.
void installStackHooks();
// Where the stack's IPv4 address comes from: bound by the harness once the stack runs, or an
// interface-address entry of the configuration that the stack binds itself at its start (as the
// firmware's is), so that what looks the address up there (NtGetPublicHost) finds it. Either
// way it is bound once: a second binding of the same address is refused.
enum class StackAddress { Bound, Configured };
// Starts the stack once, the first time it is called; `configure` adds to its configuration
// before the start (may be null), `onSend` sees each frame the device sends, in the stack's
// send under the kernel lock, before it is dropped (may be null).
void startStackOnce(void (*configure)(void* hCfg), void (*onSend)(const uint8_t* frame, uint32_t len) = nullptr,
                    StackAddress address = StackAddress::Bound);
// A frame into the stack's receive path on its device, as the device's packet service hands it
// over (under the kernel lock), padded with zeros to the 60 bytes a wire carries at least;
// dropped when the packet pool is spent.
void receiveFrame(const uint8_t* frame, uint32_t len);

// A client socket of either family connected to a port of the stack's address, with send and
// receive time-outs of `seconds`; INVALID_SOCKET if any step fails.
SOCKET connectToStack(int family, uint16_t port, int32_t seconds);
// Waits (in virtual time, a minute at most) until a daemon record's sessions have all ended;
// one that outlives its connection fails the input.
void awaitSessions(void* daemonRecord);
// What sessions take and must give back when they end: blocks of the stack's allocator and of
// its bulk allocator, and tasks that have not ended.
struct Holdings {
    uint32_t blocks;
    uint32_t bulk;
    int tasks;
};
Holdings holdings();
// Fails the input unless what was taken since `before` was given back within two virtual
// minutes (while closed connections wait out their close and started tasks finish): the stack's
// blocks, bulk blocks and tasks (Everything), or only the bulk blocks and the tasks, for a target
// whose connections mostly still wait then or whose commands keep blocks in the stack's tables.
enum class GivenBack { Everything, BulkAndTasks };
void expectGivenBack(const Holdings& before, GivenBack what = GivenBack::Everything);
// Fails the input unless the stack holds no TCP connection on its side of `port` (its listener
// aside) and none to it but closed ones that wait out their close (TIME_WAIT): a session's
// connection must be gone once the session ends.
void expectNoConnectionLeft(uint16_t port);
// A pause of the runner's in which the kernel's idle task runs and deletes the tasks that
// ended (it runs only while every task waits): each input ends with it, since an input whose
// tasks are always busy would otherwise leave their records to the next ones.
void letIdleRun();
// A peer's ARP reply to the question of senderMac/senderIp: askedIp is at `mac`.
void answerArp(const uint8_t senderMac[6], const uint8_t senderIp[4], const uint8_t askedIp[4], const uint8_t mac[6]);
// The Internet checksum of `len` bytes, as a header's field takes it.
uint16_t ipChecksum(const uint8_t* p, uint32_t len);
// A peer's frame to the device, in `f`: the Ethernet header, then an IPv4 header of `proto`
// (addresses in host order, TTL 64, `optionsLen` bytes of options, a multiple of 4, its
// checksum) before `payloadLen` bytes at f + kEthIp + optionsLen.
constexpr uint32_t kEthIp = 14 + 20;
void ipv4Frame(uint8_t* f, const uint8_t dstMac[6], const uint8_t srcMac[6], uint8_t proto, uint32_t src,
               uint32_t dst, uint32_t payloadLen, const uint8_t* options = nullptr, uint32_t optionsLen = 0);
// The same for UDP from port `sport` to `dport` (no UDP checksum), the payload at f + kEthIpUdp;
// returns the frame's length.
constexpr uint32_t kEthIpUdp = kEthIp + 8;
uint32_t udpFrame(uint8_t* f, const uint8_t dstMac[6], const uint8_t srcMac[6], uint32_t src, uint32_t dst,
                  uint16_t sport, uint16_t dport, uint32_t payloadLen);
// Reads from s and drops what comes until the peer closes, an error or a time-out.
void drainUntilClosed(SOCKET s);

}  // namespace vornet_fuzz
