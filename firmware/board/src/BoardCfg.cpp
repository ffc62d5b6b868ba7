// Board-wide settings, the board I2C bus and the delay.
#include "board/src/Board.h"
#include "board/src/BoardI2cTransfer.h"

#include "drv/i2c/src/I2C_v1.h"
#include "oku/src/OkuSocMap.h"
#include "osal/osal.h"

// Holds the board's start-up settings and opens its shared I2C bus. Settings are stored by plain
// struct copy and take effect when later code reads them: Board_i2cInit reads the I2C ones, so
// they must be set before it runs. An open on another domain's controller swaps the base address
// in the driver's attributes and keeps the old one in gSavedBase until a failed open or
// Board_i2cDeInit puts it back. One global handle serves the whole board, with no locking here.
Board_initParams_t gBoardInitParams = {.uartInst = 0, .uartSocDomain = BOARD_SOC_DOMAIN_MCU, .pscMode = 1};
Board_I2cInitCfg_t gBoardI2cInitCfg = {.i2cInst = 0, .socDomain = BOARD_SOC_DOMAIN_MAIN, .enableIntr = 0};
I2C_Handle gBoardI2CHandle = nullptr;

// Indexed by domain, then instance, so the row order must match the BOARD_SOC_DOMAIN_ values. A 0
// marks an instance the domain does not have.
const uint32_t gBoardI2cBaseAddr[BOARD_SOC_DOMAINS][BOARD_I2C_PER_DOMAIN] = {
    {OKU_SOC_I2C_MAIN_BASE, OKU_SOC_I2C_MAIN_BASE + OKU_SOC_I2C_MAIN_STRIDE, OKU_SOC_I2C_MAIN_BASE + 2 * OKU_SOC_I2C_MAIN_STRIDE,
     OKU_SOC_I2C_MAIN_BASE + 3 * OKU_SOC_I2C_MAIN_STRIDE, OKU_SOC_I2C_MAIN_BASE + 4 * OKU_SOC_I2C_MAIN_STRIDE,
     OKU_SOC_I2C_MAIN_BASE + 5 * OKU_SOC_I2C_MAIN_STRIDE, OKU_SOC_I2C_MAIN_BASE + 6 * OKU_SOC_I2C_MAIN_STRIDE},
    {OKU_SOC_I2C_WKUP_BASE, 0, 0, 0, 0, 0, 0},
    {OKU_SOC_I2C_MCU0_BASE, OKU_SOC_I2C_MCU1_BASE, 0, 0, 0, 0, 0},
};

namespace {

constexpr uint32_t kUsecsPerTick = 1000;

// The instance's own base while Board_i2cInit has replaced it with another domain's.
struct {
    bool replaced;
    uint32_t inst;
    uint32_t baseAddr;
} gSavedBase;

void restoreBase()
{
    I2C_HwAttrs cfg;
    // The current attributes are read first so that the write changes just the base address.
    if (gSavedBase.replaced && I2C_socGetInitCfg(gSavedBase.inst, &cfg) == 0) {
        cfg.baseAddr = gSavedBase.baseAddr;
        (void)I2C_socSetInitCfg(gSavedBase.inst, &cfg);
    }
    gSavedBase.replaced = false;
}

// Out-of-range arguments give the same 0 as an empty table entry, so callers have one value to
// test.
uint32_t i2cBaseOf(uint32_t domain, uint32_t inst)
{
    return domain < BOARD_SOC_DOMAINS && inst < BOARD_I2C_PER_DOMAIN ? gBoardI2cBaseAddr[domain][inst] : 0;
}

}  // namespace

