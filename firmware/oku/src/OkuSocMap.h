// The SoC's memory map as this core sees it: the base address of every hardware block the
// firmware drives, the interrupt lines they raise on this core, and the device ids the
// device-management controller knows them by. Declared once here and used by the firmware's
// SoC tables, by the virtual SoC's device models and by the tests alike.
#pragma once

#include <stdint.h>

// The vectored interrupt manager of this core.
inline constexpr uint32_t OKU_SOC_VIM_BASE = 0x0FF80000;

// Dual-mode timers 0 and 1 of the main domain (the kernel tick, a timer left free for drivers)
// and their lines on this core.
inline constexpr uint32_t OKU_SOC_TIMER0_BASE = 0x024C0000;
inline constexpr uint32_t OKU_SOC_TIMER1_BASE = 0x024D0000;
inline constexpr uint16_t OKU_SOC_TIMER0_IRQ = 168;
inline constexpr uint16_t OKU_SOC_TIMER1_IRQ = 169;

// The secure proxy to the device-management controller: its global registers, the thread
// configuration block, and the threads' status and data pages (4 KiB per thread).
inline constexpr uint32_t OKU_SOC_SEC_PROXY_GLOBAL_BASE = 0x31140000;
inline constexpr uint32_t OKU_SOC_SEC_PROXY_THREAD_CFG_BASE = 0x32800000;
inline constexpr uint32_t OKU_SOC_SEC_PROXY_STATUS_BASE = 0x32400000;
inline constexpr uint32_t OKU_SOC_SEC_PROXY_DATA_BASE = 0x32C00000;

// Packet DMA, main instance.
inline constexpr uint32_t OKU_SOC_FENNP_GEN_CFG_BASE = 0x31150000;
inline constexpr uint32_t OKU_SOC_FENNP_RX_FLOW_CFG_BASE = 0x30D00000;
inline constexpr uint32_t OKU_SOC_FENNP_TX_CHAN_CFG_BASE = 0x30B00000;
inline constexpr uint32_t OKU_SOC_FENNP_RX_CHAN_CFG_BASE = 0x30C00000;
inline constexpr uint32_t OKU_SOC_FENNP_TX_CHAN_RT_BASE = 0x35000000;
inline constexpr uint32_t OKU_SOC_FENNP_RX_CHAN_RT_BASE = 0x34000000;
inline constexpr uint32_t OKU_SOC_LOBBE_GEN_CFG_BASE = 0x31160000;
inline constexpr uint32_t OKU_SOC_LOBBE_CFG_BASE = 0x31080000;
inline constexpr uint32_t OKU_SOC_LOBBE_RT_BASE = 0x3C000000;
inline constexpr uint32_t OKU_SOC_LOBBE_MON_BASE = 0x32000000;
inline constexpr uint32_t OKU_SOC_LOBBE_FIFO_BASE = 0x38000000;
inline constexpr uint32_t OKU_SOC_LOBBE_ISC_BASE = 0x45870000;
inline constexpr uint32_t OKU_SOC_PROXY_GLOBAL_BASE = 0x31120000;
inline constexpr uint32_t OKU_SOC_PROXY_THREAD_CFG_BASE = 0x33400000;
inline constexpr uint32_t OKU_SOC_PROXY_RING_TARGET_BASE = 0x33000000;

// Packet DMA, MCU instance.
inline constexpr uint32_t OKU_SOC_MCU_FENNP_GEN_CFG_BASE = 0x285C0000;
inline constexpr uint32_t OKU_SOC_MCU_FENNP_RX_FLOW_CFG_BASE = 0x28400000;
inline constexpr uint32_t OKU_SOC_MCU_FENNP_TX_CHAN_CFG_BASE = 0x284A0000;
inline constexpr uint32_t OKU_SOC_MCU_FENNP_RX_CHAN_CFG_BASE = 0x284C0000;
inline constexpr uint32_t OKU_SOC_MCU_FENNP_TX_CHAN_RT_BASE = 0x2AA00000;
inline constexpr uint32_t OKU_SOC_MCU_FENNP_RX_CHAN_RT_BASE = 0x2A800000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_GEN_CFG_BASE = 0x285D0000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_CFG_BASE = 0x28440000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_RT_BASE = 0x2B800000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_MON_BASE = 0x2A280000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_FIFO_BASE = 0x2B000000;
inline constexpr uint32_t OKU_SOC_MCU_LOBBE_ISC_BASE = 0x45820000;
inline constexpr uint32_t OKU_SOC_MCU_PROXY_GLOBAL_BASE = 0x28590000;
inline constexpr uint32_t OKU_SOC_MCU_PROXY_THREAD_CFG_BASE = 0x2A580000;
inline constexpr uint32_t OKU_SOC_MCU_PROXY_RING_TARGET_BASE = 0x2A500000;

