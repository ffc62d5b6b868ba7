// The I2C driver for this controller type: open and close, the transfer entry with its
// polling engine, the status waits, controller reset, bus recovery and the control commands.
// The interrupt-driven engine is in I2C_v1_intr.cpp.
//
// Polling waits are bounded: the waits between bytes, which the controller ends with a status
// of its own (ready, error, bus free), get a fixed bound, and the waits after the last byte
// and around the stop get the transaction's budget capped at that bound, so a controller or
// bus that stops answering ends the transfer with a timeout within a few milliseconds instead
// of holding the caller with the mutex held.
#include "drv/i2c/src/I2C_v1.h"

#include "oku/src/ip/i2c/OkuI2c.h"
#include "osal/osal.h"
#include "vsoc/Cpu.h"

namespace {

constexpr uint32_t kStdInternalClk = 4000000, kFastInternalClk = 12000000;
constexpr uint32_t kBusHz[] = {100000, 400000, 1000000, 3400000};
constexpr uint32_t kErrorBits = I2C_INT_ARBITRATION_LOST | I2C_INT_NO_ACK | I2C_INT_ACCESS_ERROR;
constexpr uint32_t kProbeDelay = 30000;
constexpr uint32_t kResetPolls = 50;
constexpr uint32_t kResetDelay = 5000;
constexpr uint32_t kRecoveryClocks = 9;
constexpr uint32_t kNoIdleMode = OKU_fieldMake(1, I2C_SYSC_IDLEMODE);
constexpr uint32_t kBusBusyBudget = 10000;
constexpr uint32_t kRecoveryDelay = 5000;   // blocking transfers that timed out
// Status polls a wait between bytes may take: many byte times at any bus clock.
constexpr uint32_t kBytePolls = 100000;
// Test enable, the lines driven from SYSTEST.
constexpr uint32_t kSysTestLineDrive =
    I2C_SYSTEST_ST_EN.mask | OKU_fieldMake(I2C_SYSTEST_TMODE_LOOPBACK_IO, I2C_SYSTEST_TMODE);
static_assert(kSysTestLineDrive == 0xB000 && kNoIdleMode == 0x08);

I2C_v1_Object* objectOf(I2C_Handle handle)
{
    return static_cast<I2C_v1_Object*>(handle->object);
}

const I2C_HwAttrs* attrsOf(I2C_Handle handle)
{
    return static_cast<const I2C_HwAttrs*>(handle->hwAttrs);
}

// Posts the blocking-mode completion.
void I2C_transfer_Callback_v1(I2C_Handle handle, I2C_Transaction*, int16_t)
{
    if (handle != nullptr)
        (void)SemaphoreP_post(objectOf(handle)->transferComplete);
}

// Waits for one of `mask` among the raw status bits, at most `budget` polls (0: no bound).
// Out of budget: `timedOut` is set, all status is cleared and no error bit is returned.
uint32_t I2C_v1_waitForPin(I2C_Handle handle, uint32_t mask, uint32_t budget, bool* timedOut)
{
    const uint32_t base = attrsOf(handle)->baseAddr;
    *timedOut = false;
    if (budget == 0) {
        uint32_t raw;
        while (((raw = I2CMasterIntRawStatus(base)) & mask) == 0) {
        }
        return raw;
    }
    uint32_t raw = I2CMasterIntRawStatus(base);
    while ((raw & mask) == 0 && budget != 0) {
        raw = I2CMasterIntRawStatus(base);
        --budget;
    }
    if (budget == 0) {
        *timedOut = true;
        I2CMasterIntClearEx(base, I2C_INT_ALL);
        return raw & ~kErrorBits;
    }
    return raw;
}

int32_t I2C_v1_waitForBb(uint32_t baseAddr)
{
    uint32_t budget = kBusBusyBudget;
    I2CMasterIntClearEx(baseAddr, I2C_INT_ALL);
    while (I2CMasterBusBusy(baseAddr) != 0 && budget != 0) {
        --budget;
        I2CMasterIntClearEx(baseAddr, I2C_INT_BUS_BUSY);
    }
    const int32_t result = budget == 0 ? -1 : 0;
    I2CMasterIntClearEx(baseAddr, I2C_INT_ALL);
    return result;
}

int16_t evaluate(uint32_t bits, bool timedOut)
{
    if ((bits & I2C_INT_ARBITRATION_LOST) != 0)
        return I2C_TRANSFER_ARB_LOST;
    if ((bits & I2C_INT_NO_ACK) != 0)
        return I2C_TRANSFER_NO_ACK;
    if ((bits & I2C_INT_ACCESS_ERROR) != 0)
        return I2C_TRANSFER_ACCESS_ERROR;
    return timedOut ? I2C_TRANSFER_TIMEOUT : I2C_TRANSFER_SUCCESS;
}

// The budget of the waits after a phase's last byte and around its stop: the transaction's,
// but no more than the bound between bytes. The default budget (0xFFFFFFFF polls, minutes)
// would hold a held or stalled bus's caller, and the bus mutex, through every board query
// at start-up; the controller answers these waits within a few byte times when it answers.
uint32_t phaseEndBudget(const I2C_Transaction* t)
{
    return t->timeout == 0 || t->timeout > kBytePolls ? kBytePolls : t->timeout;
}

// The stop after a phase: bus free, then access ready; the second wait decides the timeout.
int16_t stopPhase(I2C_Handle handle, int16_t result, uint32_t budget)
{
    const uint32_t base = attrsOf(handle)->baseAddr;
    bool timedOut = false;
    I2CMasterStop(base);
    (void)I2C_v1_waitForPin(handle, I2C_INT_BUS_FREE, budget, &timedOut);
    (void)I2C_v1_waitForPin(handle, I2C_INT_ACCESS_READY, budget, &timedOut);
    return timedOut ? I2C_TRANSFER_TIMEOUT : result;
}

// Starts a phase and waits for the bus to become busy; false when it never did.
bool startPhase(uint32_t base, uint32_t count, uint32_t cmd)
{
    I2CSetDataCount(base, count);
    I2CMasterControl(base, cmd);
    I2CMasterStart(base);
    uint32_t polls = kBytePolls;
    while (I2CMasterBusBusy(base) == 0)
        if (--polls == 0)
            return false;
    return true;
}

// Moves the phase's bytes one at a time; `transmit` selects the direction. The error bits
// that ended it, or a timeout.
uint32_t moveBytes(I2C_Handle handle, bool transmit, bool* timedOut)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = attrsOf(handle)->baseAddr;
    const uint32_t ready = transmit ? I2C_INT_TRANSMIT_READY : I2C_INT_RECEIVE_READY;
    size_t& left = transmit ? obj->writeCountIdx : obj->readCountIdx;
    while (left != 0) {
        const uint32_t raw = I2C_v1_waitForPin(handle, ready | kErrorBits | (transmit ? I2C_INT_BUS_FREE : 0u),
                                               kBytePolls, timedOut);
        if (*timedOut || (raw & kErrorBits) != 0)
            return raw & kErrorBits;
        if (transmit)
            I2CMasterDataPut(base, *obj->writeBufIdx++);
        else
            *obj->readBufIdx++ = I2CMasterDataGet(base);
        I2CMasterIntClearEx(base, ready);
        --left;
    }
    return 0;
}

