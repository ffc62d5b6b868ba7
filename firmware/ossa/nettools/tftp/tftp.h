// The TFTP client: reads one file from a TFTP server into the caller's buffer, in the read
// transfer of RFC 1350 in "octet" mode, over IPv4 (NtTftpRecv) or IPv6 (Nt6TftpRecv). The whole
// transfer runs in the calling task, which must have its descriptor session open; nothing
// outlives the call. It blocks the caller for the transfer: up to about 44 s when the server
// stops answering (four 10-second waits and their 1-second pauses).
//
// Nothing the server sends is trusted: a datagram from another host (or, once the first block
// has named the transfer port, from another port) and one shorter than the 4-byte header are
// dropped and counted in OSSA_tftps; data and messages are read only within the bytes received.
// Block numbers run on past 65535 through 0, as servers that roll over send them.
#pragma once

#include <cstdint>

#include "ossa/stack/ipv6/ip6n.h"

constexpr uint16_t TFTP_PORT = 69;
constexpr uint32_t TFTP_HEADER_BYTES = 4;
constexpr uint32_t TFTP_DATA_BYTES = 512;
constexpr uint32_t TFTP_PACKET_BYTES = TFTP_HEADER_BYTES + TFTP_DATA_BYTES;
// A read request: opcode, the name, a zero, "octet", a zero.
constexpr uint32_t TFTP_REQUEST_OVERHEAD = 9;
constexpr uint32_t TFTP_MAX_NAME = TFTP_PACKET_BYTES - TFTP_REQUEST_OVERHEAD;

// Results of NtTftpRecv and Nt6TftpRecv.
enum : int {
    TFTP_RECEIVED = 1,        // the whole file, and it fits
    TFTP_TRUNCATED = 0,       // the whole file received; its first bytes fill the buffer
    TFTP_SERVER_ERROR = -1,   // an ERROR packet: its code and message
    TFTP_BAD_ARGUMENT = -2,   // no name, a name over TFTP_MAX_NAME, no size, a size without a buffer
    TFTP_NO_MEMORY = -3,
    TFTP_SOCKET_ERROR = -4,
    TFTP_GAVE_UP = -5,        // the resynchronisation budget ran out, or neither DATA nor ERROR came
};

// Datagrams a transfer dropped, by reason.
struct TFTPSTATS {
    uint32_t RcvForeign;   // from another host, or another port once the transfer port is known
    uint32_t RcvShort;     // shorter than the 4-byte header
};

extern "C" {
extern TFTPSTATS OSSA_tftps;

// Reads szFileName from the server TftpIP (network order) into FileBuffer, *FileSize bytes of
// room (0 with a null buffer runs the transfer through and stores nothing). Results above. On
// 1 and 0 *FileSize is the file's size; on -1 the length of the server's message copied to the
// buffer (0 when it did not fit) and *pErrorCode its code; on -4 and -5 the bytes stored and
// error code 0; on -2 and -3, and -4 from the socket's set-up, neither is written.
// pErrorCode may be null. Task context; blocks.
int NtTftpRecv(uint32_t TftpIP, const char* szFileName, char* FileBuffer, uint32_t* FileSize,
               uint16_t* pErrorCode);
// The same over IPv6; scope_id is the interface of a link-local server address.
int Nt6TftpRecv(IP6N TftpIP, uint32_t scope_id, const char* szFileName, char* FileBuffer, uint32_t* FileSize,
                uint16_t* pErrorCode);
}
