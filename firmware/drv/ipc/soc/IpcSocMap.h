// The mailbox block's layout and this core's mailbox assignment, over the SoC's memory map:
// shared by the firmware, the SoC's models and the host-side clients.
#pragma once

#include <stdint.h>

#include "oku/src/OkuSocMap.h"

enum : uint32_t {
    IPC_MAILBOX_BASE = OKU_SOC_MAILBOX_BASE,
    IPC_MAILBOX_STRIDE = OKU_SOC_MAILBOX_STRIDE,
    IPC_MAILBOX_CLUSTERS = OKU_SOC_MAILBOX_CLUSTERS,
    IPC_MAILBOX_FIFOS = 16u,
    IPC_MAILBOX_USERS = 4u,
    // Words a FIFO holds.
    IPC_MAILBOX_FIFO_DEPTH = 4u,
    IPC_MAILBOX_SRC_DEVICE_BASE = OKU_SOC_DEVID_MAILBOX0,
    IPC_HOSTOS_AREA_BASE = OKU_SOC_IPC_HOSTOS_AREA_BASE,
    IPC_HOSTOS_AREA_SIZE = OKU_SOC_IPC_HOSTOS_AREA_SIZE,
    IPC_RSC_TABLE_ADDR = OKU_SOC_IPC_RSC_TABLE_ADDR,
    IPC_VRING_POOL_BASE = OKU_SOC_IPC_VRING_POOL_BASE,
    IPC_VRING_POOL_SIZE = OKU_SOC_IPC_VRING_POOL_SIZE,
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