int16_t pollPhase(I2C_Handle handle, const I2C_Transaction* t, bool transmit, uint32_t cmd)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = attrsOf(handle)->baseAddr;
    const uint32_t count = static_cast<uint32_t>(transmit ? obj->writeCountIdx : obj->readCountIdx);
    bool timedOut = !startPhase(base, count, cmd);
    uint32_t bits = 0;
    if (!timedOut)
        bits = moveBytes(handle, transmit, &timedOut);
    if (!timedOut && bits == 0)
        bits = I2C_v1_waitForPin(handle, I2C_INT_ACCESS_READY, phaseEndBudget(t), &timedOut) & kErrorBits;
    return stopPhase(handle, evaluate(bits, timedOut), phaseEndBudget(t));
}

int16_t primePolling(I2C_Handle handle, const I2C_Transaction* t)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = attrsOf(handle)->baseAddr;
    const uint32_t mode = i2c_v1::addressingBits(obj, t) | I2C_CON_MST.mask;
    I2CMasterSlaveAddrSet(base, t->slaveAddress);
    int16_t result = I2C_TRANSFER_SUCCESS;
    if (t->writeCount != 0)
        result = pollPhase(handle, t, true, mode | I2C_CON_TRX.mask);
    if (t->readCount != 0 && result == I2C_TRANSFER_SUCCESS) {
        I2CMasterIntClearEx(base, I2C_INT_ALL);
        result = pollPhase(handle, t, false, mode);
    }
    return result;
}

