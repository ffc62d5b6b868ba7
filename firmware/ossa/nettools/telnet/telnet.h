// The telnet server: each TCP connection is joined to a terminal descriptor that a callback
// hands out (the console's pipe end), and bytes are copied both ways while the network side
// speaks the telnet protocol: commands, option negotiation for ECHO, SUPPRESS-GO-AHEAD, BINARY
// and TIMING-MARK, sub-negotiations skipped, CR LF / CR NUL line ends and doubled IAC bytes.
// Login, line editing and everything else belong to the terminal side.
//
// TelnetOpen registers one server daemon record whose session is telnetClientProcess;
// TelnetClose (daemon.h) is the daemon's DaemonFree. The server keeps no global state.
#pragma once

#include <cstdint>

#include "ossa/netctrl/netsrv.h"
#include "ossa/stack/sock/socket.h"

// Called once per connection with the peer's address; a descriptor the server reads, writes
// and closes at the end of the connection, or INVALID_SOCKET to refuse it.
typedef SOCKET (*TELNET_CALLBACK)(sockaddr* pClient);

// The telnet service's parameters (after the service arguments in its configuration entry).
struct NTPARAM_TELNET {
    int MaxCon;                  // connections at a time; 0 is taken as 4
    int Port;                    // host order; 0 is taken as 23
    TELNET_CALLBACK Callback;    // required
};

enum : uint8_t {
    TELCMD_AYT = 246,
    TELCMD_SB = 250,
    TELCMD_WILL = 251,
    TELCMD_WONT = 252,
    TELCMD_DO = 253,
    TELCMD_DONT = 254,
    TELCMD_IAC = 255,
};
enum : uint8_t { TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3, TELOPT_TM = 6 };
enum : uint8_t { TELOPT_LOCAL = 1, TELOPT_REMOTE = 2 };   // flags of TINSTANCE::options

constexpr int TELNET_BUFFER_BYTES = 512;
// A send to the network that makes no progress for this long ends the session: a client that
// asks for answers, or types, and never reads would otherwise hold it (and the terminal behind
// it) for ever. As long as the console waits for input.
constexpr uint32_t TELNET_SEND_TIMEOUT_SECONDS = 300;

// One connection, for its life.
struct TINSTANCE {
    uint8_t options[256];   // TELOPT_LOCAL: we perform the option; TELOPT_REMOTE: the peer does
    SOCKET sNet;
    SOCKET sTerm;           // INVALID_SOCKET until the callback gave one
    int InputState;         // of the network-input parser
    uint8_t tnet[TELNET_BUFFER_BYTES];    // for the network
    int tnetcnt;
    uint8_t fterm[TELNET_BUFFER_BYTES];   // read from the terminal
    int ftermcnt;
    int ftermridx;
    uint8_t fnet[TELNET_BUFFER_BYTES];    // read from the network
    int fnetcnt;
    int fnetridx;
    uint8_t tterm[TELNET_BUFFER_BYTES];   // for the terminal
    int ttermcnt;
};

extern "C" {
// The daemon handle of the new service, or null (no arguments, no callback, no address, no
// record). Zero MaxCon and Port are replaced by their defaults in *pNTP.
void* TelnetOpen(NTARGS* pNTA, NTPARAM_TELNET* pNTP);
// The daemon session of one connection; runs it to its end and returns 1 (the daemon closes s).
int telnetClientProcess(SOCKET s, uintptr_t cbfn);
}