// Interrupt aggregator (shared by both DMA instances).
inline constexpr uint32_t OKU_SOC_INTAGGR_CFG_BASE = 0x30802000;
inline constexpr uint32_t OKU_SOC_INTAGGR_IMAP_BASE = 0x30940000;
inline constexpr uint32_t OKU_SOC_INTAGGR_INTR_BASE = 0x33D00000;
inline constexpr uint32_t OKU_SOC_INTAGGR_L2G_BASE = 0x31100000;
inline constexpr uint32_t OKU_SOC_INTAGGR_MCAST_BASE = 0x31110000;
inline constexpr uint32_t OKU_SOC_INTAGGR_GCNT_CFG_BASE = 0x31040000;
inline constexpr uint32_t OKU_SOC_INTAGGR_GCNT_RT_BASE = 0x33800000;

// Device ids at the device-management controller.
inline constexpr uint16_t OKU_SOC_DEVID_LOBBE = 211;
inline constexpr uint16_t OKU_SOC_DEVID_FENNP = 212;
inline constexpr uint16_t OKU_SOC_DEVID_NUVI = 199;
inline constexpr uint16_t OKU_SOC_DEVID_PROXY = 210;
inline constexpr uint16_t OKU_SOC_DEVID_MCU_LOBBE = 235;
inline constexpr uint16_t OKU_SOC_DEVID_MCU_FENNP = 236;
inline constexpr uint16_t OKU_SOC_DEVID_MCU_NUVI = 232;
inline constexpr uint16_t OKU_SOC_DEVID_MCU_PROXY = 234;
inline constexpr uint16_t OKU_SOC_DEVID_INTAGGR = 209;
inline constexpr uint16_t OKU_SOC_DEVID_THIS_CORE = 245;   // destination of interrupt routes
// This core's range of interrupt lines at the controller: resource type (the core's device
// id), subtype and host.
inline constexpr uint16_t OKU_SOC_THIS_CORE_IRQ_TYPE = OKU_SOC_DEVID_THIS_CORE;
inline constexpr uint8_t OKU_SOC_THIS_CORE_IRQ_SUBTYPE = 1;
inline constexpr uint8_t OKU_SOC_THIS_CORE_HOST = 35;
inline constexpr uint16_t OKU_SOC_DEVID_ANVL_2G = 18;
inline constexpr uint16_t OKU_SOC_DEVID_ANVL_9G = 19;

// The 9-port switch: subsystem block, switch core, time sync, lookup engine, MDIO.
inline constexpr uint32_t OKU_SOC_ANVL9G_SS_BASE = 0x0C000000;
inline constexpr uint32_t OKU_SOC_ANVL9G_SGMII_BASE = 0x0C000100;   // + 0x100 per MAC port
inline constexpr uint32_t OKU_SOC_ANVL9G_MDIO_BASE = 0x0C000F00;
inline constexpr uint32_t OKU_SOC_ANVL9G_CORE_BASE = 0x0C020000;
inline constexpr uint32_t OKU_SOC_ANVL9G_ORLO_BASE = 0x0C03D000;
inline constexpr uint32_t OKU_SOC_ANVL9G_TARN_BASE = 0x0C03E000;
// The 2-port switch.
inline constexpr uint32_t OKU_SOC_ANVL2G_SS_BASE = 0x46000000;
inline constexpr uint32_t OKU_SOC_ANVL2G_MDIO_BASE = 0x46000F00;
inline constexpr uint32_t OKU_SOC_ANVL2G_CORE_BASE = 0x46020000;
inline constexpr uint32_t OKU_SOC_ANVL2G_ORLO_BASE = 0x4603D000;
inline constexpr uint32_t OKU_SOC_ANVL2G_TARN_BASE = 0x4603E000;

