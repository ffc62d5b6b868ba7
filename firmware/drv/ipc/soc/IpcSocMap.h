// Where the inter-processor messaging hardware and shared memory sit: the mailbox clusters,
// their interrupt sources at the device-management controller, and the memory shared with the
// other cores. Shared by the firmware, the SoC's models and the host-side clients.
#pragma once

#include <stdint.h>

enum : uint32_t {
    // Mailbox clusters 0..10, one 4 KB register block each.
    IPC_MAILBOX_BASE = 0x31F80000u,
    IPC_MAILBOX_STRIDE = 0x1000u,
    IPC_MAILBOX_CLUSTERS = 11u,
    IPC_MAILBOX_FIFOS = 16u,
    IPC_MAILBOX_USERS = 4u,
    // Words a FIFO holds.
    IPC_MAILBOX_FIFO_DEPTH = 4u,
    // Controller device id of cluster c is this plus c (the interrupt route's source).
    IPC_MAILBOX_SRC_DEVICE_BASE = 214u,

    // The host-OS core's area: its two rings, this core's transmit buffers towards it, room
    // for the host's own buffers, and the resource table's loaded copy.
    IPC_HOSTOS_AREA_BASE = 0xA2000000u,
    IPC_HOSTOS_AREA_SIZE = 0x110000u,
    IPC_RSC_TABLE_ADDR = 0xA2100000u,
    // The vring pool every real-time and DSP core carves up by the same rule.
    IPC_VRING_POOL_BASE = 0xAA000000u,
    IPC_VRING_POOL_SIZE = 0x2000000u,
};

// Register offsets within a cluster (m = FIFO 0..15, u = user 0..3).
constexpr uint32_t IPC_MAILBOX_MESSAGE(uint32_t m) { return 0x40u + 4u * m; }
constexpr uint32_t IPC_MAILBOX_FIFO_STATUS(uint32_t m) { return 0x80u + 4u * m; }
constexpr uint32_t IPC_MAILBOX_MSG_STATUS(uint32_t m) { return 0xC0u + 4u * m; }
constexpr uint32_t IPC_MAILBOX_IRQ_RAW_STATUS(uint32_t u) { return 0x100u + 0x10u * u; }
constexpr uint32_t IPC_MAILBOX_IRQ_STATUS_CLR(uint32_t u) { return 0x104u + 0x10u * u; }
constexpr uint32_t IPC_MAILBOX_IRQ_ENABLE_SET(uint32_t u) { return 0x108u + 0x10u * u; }
// The new-message bit of FIFO m in a user's interrupt registers.
constexpr uint32_t IPC_MAILBOX_NEW_MSG_BIT(uint32_t m) { return 1u << (2u * m); }

// The mailboxes between this core (processor 3) and each processor, by processor id: where
// this core receives (cluster, interrupt user, FIFO) and where it transmits (cluster, FIFO).
// Cluster IPC_MAILBOX_NO_CLUSTER: no mailbox (this core itself).
struct IpcSocMailboxPair {
    uint32_t rxCluster, rxUser, rxFifo;
    uint32_t txCluster, txFifo;
};
enum : uint32_t { IPC_MAILBOX_NO_CLUSTER = 0xFF };
inline constexpr IpcSocMailboxPair IPC_MCU2_0_MAILBOXES[11] = {
    {1, 1, 1, 1, 0}, {5, 0, 2, 7, 0}, {5, 0, 3, 7, 8},
    {IPC_MAILBOX_NO_CLUSTER, IPC_MAILBOX_NO_CLUSTER, IPC_MAILBOX_NO_CLUSTER, IPC_MAILBOX_NO_CLUSTER, IPC_MAILBOX_NO_CLUSTER},
    {1, 1, 4, 1, 5}, {5, 0, 0, 6, 0}, {5, 0, 1, 6, 8}, {5, 1, 4, 8, 0},
    {5, 1, 5, 8, 8}, {5, 1, 6, 9, 0}, {1, 1, 7, 1, 6},
};
