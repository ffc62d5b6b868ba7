// The switch host port as the stack's network interface "eth0": one static device record,
// registered each time the stack starts, whose operations drive the network-interface glue
// (ossa2anvl.h). Start and stop open and close the glue, poll runs its periodic service; send,
// packet service and interface control are the glue's stack-facing operations.
//
// Init, start and stop run in the network-stack task while the stack starts or stops; poll in
// the stack's scheduler outside the kernel lock; send, packet service and interface control as
// the glue says.
#pragma once

#include "ossa/stack/dreb/netif.h"

inline constexpr uint32_t DREB_OSSA_MTU = 1500;

extern NETIF_DEVICE gNetIfDeviceObj;

// The stack's device-table init: fills "eth0" and registers it. 0, or -1 when refused.
int DREB_OSSA_init(STKEVENT_Handle hEvent);
// From inside the registration: opens the glue and takes its host MAC address. 0, or -1.
int DREB_OSSA_start(NETIF_DEVICE* dev);
// Closes the glue and clears the record. 0.
int DREB_OSSA_stop(NETIF_DEVICE* dev);
// The glue's periodic service on every stack timer tick (timer_tick nonzero); else nothing.
void DREB_OSSA_poll(NETIF_DEVICE* dev, uint32_t timer_tick);
// Under the kernel lock. The glue owns the packet from then on: 0.
int DREB_OSSA_send(NETIF_DEVICE* dev, PBM_Handle hPkt);
// Under the kernel lock: received frames to the stack, each buffer replaced.
void DREB_OSSA_pktService(NETIF_DEVICE* dev);
// Multicast list, link status, the host MAC and the glue's load queries: 0, -12, -22, -45.
int DREB_OSSA_ioctl(NETIF_DEVICE* dev, uint32_t cmd, void* pBuf, uint32_t size);