Board_STATUS Board_getInitParams(Board_initParams_t* initParams)
{
    if (initParams == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    *initParams = gBoardInitParams;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_setInitParams(const Board_initParams_t* initParams)
{
    if (initParams == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    gBoardInitParams = *initParams;
    return BOARD_STATUS_OK;
}

Board_STATUS Board_setI2cInitConfig(const Board_I2cInitCfg_t* i2cCfg)
{
    if (i2cCfg == nullptr)
        return BOARD_STATUS_BAD_ARGUMENT;
    gBoardI2cInitCfg = *i2cCfg;
    return BOARD_STATUS_OK;
}

uint32_t Board_getSocDomain(void)
{
    return BOARD_SOC_DOMAIN_MAIN;
}

// The address-translation set-up of the DSP cores has nothing to do on this core.
void Board_setLorvRATCfg(void) {}
void Board_clearLorvRATCfg(void) {}

void BOARD_delay(uint32_t usecs)
{
    // Rounds up so that a short wait does not become none: 2500 us gives 2 + 1 = 3 ticks, 1 us
    // gives 1, and 0 gives 0.
    const uint32_t ticks = usecs / kUsecsPerTick + (usecs % kUsecsPerTick != 0 ? 1 : 0);
    (void)Osal_delay(ticks);   // -1 before the kernel runs: no wait there
}

// A failed open puts a replaced base back at once, so the instance's own bus is never left
// pointing at another domain's controller.
Board_STATUS Board_i2cInit(void)
{
    const uint32_t inst = gBoardI2cInitCfg.i2cInst, domain = gBoardI2cInitCfg.socDomain;
    I2C_init();
    I2C_HwAttrs cfg;
    if (I2C_socGetInitCfg(inst, &cfg) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    if (domain != Board_getSocDomain()) {
        const uint32_t base = i2cBaseOf(domain, inst);
        if (base == 0)
            return BOARD_STATUS_BAD_ARGUMENT;
        // A second init without a deinit between reads back the replaced base; saving that one
        // would lose the original.
        if (!gSavedBase.replaced)
            gSavedBase = {true, inst, cfg.baseAddr};
        cfg.baseAddr = base;
    }
    cfg.enableIntr = gBoardI2cInitCfg.enableIntr;
    if (I2C_socSetInitCfg(inst, &cfg) != 0)
        return BOARD_STATUS_BAD_ARGUMENT;
    I2C_Params params;
    I2C_Params_init(&params);
    gBoardI2CHandle = I2C_open(inst, &params);
    if (gBoardI2CHandle == nullptr) {
        restoreBase();
        return BOARD_STATUS_I2C_OPEN_FAILED;
    }
    return BOARD_STATUS_OK;
}

Board_STATUS Board_i2cDeInit(void)
{
    I2C_close(gBoardI2CHandle);
    gBoardI2CHandle = nullptr;
    // The base goes back after the close, the reverse of the order in Board_i2cInit.
    restoreBase();
    return BOARD_STATUS_OK;
}

// Overwrites the stored I2C settings, so a later Board_i2cInit uses this domain and instance too,
// with interrupts off. A negative domainType becomes a large unsigned value, which the range check
// in i2cBaseOf turns into a null handle.
I2C_Handle Board_getI2CHandle(int32_t domainType, uint32_t i2cInst)
{
    const Board_I2cInitCfg_t cfg = {.i2cInst = i2cInst, .socDomain = static_cast<uint32_t>(domainType), .enableIntr = 0};
    (void)Board_setI2cInitConfig(&cfg);
    return Board_i2cInit() == BOARD_STATUS_OK ? gBoardI2CHandle : nullptr;
}

Board_STATUS board::i2cTransfer(I2C_Handle h, uint32_t slave, const void* tx, size_t txCount, void* rx, size_t rxCount)
{
    I2C_Transaction t;
    I2C_transactionInit(&t);
    t.slaveAddress = slave;
    t.writeBuf = tx;
    t.writeCount = txCount;
    t.readBuf = rx;
    t.readCount = rxCount;
    // Any other driver result is folded into one status, so the caller cannot tell a missing
    // acknowledge from a timeout.
    return I2C_transfer(h, &t) == I2C_TRANSFER_SUCCESS ? BOARD_STATUS_OK : BOARD_STATUS_I2C_TRANSFER_FAILED;
}