// A blocking transfer given up: its interrupts off, the caller's transaction (which may live
// on its stack) forgotten, and a completion that came meanwhile dropped, so neither reaches
// the next transfer.
void abandonTransfer(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    I2CMasterIntDisableEx(hw->baseAddr, I2C_INT_ALL);
    const uintptr_t key = HwiP_disable();
    obj->currentTransaction = nullptr;
    obj->mode = I2C_IDLE_MODE;
    HwiP_restore(key);
    (void)SemaphoreP_pend(obj->transferComplete, SemaphoreP_NO_WAIT);
}

int16_t resultOf(uint32_t intStatusErr)
{
    return evaluate(intStatusErr, false);
}

}  // namespace

const I2C_FxnTable I2C_v1_FxnTable = {
    .closeFxn = I2C_close_v1,
    .controlFxn = I2C_v1_control,
    .initFxn = I2C_init_v1,
    .openFxn = I2C_open_v1,
    .transferFxn = I2C_transfer_v1,
};

namespace i2c_v1 {

uint32_t addressingBits(const I2C_v1_Object* obj, const I2C_Transaction* t)
{
    const I2C_BitRate rate = obj->i2cParams.bitRate;
    const bool highSpeed = rate == I2C_1P0Mhz || rate == I2C_3P4Mhz;
    return (t->expandSA == 1 ? I2C_CON_XSA.mask : 0u) |
           (highSpeed ? OKU_fieldMake(I2C_CON_OPMODE_HIGH_SPEED, I2C_CON_OPMODE) : 0u);
}

void setBusClock(uint32_t baseAddr, uint32_t funcClk, I2C_BitRate rate)
{
    const uint32_t r = rate <= I2C_3P4Mhz ? rate : I2C_100kHz;
    const uint32_t internal = r == I2C_100kHz ? kStdInternalClk : kFastInternalClk;
    I2CMasterInitExpClk(baseAddr, funcClk, internal, kBusHz[r]);
}

// A countdown whose every round takes one read of the cycle counter, so it lasts a fixed
// time however fast the loop itself runs.
void udelay(uint32_t count)
{
    while (count-- != 0)
        (void)vsoc_sysreg_read(VSOC_PMCCNTR);
}

}  // namespace i2c_v1

void I2C_init_v1(I2C_Handle handle)
{
    objectOf(handle)->isOpen = 0;
}