// Switch interrupt lines on this core, and the controller's source index of each (0xABCD: the
// line needs no route through the controller).
inline constexpr uint16_t OKU_SOC_IRQ_NO_ROUTE = 0xABCD;
inline constexpr uint16_t OKU_SOC_ANVL9G_IRQ_STATS = 96;
inline constexpr uint16_t OKU_SOC_ANVL9G_IRQ_MDIO = 97;
inline constexpr uint16_t OKU_SOC_ANVL9G_IRQ_ORLO = 98;
inline constexpr uint16_t OKU_SOC_ANVL2G_IRQ_ORLO = 256;
inline constexpr uint16_t OKU_SOC_ANVL2G_IRQ_STATS = 257;
inline constexpr uint16_t OKU_SOC_ANVL2G_IRQ_MDIO = 258;
inline constexpr uint16_t OKU_SOC_ANVL2G_SRC_ORLO = 4;
inline constexpr uint16_t OKU_SOC_ANVL2G_SRC_STATS = 6;
inline constexpr uint16_t OKU_SOC_ANVL2G_SRC_MDIO = 5;

// Control modules. Each is made of partitions of 0x4000 bytes; a partition's registers take
// writes only while it is unlocked: the first key written to KICK0, then the second to KICK1.
// Bit 0 of KICK0 reads 1 while the partition is unlocked; any other write to either relocks.
inline constexpr uint32_t OKU_SOC_CTRL_MMR_MAIN_BASE = 0x00100000;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_WKUP_BASE = 0x43000000;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_MCU_BASE = 0x40F00000;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_PARTITION_BYTES = 0x4000;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_PARTITIONS = 8;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_KICK0 = 0x1008;   // within a partition
inline constexpr uint32_t OKU_SOC_CTRL_MMR_KICK1 = 0x100C;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_KICK0_KEY = 0x5AFE0C17;
inline constexpr uint32_t OKU_SOC_CTRL_MMR_KICK1_KEY = 0xC0DE4B1D;
// Per-port Ethernet mode registers (bits 2:0 on the 9-port switch, 1:0 on the 2-port one).
inline constexpr uint32_t OKU_SOC_CTRL_ENET_CTRL_9G = 0x00104044;   // + 4 per MAC port, 8 ports
inline constexpr uint32_t OKU_SOC_CTRL_ENET_CTRL_2G = 0x40F04040;   // MAC port 0 only
// The switches' port-clock control bits (9-port: bits 3..0; 2-port: bits 11..8).
inline constexpr uint32_t OKU_SOC_CTRL_ANVL9G_PORT_CLK_CTRL = 0x00108090;
inline constexpr uint32_t OKU_SOC_CTRL_ANVL2G_PORT_CLK_CTRL = 0x40F08050;
// Industrial-communication subsystem control registers (main partition 1).
inline constexpr uint32_t OKU_SOC_CTRL_TAVI_CTRL0 = 0x00104100;
inline constexpr uint32_t OKU_SOC_CTRL_TAVI_CTRL1 = 0x00104104;
inline constexpr uint32_t OKU_SOC_CTRL_TAVI_CTRL2 = 0x00104110;
inline constexpr uint32_t OKU_SOC_CTRL_TAVI_CTRL3 = 0x00104114;
// Pad configuration of the main and wake-up domains (partition 7), each with its block of
// pad-proxy registers.
inline constexpr uint32_t OKU_SOC_PADCFG_MAIN_BASE = 0x0011C000;
inline constexpr uint32_t OKU_SOC_PADCFG_WKUP_BASE = 0x4301C000;
inline constexpr uint32_t OKU_SOC_PADCFG_PROXY_MAIN_BASE = 0x0011D100;
inline constexpr uint32_t OKU_SOC_PADCFG_PROXY_WKUP_BASE = 0x4301D100;
inline constexpr uint32_t OKU_SOC_PADCFG_BYTES = 0x400;       // pad registers modelled per domain
inline constexpr uint32_t OKU_SOC_PADCFG_PROXY_BYTES = 0x20;
// The factory MAC address fuse: word 0 holds bytes 5..2 (byte 5 lowest), word 1 bytes 1..0.
inline constexpr uint32_t OKU_SOC_CTRL_MAC_EFUSE0 = 0x40F00200;
inline constexpr uint32_t OKU_SOC_CTRL_MAC_EFUSE1 = 0x40F00204;

