// Raw Ethernet sockets: whole Ethernet frames of one EtherType on one interface, past IP.
// Created through the socket API with family AF_RAWETH, type SOCK_RAWETH and the EtherType as
// the protocol; frames are read only with the no-copy receive and sent whole, header included.
//
// Everything here runs under the stack lock; the no-copy receive gives it up only while it
// waits for a frame.
#pragma once

#include <cstdint>

#include "oku/src/OkuEthFrame.h"
#include "ossa/stack/dreb/netif.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/stack/pbm/pbm.h"

constexpr uint32_t SOCKPROT_RAWETH = 4;
constexpr uint32_t RAWETH_HEADER_LEN = OKU_ETH_HEADER_LEN;   // destination, source, EtherType
// The socket-level option that names the socket's interface by index.
constexpr uint32_t SO_IFINDEX = 0x100A;

// StateFlags of a raw Ethernet socket (its own values, not the IPv4 socket's).
enum : uint32_t {
    RAWETH_SS_ADDR = 0x02,        // set at creation
    RAWETH_SS_RXBUF = 0x04,       // the receive buffer exists
    RAWETH_SS_CANTSEND = 0x08,    // send side shut down
    RAWETH_SS_CANTRCV = 0x10,     // receive side shut down
};

struct SOCKRAWETH {
    FILEDESC fd;               // Type HTYPE_RAWETHSOCK
    int32_t Ctx;               // from the socket-context hook; -1 without one
    uint32_t Family;           // AF_RAWETH
    uint32_t SockType;         // SOCK_RAWETH
    uint32_t Protocol;         // the EtherType, host order
    uint16_t SockPriority;     // priority of every sent frame: 0..7, or PBM_PRIORITY_UNSET
    uint32_t SockProt;         // SOCKPROT_RAWETH
    uint32_t StateFlags;       // RAWETH_SS_*
    SOCKRAWETH* pPrev;
    SOCKRAWETH* pNext;
    NETIF_DEVICE* hIF;         // null until SO_IFINDEX names one
    int32_t ErrorPending;
    uint32_t RxTimeout;        // ms, 0 = no limit
    uint32_t RxBufSize;
    uint32_t TxBufSize;        // largest frame that may be sent; 0 = only the MTU limits
    void* hSBRx;               // packet-stream socket buffer
    void* hSBTx;               // always null: sends are not buffered
    TimestampFxn pTimestampFxn;   // called with each sent frame just before it goes to the driver
};

// The list of every raw Ethernet socket, newest first.
struct RAWETHSOCK_PCB {
    SOCKRAWETH* sockets;
};

extern "C" {
extern RAWETHSOCK_PCB raweth_pcb;

int RawEthSockNew(int Family, int Type, int Protocol, int RxBufSize, int TxBufSize, void** phSock);
int RawEthSockClose(FILEDESC* h);
int RawEthSockSend(void* h, unsigned char* pBuf, int32_t Size, int32_t* pRetSize);
int RawEthSockRecvNC(void* h, PBM_Pkt** ppPkt);
int RawEthSockShutdown(void* h, int how);
int RawEthSockGet(void* h, int Type, int Prop, void* pbuf, int* psize);
int RawEthSockSet(void* h, int Type, int Prop, void* pbuf, int size);
int RawEthSockCheck(FILEDESC* h, int IoType);
int RawEthSockStatus(FILEDESC* h, int request, int* results);
int RawEthSockNotify(SOCKRAWETH* ps, int Notification);

int RawEthSockPcbInit(void);
void RawEthSockPcbCleanup(void);
int RawEthSockPcbAttach(SOCKRAWETH* ps);
int RawEthSockPcbDetach(SOCKRAWETH* ps);
int RawEthSockPrAttach(SOCKRAWETH* ps);
int RawEthSockPrDetach(SOCKRAWETH* ps);
SOCKRAWETH* RawEthSockPcbFind(uint32_t EtherType, NETIF_DEVICE* hIF);
// A device is going away: its sockets are left without an interface, their queued frames freed
// and their waiters woken (a receive then fails with OSSA_ENXIO).
void RawEthSockIfGone(NETIF_DEVICE* hIF);
}
