// Fuzz target: frames of a client of the JSON configuration server, over TCP port 5555 of the
// firmware's own address into the server's network task (`apps/app_vornet_server/jsonserver/
// AnvlNetworkUtils`: 1024-byte frames from writes of any size, a client that leaves mid-frame)
// and its dispatcher (`AnvlCfgServer`: the jsmn tokenizer, the command lookup, the key scan and
// conversions, every command's handler, the inter-VLAN routing requests) with the whole switch
// behind it: the board, the switch opened by the manager and the stack on eth0 with 192.0.2.2
// (Eth0Switch.h), the server started by the application's address hook, as on the device.
//
// Input: up to 4 frames, each a 2-byte big-endian header and the frame's text: bits 10..0 its
// length (modulo 1025; the rest of the frame is zeros), bit 15 the frame written in two parts
// with a tick between them, bit 14 only the text written and the connection closed after it
// (the server must drop the part frame). Every whole frame must get one 1024-byte reply whose
// text ends inside it. Each input has a connection of its own; the next input's connection
// must be served.
//
// Between inputs: what the commands set in the switch (VLAN entries, multicast, rate limits,
// routing) carries over, as on a device.
#include <cstring>
#include <string>

#include "apps/app_vornet_server/jsonserver/AnvlCfgServer.h"
#include "osal/osal.h"
#include "ossa/os/osif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/sock/socket.h"
#include "ossa/stack/sock/sockoptval.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/anvl/Eth0Switch.h"

extern "C" void IpAddrHookFxn(uint32_t IPAddr, uint32_t IfIdx, uint32_t fAdd);

namespace {

using vornet_fuzz::Input;

constexpr int kMaxFrames = 4;
constexpr uint32_t kFrame = ANVL_CFGSERVER_FRAME_BYTES;
constexpr uint16_t kLengthMask = 0x07FF;
constexpr uint16_t kInTwoBit = 0x8000, kCloseBit = 0x4000;
constexpr int32_t kReplySeconds = 10;

SOCKET connectToServer()
{
    SOCKET s = OSSA_socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return s;
    sockoptval::timeval32 tv = {kReplySeconds, 0};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = HNC16(ANVL_CFGSERVER_PORT);
    a.sin_addr.s_addr = eth0_fuzz::kOurIp;
    if (OSSA_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        OSSA_connect(s, reinterpret_cast<sockaddr*>(&a), SOCKADDR_IN_LEN) != 0) {
        fdClose(s);
        return INVALID_SOCKET;
    }
    return s;
}

void sendAll(SOCKET s, const char* data, size_t len)
{
    for (size_t done = 0; done < len;) {
        const int n = OSSA_send(s, const_cast<char*>(data) + done, static_cast<int>(len - done), 0);
        if (n <= 0)
            vornet_fuzz::fail("the server takes no more of a frame");
        done += static_cast<size_t>(n);
    }
}

void readReply(SOCKET s)
{
    std::string reply(kFrame, '\0');
    for (size_t done = 0; done < kFrame;) {
        const int n = OSSA_recv(s, reply.data() + done, static_cast<int>(kFrame - done), 0);
        if (n <= 0)
            vornet_fuzz::fail("a frame got no whole reply");
        done += static_cast<size_t>(n);
    }
    if (reply.find('\0') == std::string::npos)
        vornet_fuzz::fail("a reply's text runs to the frame's end");
}

void startOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    eth0_fuzz::startEth0();
    (void)fdOpenSession(TaskSelf());
    IpAddrHookFxn(eth0_fuzz::kOurIp, 1, 1);
}

}  // namespace

void vornet_fuzz::runInput(std::span<const uint8_t> bytes)
{
    startOnce();
    SOCKET s = connectToServer();
    if (s == INVALID_SOCKET)
        fail("the server takes no connection");
    Input in(bytes);
    for (int i = 0; i < kMaxFrames && !in.empty(); ++i) {
        const uint16_t header = static_cast<uint16_t>(in.byte() << 8 | in.byte());
        std::string frame(kFrame, '\0');
        const size_t len = (header & kLengthMask) % (kFrame + 1);
        in.copy(reinterpret_cast<uint8_t*>(frame.data()), len);
        if (header & kCloseBit) {
            sendAll(s, frame.data(), len);
            break;
        }
        const size_t first = header & kInTwoBit ? len / 2 + 1 : kFrame;
        sendAll(s, frame.data(), first);
        if (first < kFrame) {
            (void)Osal_delay(1);
            sendAll(s, frame.data() + first, kFrame - first);
        }
        readReply(s);
    }
    fdClose(s);
}