// I2C controllers: seven in the main domain, one in the wake-up domain, two in the MCU domain.
// Main-domain lines on this core: instances 0 and 1 from 150, instances 2 to 6 from 181 + i.
// The wake-up controller's event reaches a core only through a route the device-management
// controller sets; the MCU controllers' lines are those of the MCU cluster.
inline constexpr uint32_t OKU_SOC_I2C_MAIN_BASE = 0x02000000;   // + 0x10000 per instance
inline constexpr uint32_t OKU_SOC_I2C_MAIN_STRIDE = 0x10000;
inline constexpr uint32_t OKU_SOC_I2C_MAIN_COUNT = 7;
inline constexpr uint32_t OKU_SOC_I2C_MAIN_IRQ_LOW = 150;    // + i for instances 0..1
inline constexpr uint32_t OKU_SOC_I2C_MAIN_IRQ_HIGH = 181;   // + i for instances 2..6
inline constexpr uint32_t OKU_SOC_I2C_WKUP_BASE = 0x42120000;
inline constexpr uint16_t OKU_SOC_DEVID_I2C_WKUP = 0xC5;
inline constexpr uint32_t OKU_SOC_I2C_MCU0_BASE = 0x40B00000;
inline constexpr uint32_t OKU_SOC_I2C_MCU1_BASE = 0x40B10000;
inline constexpr uint32_t OKU_SOC_I2C_MCU0_IRQ = 23;
inline constexpr uint32_t OKU_SOC_I2C_MCU1_IRQ = 18;

inline constexpr uint32_t OKU_SOC_I2C_MAIN_IRQ(uint32_t instance)
{
    return (instance < 2 ? OKU_SOC_I2C_MAIN_IRQ_LOW : OKU_SOC_I2C_MAIN_IRQ_HIGH) + instance;
}

// Inter-processor mailboxes: cluster c (0..10) at BASE + c * STRIDE, known to the controller
// as device MAILBOX0 + c (the source of its users' interrupt routes).
inline constexpr uint32_t OKU_SOC_MAILBOX_BASE = 0x31F80000;
inline constexpr uint32_t OKU_SOC_MAILBOX_STRIDE = 0x1000;
inline constexpr uint32_t OKU_SOC_MAILBOX_CLUSTERS = 11;
inline constexpr uint16_t OKU_SOC_DEVID_MAILBOX0 = 214;
// The interrupt lines the controller hands this core for mailbox users (its resource range
// OKU_SOC_THIS_CORE_IRQ_*); users take the top five when the range has more than four.
inline constexpr uint16_t OKU_SOC_MAILBOX_IRQ_RANGE_START = 320;
inline constexpr uint16_t OKU_SOC_MAILBOX_IRQ_RANGE_NUM = 8;
// Memory shared with the other cores: the host-OS core's area (its rings and buffers, and the
// resource table's loaded copy at its end) and the vring pool.
inline constexpr uint32_t OKU_SOC_IPC_HOSTOS_AREA_BASE = 0xA2000000;
inline constexpr uint32_t OKU_SOC_IPC_HOSTOS_AREA_SIZE = 0x110000;
inline constexpr uint32_t OKU_SOC_IPC_RSC_TABLE_ADDR = 0xA2100000;
inline constexpr uint32_t OKU_SOC_IPC_VRING_POOL_BASE = 0xAA000000;
inline constexpr uint32_t OKU_SOC_IPC_VRING_POOL_SIZE = 0x2000000;

// UARTs. Cluster 0 sees the MCU domain's UART as its instance 0; this core (cluster 1) sees
// the main domain's ten UARTs, instance i at OKU_SOC_UART_MAIN_BASE + i x the stride, on lines
// 158-160 (instances 0-2) and 188-194 (instances 3-9). The console is the main domain's UART 2.
inline constexpr uint32_t OKU_SOC_UART_INSTANCES = 10;
inline constexpr uint32_t OKU_SOC_UART_MCU_BASE = 0x40A00000;
inline constexpr uint32_t OKU_SOC_UART_MCU_INT_NUM = 30;
inline constexpr uint32_t OKU_SOC_UART_MCU_CLOCK_HZ = 96000000;
inline constexpr uint32_t OKU_SOC_UART_WKUP_BASE = 0x42300000;
inline constexpr uint32_t OKU_SOC_UART_MAIN_BASE = 0x02800000;
inline constexpr uint32_t OKU_SOC_UART_MAIN_STRIDE = 0x10000;
inline constexpr uint32_t OKU_SOC_UART_MAIN_CLOCK_HZ = 48000000;
inline constexpr uint32_t OKU_SOC_UART_CONSOLE_INSTANCE = 2;