namespace {

// Controller set-up at open and after a frequency change: clocks, interrupts off, enabled.
void setUpController(uint32_t base, uint32_t funcClk, I2C_BitRate rate)
{
    I2CMasterDisable(base);
    I2CAutoIdleDisable(base);
    i2c_v1::setBusClock(base, funcClk, rate);
    I2CMasterIntClearEx(base, I2C_INT_ALL);
    I2CMasterIntDisableEx(base, I2C_INT_ALL);
    I2CMasterEnable(base);
    I2CMasterEnableFreeRun(base);
}

bool registerInterrupt(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    if (hw->configSocIntrPath != nullptr && hw->configSocIntrPath(hw, true) != 0)
        return false;
    OsalRegisterIntrParams_t p;
    Osal_RegisterInterrupt_initParams(&p);
    p.corepacConfig.name = nullptr;
    p.corepacConfig.corepacEventNum = static_cast<int32_t>(hw->eventId);
    p.corepacConfig.intVecNum = static_cast<int32_t>(hw->intNum);
    p.corepacConfig.isrRoutine = I2C_v1_hwiFxn;
    p.corepacConfig.arg = reinterpret_cast<uintptr_t>(handle);
    if (Osal_RegisterInterrupt(&p, &obj->hwi) == OSAL_INT_SUCCESS && obj->hwi != nullptr)
        return true;
    if (hw->configSocIntrPath != nullptr)
        (void)hw->configSocIntrPath(hw, false);
    return false;
}

void releaseInterrupt(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    if (hw->configSocIntrPath != nullptr)
        (void)hw->configSocIntrPath(hw, false);
    (void)Osal_DeleteInterrupt(obj->hwi, static_cast<int32_t>(hw->eventId));
    obj->hwi = nullptr;
}

// Undoes a failed open, in reverse order.
I2C_Handle failOpen(I2C_Handle handle, bool interruptRegistered)
{
    I2C_v1_Object* obj = objectOf(handle);
    if (obj->mutex != nullptr)
        (void)SemaphoreP_delete(obj->mutex);
    obj->mutex = nullptr;
    if (interruptRegistered)
        releaseInterrupt(handle);
    obj->isOpen = 0;
    return nullptr;
}

}  // namespace

I2C_Handle I2C_open_v1(I2C_Handle handle, const I2C_Params* params)
{
    if (handle == nullptr)
        return nullptr;
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    const uintptr_t key = HwiP_disable();
    if (obj->isOpen == 1) {
        HwiP_restore(key);
        return nullptr;
    }
    obj->isOpen = 1;
    HwiP_restore(key);

    I2C_Params_init(&obj->i2cParams);
    if (params != nullptr)
        obj->i2cParams = *params;
    if (obj->i2cParams.transferMode == I2C_MODE_CALLBACK)
        obj->operMode = I2C_OPER_MODE_CALLBACK;
    else
        obj->operMode = hw->enableIntr == 1 ? I2C_OPER_MODE_BLOCKING : I2C_OPER_MODE_POLLING;

    const bool interrupts = obj->operMode != I2C_OPER_MODE_POLLING;
    obj->hwi = nullptr;
    if (interrupts && !registerInterrupt(handle)) {
        obj->isOpen = 0;
        return nullptr;
    }
    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_BINARY;
    obj->mutex = SemaphoreP_create(1, &sp);
    obj->transferComplete = nullptr;
    if (obj->mutex == nullptr)
        return failOpen(handle, interrupts);
    if (obj->operMode == I2C_OPER_MODE_BLOCKING) {
        obj->transferComplete = SemaphoreP_create(0, &sp);
        if (obj->transferComplete == nullptr)
            return failOpen(handle, interrupts);
        obj->i2cParams.transferCallbackFxn = I2C_transfer_Callback_v1;
    }
    obj->mode = I2C_IDLE_MODE;
    obj->currentTransaction = nullptr;
    obj->headPtr = obj->tailPtr = nullptr;
    setUpController(hw->baseAddr, hw->funcClk, obj->i2cParams.bitRate);
    return handle;
}

void I2C_close_v1(I2C_Handle handle)
{
    if (handle == nullptr)
        return;
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    if (obj->headPtr != nullptr)
        return;
    I2CMasterIntDisableEx(hw->baseAddr, I2C_INT_ALL);
    I2CMasterDisable(hw->baseAddr);
    if (obj->operMode != I2C_OPER_MODE_POLLING)
        releaseInterrupt(handle);
    (void)SemaphoreP_delete(obj->mutex);
    obj->mutex = nullptr;
    if (obj->operMode == I2C_OPER_MODE_BLOCKING)
        (void)SemaphoreP_delete(obj->transferComplete);
    obj->transferComplete = nullptr;
    obj->isOpen = 0;
}

