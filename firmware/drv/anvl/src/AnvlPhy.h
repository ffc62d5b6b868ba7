// PHY management: one object per switch type and MAC port with an external PHY. The module
// finds the PHY on the MDIO bus, binds a driver by its identifier (the drivers' table,
// phy/AnvlPhyDrvTable), resets and configures it, sets up auto-negotiation or a forced mode,
// and watches the link, all in a state machine that moves one step per tick command. Every
// register access goes through the MDIO module with the object's PHY address.
//
// The module keeps no lock: every call arrives under the switch instance's mutex (commands,
// the port-link open, the periodic tick). Waits on the PHY are spread over ticks by per-state
// budgets; only the drivers' configuration operations wait in place, each wait bounded.
#pragma once

#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlMdio.h"

// Link capabilities; when one must be chosen the highest bit wins.
inline constexpr uint32_t ANVL_PHY_LINK_CAP_HD10 = 0x02;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_FD10 = 0x04;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_HD100 = 0x08;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_FD100 = 0x10;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_HD1000 = 0x20;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_FD1000 = 0x40;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_ALL = 0x7E;
inline constexpr uint32_t ANVL_PHY_LINK_CAP_GIGABIT = ANVL_PHY_LINK_CAP_HD1000 | ANVL_PHY_LINK_CAP_FD1000;

inline constexpr uint32_t ANVL_PHY_INVALID_PHYADDR = 0xFFFFFFFFu;
inline constexpr uint32_t ANVL_PHY_EXTENDED_CFG_SIZE_MAX = 128;

typedef enum AnvlPhy_MacMode : uint8_t {
    ANVL_PHY_MAC_MODE_MII = 0,
    ANVL_PHY_MAC_MODE_RMII = 1,
    ANVL_PHY_MAC_MODE_GMII = 2,
    ANVL_PHY_MAC_MODE_RGMII = 3,
    ANVL_PHY_MAC_MODE_SGMII = 4,
    ANVL_PHY_MAC_MODE_QSGMII = 5,
} AnvlPhy_MacMode;

typedef enum AnvlPhy_FsmState : uint8_t {
    ANVL_PHY_FSM_STATE_INIT = 0,
    ANVL_PHY_FSM_STATE_FINDING = 1,
    ANVL_PHY_FSM_STATE_RESET_WAIT = 2,
    ANVL_PHY_FSM_STATE_ENABLE = 3,
    ANVL_PHY_FSM_STATE_FOUND = 4,
    ANVL_PHY_FSM_STATE_NWAY_START = 5,
    ANVL_PHY_FSM_STATE_NWAY_WAIT = 6,
    ANVL_PHY_FSM_STATE_LINK_WAIT = 7,
    ANVL_PHY_FSM_STATE_LINKED = 8,
    ANVL_PHY_FSM_STATE_LOOPBACK = 9,
} AnvlPhy_FsmState;

// Tick budgets per state; 0 selects the default at open.
typedef struct AnvlPhy_FsmTimeoutConfig {
    uint32_t findingStateTicks;             // 20
    uint32_t resetWaitStateTicks;           // 10
    uint32_t resetWaitStateResidenceTicks;  // 0
    uint32_t nwayStartStateTicks;           // 50
    uint32_t nwayWaitStateTicks;            // 80
    uint32_t linkWaitStateTicks;            // 50
    uint32_t mdixTicks;                     // 27, carried
} AnvlPhy_FsmTimeoutConfig;

typedef struct AnvlPhy_Config {
    uint32_t phyAddr;          // ANVL_PHY_INVALID_PHYADDR: the port has no PHY
    uint32_t nwayCaps;         // 0: all
    Anvl_Bool mdixEnable;      // carried
    Anvl_Bool isStrapped;      // set up by its pins: never reset or configured
    Anvl_Bool enableLoopback;
    Anvl_Bool masterMode;      // carried
    Anvl_Bool extClkSource;    // carried
    Anvl_Bool skipExtendedConfig;   // do not call the driver's configuration
    AnvlPhy_FsmTimeoutConfig timeoutConfig;
    uint8_t extendedConfig[ANVL_PHY_EXTENDED_CFG_SIZE_MAX];
    uint32_t extendedConfigSize;
} AnvlPhy_Config;
static_assert(sizeof(AnvlPhy_Config) == 176);