constexpr uint32_t OKU_SOC_uartMainBase(uint32_t i) { return OKU_SOC_UART_MAIN_BASE + OKU_SOC_UART_MAIN_STRIDE * i; }
constexpr uint32_t OKU_SOC_uartMainIntNum(uint32_t i) { return i < 3 ? 158 + i : 185 + i; }

// SerDes instances of the two-lane layout (0..3); the QSGMII board's lanes are on instance 0.
inline constexpr uint32_t OKU_SOC_SERDES0_BASE = 0x05000000;   // + 0x10000 per instance

// DDR subsystem: the LPDDR4 controller with its sequencer and PHY, the memory interface's
// ECC registers, the DDR clock control word, the frequency-change handshake in main
// partition 5, and the DDR space itself.
inline constexpr uint32_t OKU_SOC_DDR_CTL_BASE = 0x02990000;
inline constexpr uint32_t OKU_SOC_EMIF_BASE = 0x02980000;
inline constexpr uint32_t OKU_SOC_DDR_CLK_CTRL = 0x0068C020;
inline constexpr uint32_t OKU_SOC_DDR_FREQ_REQ = 0x00114080;   // bit 7 pending, bits 1..0 type
inline constexpr uint32_t OKU_SOC_DDR_FREQ_ACK = 0x001140C0;   // bit 0
inline constexpr uint32_t OKU_SOC_DDR_FREQ_PARTITION = 5;
inline constexpr uint32_t OKU_SOC_DDR_SPACE_BASE = 0x80000000;
inline constexpr uint32_t OKU_SOC_DDR_SPACE_BYTES = 0x72000000;

// ---- Test devices: blocks of the virtual SoC that no chip has, for test images only. ----
// The stack test image's network device (sim/devices/testing/TestNetDevice.h) and its receive
// line (a level line, no route). Its registers, as offsets from the base:
inline constexpr uint32_t OKU_SOC_TESTNET_BASE = 0x7F000000;
inline constexpr uint32_t OKU_SOC_TESTNET_BYTES = 0x1000;
inline constexpr uint16_t OKU_SOC_TESTNET_IRQ_RX = 400;
// CTRL: bit 0 the receive interrupt enabled, bit 1 the device holds MAC port 0's wire (set
// once; the port's PHY no longer sees the wire).
inline constexpr uint32_t OKU_SOC_TESTNET_CTRL = 0x00;
inline constexpr uint32_t OKU_SOC_TESTNET_CTRL_RX_INT = 1u << 0;
inline constexpr uint32_t OKU_SOC_TESTNET_CTRL_ON_WIRE = 1u << 1;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_WAITING = 0x04;   // frames in the receive queue
inline constexpr uint32_t OKU_SOC_TESTNET_RX_DROPPED = 0x08;   // frames that found it full
// Receive: a write to RX_TAKE moves the oldest waiting frame into the buffer at RX_BUF_ADDR
// of RX_BUF_BYTES bytes and sets RX_STATUS: bit 31 a frame was taken, bits 15..0 its length
// (0: it did not fit and was dropped). Nothing waiting: RX_STATUS reads 0.
inline constexpr uint32_t OKU_SOC_TESTNET_RX_BUF_ADDR = 0x10;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_BUF_BYTES = 0x14;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_TAKE = 0x18;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_STATUS = 0x1C;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_STATUS_TAKEN = 1u << 31;
inline constexpr uint32_t OKU_SOC_TESTNET_RX_STATUS_LEN_MASK = 0xFFFF;
// Transmit: a write to TX_SEND sends TX_LEN bytes from TX_BUF_ADDR on the wire; a buffer the
// device cannot reach is refused and counted in TX_REFUSED.
inline constexpr uint32_t OKU_SOC_TESTNET_TX_BUF_ADDR = 0x20;
inline constexpr uint32_t OKU_SOC_TESTNET_TX_LEN = 0x24;
inline constexpr uint32_t OKU_SOC_TESTNET_TX_SEND = 0x28;
inline constexpr uint32_t OKU_SOC_TESTNET_TX_REFUSED = 0x2C;