int16_t I2C_primeTransfer_v1(I2C_Handle handle, I2C_Transaction* t)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = attrsOf(handle)->baseAddr;
    obj->currentTransaction = t;
    obj->writeBufIdx = static_cast<const uint8_t*>(t->writeBuf);
    obj->writeCountIdx = t->writeCount;
    obj->readBufIdx = static_cast<uint8_t*>(t->readBuf);
    obj->readCountIdx = t->readCount;
    obj->intStatusErr = 0;
    obj->mode = I2C_IDLE_MODE;
    I2CMasterIntClearEx(base, I2C_INT_ALL);
    if (t->masterMode == 0)
        return obj->operMode == I2C_OPER_MODE_POLLING ? I2C_TRANSFER_SUCCESS : i2c_v1::primeSlave(handle, t);
    if (obj->operMode == I2C_OPER_MODE_POLLING)
        return primePolling(handle, t);
    return i2c_v1::primeInterruptMaster(handle, t);
}

int16_t I2C_transfer_v1(I2C_Handle handle, I2C_Transaction* t)
{
    if (handle == nullptr || t == nullptr)
        return I2C_TRANSFER_FAILED;
    if ((t->validParams & I2C_TRANSACTION_MASTER_MODE_VALID) == 0)
        t->masterMode = 1;
    if ((t->validParams & I2C_TRANSACTION_EXPAND_SA_VALID) == 0)
        t->expandSA = 0;
    if (t->timeout == 0)
        t->timeout = I2C_WAIT_FOREVER;
    if (t->writeCount == 0 && t->readCount == 0)
        return I2C_TRANSFER_FAILED;

    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    if (obj->operMode == I2C_OPER_MODE_CALLBACK) {
        const uintptr_t key = HwiP_disable();
        if (obj->headPtr != nullptr) {
            obj->tailPtr->nextPtr = t;
            obj->tailPtr = t;
            HwiP_restore(key);
            return I2C_TRANSFER_SUCCESS;
        }
        obj->headPtr = obj->tailPtr = t;
        HwiP_restore(key);
    }

    (void)SemaphoreP_pend(obj->mutex, SemaphoreP_WAIT_FOREVER);
    I2CFIFOClear(hw->baseAddr, I2C_TX_MODE);
    I2CFIFOClear(hw->baseAddr, I2C_RX_MODE);
    const bool interrupts = obj->operMode != I2C_OPER_MODE_POLLING;
    if (interrupts)
        Osal_DisableInterrupt(static_cast<int32_t>(hw->eventId), static_cast<int32_t>(hw->intNum));
    int16_t result = I2C_primeTransfer_v1(handle, t);
    if (interrupts)
        Osal_EnableInterrupt(static_cast<int32_t>(hw->eventId), static_cast<int32_t>(hw->intNum));
    if (obj->operMode == I2C_OPER_MODE_BLOCKING) {
        if (SemaphoreP_pend(obj->transferComplete, t->timeout) == SemaphoreP_TIMEOUT) {
            (void)I2C_v1_recoverBus(handle, kRecoveryDelay);
            abandonTransfer(handle);
            result = I2C_TRANSFER_TIMEOUT;
        } else {
            result = resultOf(obj->intStatusErr);
        }
    }
    (void)SemaphoreP_post(obj->mutex);
    return result;
}

int32_t I2C_v1_resetCtrl(I2C_Handle handle)
{
    if (handle == nullptr || handle->object == nullptr || handle->hwAttrs == nullptr)
        return -1;
    const I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    const uint32_t base = hw->baseAddr;
    I2CSoftReset(base);
    I2CMasterEnable(base);
    uint32_t polls = 0;
    for (; polls < kResetPolls; ++polls) {
        if (I2CSystemStatusGet(base) != 0)
            break;
        i2c_v1::udelay(kResetDelay);
    }
    if (polls == kResetPolls) {
        I2CMasterIntClearEx(base, I2C_INT_ALL);
        return -1;
    }
    I2CMasterDisable(base);
    i2c_v1::setBusClock(base, hw->funcClk, obj->i2cParams.bitRate);
    I2CSyscInit(base, kNoIdleMode);
    I2CConfig(base, 0);
    I2CMasterEnable(base);
    I2CMasterEnableFreeRun(base);
    I2CMasterIntClearEx(base, I2C_INT_ALL);
    return 0;
}

