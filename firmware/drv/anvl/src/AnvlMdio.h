// The MDIO module: opens the switch's MDIO controller (bus clock, poll rate, link monitoring
// mode, clause-45 PHY set) and runs its commands: PHY register reads and writes over clause-22
// and clause-45 frames, alive and link queries, the poll-enable mask, the version, a register
// print-out, and the link-change interrupt service.
//
// Every register access goes through user channel 0; the module keeps no state beyond its
// object, and no lock (commands arrive under the instance mutex; the interrupt service touches
// only the link registers). Every wait on the controller is bounded: a frame that does not
// finish fails with -1. PHY addresses (0..31) and clause-22 register numbers (0..31) from a
// command are checked (-3), so an out-of-range value never reaches another PHY or register.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "oku/src/ip/mdio/OkuMdio.h"

inline constexpr uint32_t ANVL_MDIO_MAGIC = 0x7A94C29Eu;

typedef enum AnvlMdio_OperatingMode : uint8_t {
    ANVL_MDIO_MODE_NORMAL = 0,
    ANVL_MDIO_MODE_STATE_CHANGE = 1,
    ANVL_MDIO_MODE_MANUAL = 2,
} AnvlMdio_OperatingMode;

typedef enum AnvlMdio_UserChannel : uint8_t {
    ANVL_MDIO_USER_CHANNEL_0 = 0,
    ANVL_MDIO_USER_CHANNEL_1 = 1,
    ANVL_MDIO_USER_CHANNEL_LAST = ANVL_MDIO_USER_CHANNEL_1,
} AnvlMdio_UserChannel;

typedef enum AnvlMdio_Clause45Mmd : uint8_t {
    ANVL_MDIO_MMD_PMA_PMD = 1,
    ANVL_MDIO_MMD_WIS = 2,
    ANVL_MDIO_MMD_PCS = 3,
    ANVL_MDIO_MMD_PHY_XS = 4,
    ANVL_MDIO_MMD_DTE_XS = 5,
    ANVL_MDIO_MMD_VENDOR_1 = 30,
    ANVL_MDIO_MMD_VENDOR_2 = 31,
} AnvlMdio_Clause45Mmd;

typedef struct AnvlMdio_Obj {
    uint32_t magic;
    OKU_mdioHandle mdioRegs;
    AnvlMdio_UserChannel userCh;
} AnvlMdio_Obj;

typedef struct AnvlMdio_Config {
    AnvlMdio_OperatingMode mode;
    uint32_t mdioBusFreqHz;
    uint32_t phyStatePollFreqHz;
    uint32_t pollEnableMask;
    uint32_t clause45EnableMask;
    AnvlMdio_UserChannel userCh;   // carried, not used
} AnvlMdio_Config;

typedef struct AnvlMdio_Clause22ReadRegInArgs {
    AnvlMdio_UserChannel userCh;
    uint8_t phyAddr;
    uint16_t reg;
} AnvlMdio_Clause22ReadRegInArgs;

typedef struct AnvlMdio_Clause22WriteRegInArgs {
    AnvlMdio_UserChannel userCh;
    uint8_t phyAddr;
    uint16_t reg;
    uint16_t val;
} AnvlMdio_Clause22WriteRegInArgs;

typedef struct AnvlMdio_Clause45ReadRegInArgs {
    AnvlMdio_UserChannel userCh;
    uint8_t phyAddr;
    AnvlMdio_Clause45Mmd mmd;
    uint16_t reg;
} AnvlMdio_Clause45ReadRegInArgs;

typedef struct AnvlMdio_Clause45WriteRegInArgs {
    AnvlMdio_UserChannel userCh;
    uint8_t phyAddr;
    AnvlMdio_Clause45Mmd mmd;
    uint16_t reg;
    uint16_t val;
} AnvlMdio_Clause45WriteRegInArgs;

typedef struct AnvlMdio_Version {
    uint32_t major;
    uint32_t minor;
    uint32_t rtl;
    uint32_t id;
    uint32_t scheme;
    uint32_t bu;
} AnvlMdio_Version;

typedef struct AnvlMdio_PhyStatus {
    uint32_t aliveMask;
    uint32_t linkedMask;
} AnvlMdio_PhyStatus;

typedef void (*AnvlMdio_LinkStateCallback)(AnvlMdio_UserChannel userCh, const AnvlMdio_PhyStatus* status,
                                           void* appData);
typedef void (*AnvlMdio_UserAccessCallback)(AnvlMdio_UserChannel userCh, void* appData);   // never called

typedef struct AnvlMdio_Callbacks {
    AnvlMdio_LinkStateCallback linkStateCb;
    AnvlMdio_UserAccessCallback userAccessCb;
    void* appData;
} AnvlMdio_Callbacks;

// The sizes every command compares exactly.
static_assert(sizeof(AnvlMdio_Clause22ReadRegInArgs) == 4);
static_assert(sizeof(AnvlMdio_Clause22WriteRegInArgs) == 6);
static_assert(sizeof(AnvlMdio_Clause45ReadRegInArgs) == 6);
static_assert(sizeof(AnvlMdio_Clause45WriteRegInArgs) == 8);
static_assert(sizeof(AnvlMdio_Version) == 24);
static_assert(sizeof(AnvlMdio_Callbacks) == 12);

enum : uint32_t {
    ANVL_MDIO_IOCTL_GET_VERSION = ANVL_IOCTL_MDIO_BASE,
    ANVL_MDIO_IOCTL_GET_ALIVE_STATUS,
    ANVL_MDIO_IOCTL_GET_LINK_STATUS,
    ANVL_MDIO_IOCTL_CLAUSE22_READ_REG,
    ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG,
    ANVL_MDIO_IOCTL_CLAUSE45_READ_REG,
    ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG,
    ANVL_MDIO_IOCTL_CLAUSE22_READ_REG_ASYNC,
    ANVL_MDIO_IOCTL_CLAUSE22_WRITE_REG_ASYNC,
    ANVL_MDIO_IOCTL_CLAUSE45_READ_REG_ASYNC,
    ANVL_MDIO_IOCTL_CLAUSE45_WRITE_REG_ASYNC,
    ANVL_MDIO_IOCTL_GET_POLL_ENABLE_MASK,
    ANVL_MDIO_IOCTL_PRINT_REGS,
    ANVL_MDIO_IOCTL_HANDLE_INTR = ANVL_IOCTL_TYPE_PRIVATE | ANVL_IOCTL_MDIO_BASE,
};

void AnvlMdio_initParams(AnvlMdio_Config* config);
// The static object of a switch type (an unknown type is asserted and gives nullptr).
AnvlMdio_Handle AnvlMdio_getObject(Anvl_Type anvlType);
// Task context. nullptr on a bad frequency, divider or poll gap, more than two PHYs monitored in
// normal mode, or manual mode.
AnvlMdio_Handle AnvlMdio_open(Anvl_Type anvlType, const AnvlMdio_Config* config);
void AnvlMdio_close(AnvlMdio_Handle hMdio);
// Task context for every command but ANVL_MDIO_IOCTL_HANDLE_INTR, which runs in the MDIO
// interrupt and calls the link callback there; busy-waits on the controller (bounded).
int32_t AnvlMdio_ioctl(AnvlMdio_Handle hMdio, uint32_t cmd, const Anvl_IoctlPrms* prms);