typedef struct AnvlPhy_State {
    AnvlPhy_FsmState fsmState;
    bool fsmStateChanged;
    Anvl_Speed speed;
    Anvl_Duplexity duplexity;
    uint32_t timeout;
    uint32_t residenceTime;
    bool isNwayCapable;
    bool enableNway;
    bool needsManualConfig;
    bool needsNwayConfig;
    uint32_t linkCaps;
    uint32_t phyLinkCaps;
    bool enableLoopback;
    bool needsMdixSwitch;
    bool enableMdix;
} AnvlPhy_State;

typedef struct AnvlPhy_Version {
    uint32_t oui;
    uint32_t model;
    uint32_t revision;
} AnvlPhy_Version;

// A PHY driver's operations; an empty slot is an operation the driver does not offer
// (isPhyDevSupported, isMacModeSupported and isResetComplete are always there).
typedef struct AnvlPhy_Drv {
    const char* name;
    bool (*isPhyDevSupported)(AnvlPhy_Handle hPhy, const AnvlPhy_Version* version);
    bool (*isMacModeSupported)(AnvlPhy_Handle hPhy, AnvlPhy_MacMode mode);
    int32_t (*config)(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode mode);
    void (*reset)(AnvlPhy_Handle hPhy);
    bool (*isResetComplete)(AnvlPhy_Handle hPhy);
    int32_t (*runComplianceTest)(AnvlPhy_Handle hPhy, uint32_t testMode);
    int32_t (*readExtReg)(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t* val);
    int32_t (*writeExtReg)(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t val);
    void (*printRegs)(AnvlPhy_Handle hPhy);
} AnvlPhy_Drv;
typedef const AnvlPhy_Drv* AnvlPhyDrv_Handle;

typedef struct AnvlPhy_Obj {
    Anvl_Type anvlType;
    AnvlMdio_Handle hMdio;
    Anvl_MacPort portNum;
    AnvlPhy_Config phyConfig;
    AnvlMacPort_LinkConfig linkConfig;
    AnvlPhy_FsmTimeoutConfig timeoutConfig;
    AnvlPhy_State state;
    uint32_t addr;
    uint32_t reqLinkCaps;
    AnvlPhy_MacMode macMode;
    AnvlPhyDrv_Handle hDrv;
} AnvlPhy_Obj;

// Command records.
typedef struct AnvlPhy_GenericInArgs {
    Anvl_MacPort portNum;
} AnvlPhy_GenericInArgs;
typedef struct AnvlPhy_ReadRegInArgs {
    Anvl_MacPort portNum;
    uint16_t reg;
} AnvlPhy_ReadRegInArgs;
typedef struct AnvlPhy_WriteRegInArgs {
    Anvl_MacPort portNum;
    uint16_t reg;
    uint16_t val;
} AnvlPhy_WriteRegInArgs;
typedef struct AnvlPhy_Clause45ReadRegInArgs {
    Anvl_MacPort portNum;
    AnvlMdio_Clause45Mmd mmd;
    uint16_t reg;
} AnvlPhy_Clause45ReadRegInArgs;
typedef struct AnvlPhy_Clause45WriteRegInArgs {
    Anvl_MacPort portNum;
    AnvlMdio_Clause45Mmd mmd;
    uint16_t reg;
    uint16_t val;
} AnvlPhy_Clause45WriteRegInArgs;
typedef struct AnvlPhy_SetModeInArgs {
    Anvl_MacPort portNum;
    uint32_t mode;   // capability mask, 0: all
    Anvl_Bool loopbackEn;
} AnvlPhy_SetModeInArgs;
typedef struct AnvlPhy_ComplianceTestInArgs {
    Anvl_MacPort portNum;
    uint32_t testMode;
} AnvlPhy_ComplianceTestInArgs;
static_assert(sizeof(AnvlPhy_ReadRegInArgs) == 4 && sizeof(AnvlPhy_WriteRegInArgs) == 6);
static_assert(sizeof(AnvlPhy_Clause45ReadRegInArgs) == 4 && sizeof(AnvlPhy_Clause45WriteRegInArgs) == 6);
static_assert(sizeof(AnvlPhy_SetModeInArgs) == 12 && sizeof(AnvlPhy_ComplianceTestInArgs) == 8);
static_assert(sizeof(AnvlPhy_Version) == 12 && sizeof(AnvlMacPort_LinkConfig) == 2);

