// The PHY drivers and their table. Each driver is a constant operations record (AnvlPhy_Drv)
// that knows one PHY family: the quad QSGMII gigabit PHY (Vsc8514), the 100 Mbit/s RMII PHY
// (Px4422), the RGMII gigabit PHY (Px4417), and a generic driver for any IEEE 802.3 PHY. The
// binding probes gAnvlPhyDrvs in order and takes the first whose identity check accepts.
//
// Drivers keep no state and run under the instance mutex. Every register access goes through
// the PHY module's access functions; a configuration stops at the first failing access and
// returns its status, never writes a value computed from a read that failed, and bounds every
// wait on the PHY (a PHY that never finishes gives -1).
#pragma once

#include <stdint.h>

#include "drv/anvl/src/AnvlPhy.h"

inline constexpr uint32_t ANVL_PHY_NUM_DRIVERS = 4;
extern const AnvlPhyDrv_Handle gAnvlPhyDrvs[ANVL_PHY_NUM_DRIVERS];
extern const AnvlPhy_Drv gAnvlPhyDrvVsc8514;
extern const AnvlPhy_Drv gAnvlPhyDrvPx4422;
extern const AnvlPhy_Drv gAnvlPhyDrvPx4417;
extern const AnvlPhy_Drv gAnvlPhyDrvGeneric;

// Polls of a PHY's self-clearing bits before a driver gives up.
inline constexpr uint32_t ANVL_PHY_DRV_MAX_POLLS = 100;

// The generic operations (GenericPhy.cpp), which the other drivers reuse.
bool GenericPhy_isPhyDevSupported(AnvlPhy_Handle hPhy, const AnvlPhy_Version* version);
bool GenericPhy_isMacModeSupported(AnvlPhy_Handle hPhy, AnvlPhy_MacMode mode);
// All three of OUI, model and revision equal (a newer revision is another PHY).
bool GenericPhy_isIdentity(const AnvlPhy_Version* v, uint32_t oui, uint32_t model, uint32_t revision);
void GenericPhy_reset(AnvlPhy_Handle hPhy);
bool GenericPhy_isResetComplete(AnvlPhy_Handle hPhy);
// Extended registers behind the MMD access registers, vendor device 31: the status of the
// first access that failed.
int32_t GenericPhy_readExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t* val);
int32_t GenericPhy_writeExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t val);
// Read-modify-write of an extended register; nothing written when the read fails.
int32_t GenericPhy_rmwExtReg(AnvlPhy_Handle hPhy, uint32_t reg, uint16_t mask, uint16_t val);
void GenericPhy_printRegs(AnvlPhy_Handle hPhy);
// Polls isReset until it answers true, at most ANVL_PHY_DRV_MAX_POLLS times: 0 or -1.
int32_t GenericPhy_waitResetComplete(AnvlPhy_Handle hPhy, bool (*isReset)(AnvlPhy_Handle));
// One "PHY %u: LABEL   = 0x%04x" line per register of the table.
struct AnvlPhy_RegLabel {
    uint8_t reg;
    const char* label;
};
void GenericPhy_printLabelled(AnvlPhy_Handle hPhy, const AnvlPhy_RegLabel* regs, uint32_t count);
// Registers 0..8 so, the start of every labelled dump.
void GenericPhy_printStandardRegs(AnvlPhy_Handle hPhy);

// The identities the drivers accept.
inline constexpr uint32_t VSC8514_OUI = 0x0001C1, VSC8514_MODEL = 0x27, VSC8514_REV = 0;
inline constexpr uint32_t PX44XX_OUI = 0x2B61C4;
inline constexpr uint32_t PX4422_MODEL = 0x24, PX4422_REV = 0;
inline constexpr uint32_t PX4417_MODEL = 0x23, PX4417_REV = 1;

// The RGMII gigabit PHY's extended configuration.
typedef enum Px4417_Gpio0Mode : uint8_t {
    PX4417_GPIO0_RXERR = 0,
    PX4417_GPIO0_1588TXSFD = 1,
    PX4417_GPIO0_1588RXSFD = 2,
    PX4417_GPIO0_WOL = 3,
    PX4417_GPIO0_ENERGYDET = 4,
    PX4417_GPIO0_LED3 = 6,
    PX4417_GPIO0_PRBSERR = 7,
    PX4417_GPIO0_CONSTANT0 = 8,
    PX4417_GPIO0_CONSTANT1 = 9,
} Px4417_Gpio0Mode;

typedef enum Px4417_Gpio1Mode : uint8_t {
    PX4417_GPIO1_COL = 0,
    PX4417_GPIO1_1588TXSFD = 1,
    PX4417_GPIO1_1588RXSFD = 2,
    PX4417_GPIO1_WOL = 3,
    PX4417_GPIO1_ENERGYDET = 4,
    PX4417_GPIO1_LED3 = 6,
    PX4417_GPIO1_PRBSERR = 7,
    PX4417_GPIO1_CONSTANT0 = 8,
    PX4417_GPIO1_CONSTANT1 = 9,
} Px4417_Gpio1Mode;

typedef enum Px4417_LedMode : uint8_t {
    PX4417_LED_LINKED = 0,
    PX4417_LED_RXTXACT = 1,
    PX4417_LED_TXACT = 2,
    PX4417_LED_RXACT = 3,
    PX4417_LED_COLLDET = 4,
    PX4417_LED_LINKED_1000BT = 5,
    PX4417_LED_LINKED_100BTX = 6,
    PX4417_LED_LINKED_10BT = 7,
    PX4417_LED_LINKED_10100BT = 8,
    PX4417_LED_LINKED_1001000BT = 9,
    PX4417_LED_FULLDUPLEX = 10,
    PX4417_LED_LINKED_BLINKACT = 11,
    PX4417_LED_RXTXERR = 13,
    PX4417_LED_RXERR = 14,
} Px4417_LedMode;

inline constexpr uint32_t PX4417_NUM_LEDS = 4;

typedef struct Px4417_Config {
    Anvl_Bool txClkShiftEnable;
    Anvl_Bool rxClkShiftEnable;
    uint32_t txDelayInPs;
    uint32_t rxDelayInPs;
    uint8_t txFifoDepth;
    uint32_t impedanceInMilliOhms;
    Px4417_Gpio0Mode gpio0Mode;
    Px4417_Gpio1Mode gpio1Mode;
    Px4417_LedMode ledMode[PX4417_NUM_LEDS];
} Px4417_Config;
static_assert(sizeof(Px4417_Config) <= ANVL_PHY_EXTENDED_CFG_SIZE_MAX);

void Px4417_initParams(Px4417_Config* cfg);
int32_t Px4417_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode mode);
int32_t Px4422_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode mode);
int32_t Vsc8514_config(AnvlPhy_Handle hPhy, const AnvlPhy_Config* cfg, AnvlPhy_MacMode mode);