int32_t I2C_v1_recoverBus(I2C_Handle handle, uint32_t i2cDelay)
{
    if (handle == nullptr || handle->hwAttrs == nullptr)
        return -1;
    const uint32_t base = attrsOf(handle)->baseAddr;
    const uint32_t sysTest = I2CMasterGetSysTest(base);
    if (OKU_fieldGet(sysTest, I2C_SYSTEST_SCL_I) == 0)
        return I2C_v1_resetCtrl(handle);
    if (OKU_fieldGet(sysTest, I2C_SYSTEST_SDA_I) != 0)
        return 0;
    // SDA held low: clock the bus until its holder lets go.
    const uint32_t driven = sysTest | kSysTestLineDrive;
    for (uint32_t i = 0; i < kRecoveryClocks; ++i) {
        I2CMasterSetSysTest(base, driven | I2C_SYSTEST_SCL_O.mask);
        i2c_v1::udelay(i2cDelay);
        I2CMasterSetSysTest(base, driven & ~I2C_SYSTEST_SCL_O.mask);
        i2c_v1::udelay(i2cDelay);
    }
    I2CMasterSetSysTest(base, I2CMasterGetSysTest(base) & ~kSysTestLineDrive);
    if (OKU_fieldGet(I2CMasterGetSysTest(base), I2C_SYSTEST_SDA_I) != 0)
        return 0;
    return I2C_v1_resetCtrl(handle);
}

namespace {

int32_t probe(I2C_Handle handle, uint32_t slaveAddr)
{
    const uint32_t base = attrsOf(handle)->baseAddr;
    const uint32_t enabled = I2CGetEnabledIntStatus(base, I2C_INT_ALL);
    I2CMasterIntDisableEx(base, I2C_INT_ALL);
    int32_t result = I2C_CONTROL_FAILED;
    if (I2C_v1_waitForBb(base) == 0) {
        I2CMasterSlaveAddrSet(base, slaveAddr);
        I2CMasterDataPut(base, 0);
        I2CSetDataCount(base, 1);
        I2CConfig(base, I2C_CON_EN.mask | I2C_CON_MST.mask | I2C_CON_TRX.mask | I2C_CON_STP.mask |
                            I2C_CON_STT.mask);
        i2c_v1::udelay(kProbeDelay);
        if (I2CMasterIntRawStatusEx(base, I2C_INT_NO_ACK) == 0) {
            result = I2C_CONTROL_OK;
        } else {
            I2CMasterIntClearEx(base, I2C_INT_ALL);
            I2CMasterStop(base);
            (void)I2C_v1_waitForBb(base);
        }
        I2CFIFOClear(base, I2C_TX_MODE);
        I2CFIFOClear(base, I2C_RX_MODE);
        I2CSetDataCount(base, 0);
        I2CMasterIntClearEx(base, I2C_INT_ALL);
    }
    if (I2C_v1_waitForBb(base) != 0)
        result = I2C_CONTROL_FAILED;
    I2CMasterIntEnableEx(base, enabled);
    return result;
}

}  // namespace

int32_t I2C_v1_control(I2C_Handle handle, uint32_t cmd, void* arg)
{
    if (handle == nullptr)
        return I2C_CONTROL_FAILED;
    if (cmd > I2C_CMD_RECOVER_BUS)
        return I2C_CONTROL_UNDEFINED_COMMAND;
    if (arg == nullptr)
        return I2C_CONTROL_FAILED;
    const uint32_t value = *static_cast<const uint32_t*>(arg);
    if (cmd == I2C_CMD_PROBE)
        return probe(handle, value);
    I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = attrsOf(handle);
    (void)SemaphoreP_pend(obj->mutex, SemaphoreP_WAIT_FOREVER);
    int32_t result = I2C_CONTROL_OK;
    if (cmd == I2C_CMD_SET_BUS_FREQUENCY)
        setUpController(hw->baseAddr, hw->funcClk, value == I2C_400kHz ? I2C_400kHz : I2C_100kHz);
    else
        result = I2C_v1_recoverBus(handle, value);
    (void)SemaphoreP_post(obj->mutex);
    return result;
}