enum : uint32_t {
    ANVL_PHY_IOCTL_PHY_TICK = ANVL_IOCTL_PHY_BASE,
    ANVL_PHY_IOCTL_PHY_GET_ID,
    ANVL_PHY_IOCTL_PHY_GET_SUPPORTED_MODES,
    ANVL_PHY_IOCTL_PHY_GET_LOOPBACK_STATE,
    ANVL_PHY_IOCTL_PHY_GET_LINK_STATE,
    ANVL_PHY_IOCTL_PHY_GET_LINK_MODE,
    ANVL_PHY_IOCTL_PHY_SET_MODE,
    ANVL_PHY_IOCTL_PHY_RESET,
    ANVL_PHY_IOCTL_RUN_COMPLIANCE_TEST,
    ANVL_PHY_IOCTL_PHY_IS_ALIVE,
    ANVL_PHY_IOCTL_PHY_IS_LINKED,
    ANVL_PHY_IOCTL_READ_REG,
    ANVL_PHY_IOCTL_WRITE_REG,
    ANVL_PHY_IOCTL_READ_REG_EXT,
    ANVL_PHY_IOCTL_WRITE_REG_EXT,
    ANVL_PHY_IOCTL_READ_CLAUSE45_REG,
    ANVL_PHY_IOCTL_WRITE_CLAUSE45_REG,
    ANVL_PHY_IOCTL_PRINT_REGS,
};

// Tick results.
enum : uint32_t {
    ANVL_PHY_TICK_NONE = 0,
    ANVL_PHY_TICK_LINK_LOST = 1,
    ANVL_PHY_TICK_LINK_UP = 2,
};

// The module: open, binding, commands and the state machine (AnvlPhy.cpp). nullptr when the PHY
// answers but no driver can be bound.
AnvlPhy_Handle AnvlPhy_open(Anvl_Type anvlType, AnvlMdio_Handle hMdio, Anvl_MacPort portNum,
                            const AnvlMacPort_Interface* intf, const AnvlPhy_Config* phyConfig,
                            const AnvlMacPort_LinkConfig* linkConfig);
int32_t AnvlPhy_bindDriver(AnvlPhy_Handle hPhy);
int32_t AnvlPhy_ioctl(AnvlPhy_Handle hPhy, uint32_t cmd, const Anvl_IoctlPrms* prms);

// The toolbox under it (AnvlPhyAccess.cpp): register access traces its own failures.
int32_t AnvlPhy_readReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t* val);
int32_t AnvlPhy_writeReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t val);
int32_t AnvlPhy_rmwReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t mask, uint16_t val);
int32_t AnvlPhy_readC45Reg(AnvlPhy_Handle hPhy, uint8_t mmd, uint16_t reg, uint16_t* val);
int32_t AnvlPhy_writeC45Reg(AnvlPhy_Handle hPhy, uint8_t mmd, uint16_t reg, uint16_t val);
bool AnvlPhy_isPhyAlive(AnvlMdio_Handle hMdio, uint8_t phyAddr);
bool AnvlPhy_isPhyLinked(AnvlMdio_Handle hMdio, uint8_t phyAddr);
int32_t AnvlPhy_getVersion(AnvlPhy_Handle hPhy, AnvlPhy_Version* version);
uint32_t AnvlPhy_getLocalCaps(AnvlPhy_Handle hPhy);
uint32_t AnvlPhy_findCommonNwayCaps(AnvlPhy_Handle hPhy);
void AnvlPhy_capToMode(uint32_t caps, Anvl_Speed* speed, Anvl_Duplexity* duplexity);
AnvlPhy_MacMode AnvlPhy_ifConfigToMacMode(const AnvlMacPort_Interface* intf);
void AnvlPhy_setupManual(AnvlPhy_Handle hPhy, bool enableLoopback);
void AnvlPhy_resetPhy(AnvlPhy_Handle hPhy);
void AnvlPhy_initState(AnvlPhy_Handle hPhy);
void AnvlPhy_setNextState(AnvlPhy_Handle hPhy, AnvlPhy_FsmState next);
void AnvlPhy_phyTimeOut(AnvlPhy_Handle hPhy);
void AnvlPhy_close(AnvlPhy_Handle hPhy);
void Anvl_initPhyParams(AnvlPhy_Config* cfg);
void Anvl_setPhyExtendedParams(AnvlPhy_Config* cfg, const void* extendedConfig, uint32_t extendedConfigSize);
// The highest capability of a mask (0 for none).
uint32_t AnvlPhy_highestCap(uint32_t caps);
// The one capability a basic control register value forces (its speed and duplex bits).
uint32_t AnvlPhy_getForcedCap(uint16_t bmcr);
