// The UART driver's instances: open and close, the count-style and transaction transfers'
// mode dispatch, and the polling transfers, which move each character with a budget of
// kernel ticks shared by the whole call.
#include "drv/uart/src/v1/UART_v1_priv.h"

#include "oku/src/ip/uart/OkuUart.h"

using uart_v1::attrsOf;
using uart_v1::interruptDriven;
using uart_v1::objectOf;

// The binding of each instance points to this one table, so instances differ only in their object
// and attribute record.
const UART_FxnTable UART_FxnTable_v1 = {
    .closeFxn = UART_close_v1,
    .controlFxn = UART_control_v1,
    .uartInitFxn = UART_init_v1,
    .openFxn = UART_open_v1,
    .readFxn = UART_read_v1,
    .readPollingFxn = UART_readPolling_v1,
    .readCancelFxn = UART_readCancel_v1,
    .writeFxn = UART_write_v1,
    .writePollingFxn = UART_writePolling_v1,
    .writeCancelFxn = UART_writeCancel_v1,
    .readFxn2 = UART_read2_v1,
    .writeFxn2 = UART_write2_v1,
};

namespace {

constexpr uint32_t kHwiPriority = 8;
constexpr uint32_t kMirOverSampling = 42;
// Close waits this many ticks at most for the transmitter to drain (outside a task the
// retries do not sleep, as in the polling transfers).
constexpr uint32_t kCloseDrainTicks = 100;

// These codes occupy bits 4 and 5 and the receive codes bits 6 and 7, so both fit into one FIFO
// configuration. A level without a case gets code 0; the default attributes give 0x30 here and 0
// for receive.
uint32_t txTrigCode(UART_TxTrigLvl level)
{
    switch (level) {
    case UART_TXTRIGLVL_16: return 0x10;
    case UART_TXTRIGLVL_32: return 0x20;
    case UART_TXTRIGLVL_56: return 0x30;
    default: return 0;
    }
}

uint32_t rxTrigCode(UART_RxTrigLvl level)
{
    switch (level) {
    case UART_RXTRIGLVL_16: return 0x40;
    case UART_RXTRIGLVL_56: return 0x80;
    case UART_RXTRIGLVL_60: return 0xC0;
    default: return 0;
    }
}

// A value without a case falls back to no parity.
uint32_t parityFlags(UART_PAR parity)
{
    switch (parity) {
    case UART_PAR_EVEN: return UART_EVEN_PARITY;
    case UART_PAR_ODD: return UART_ODD_PARITY;
    case UART_PAR_ZERO: return UART_PARITY_REPR_0;
    case UART_PAR_ONE: return UART_PARITY_REPR_1;
    default: return UART_PARITY_NONE;
    }
}

// Word length code; two stop bits except with 5-bit characters.
uint32_t lineFlags(const UART_Params& p)
{
    uint32_t flags = p.dataLength & UART_LCR_CHAR_LENGTH.mask;
    if (p.stopBits == UART_STOP_TWO && p.dataLength != UART_LEN_5)
        flags |= UART_FRAME_NUM_STB_2;
    return flags;
}

// Success is judged by the handler handle, not by the registration's return code.
bool registerInterrupt(UART_Handle handle, UART_V1_Object* obj, const UART_HwAttrs* hw)
{
    if (hw->configSocIntrPath != nullptr)
        (void)hw->configSocIntrPath(hw, true);
    OsalRegisterIntrParams_t intr;
    Osal_RegisterInterrupt_initParams(&intr);
    intr.corepacConfig.name = nullptr;
    intr.corepacConfig.corepacEventNum = static_cast<int32_t>(hw->eventId);
    intr.corepacConfig.intVecNum = static_cast<int32_t>(hw->intNum);
    intr.corepacConfig.isrRoutine = UART_v1_hwiIntFxn;
    // The handler gets the UART handle as its argument and casts it back to find the object and
    // attributes.
    intr.corepacConfig.arg = reinterpret_cast<uintptr_t>(handle);
    intr.corepacConfig.priority = kHwiPriority;
    // Cleared first, so that a handle left from an earlier open cannot pass for a successful
    // registration.
    obj->hwi = nullptr;
    (void)Osal_RegisterInterrupt(&intr, &obj->hwi);
    return obj->hwi != nullptr;
}

// The interrupt path released and the handler deleted.
void releaseInterrupt(UART_V1_Object* obj, const UART_HwAttrs* hw)
{
    if (hw->configSocIntrPath != nullptr)
        (void)hw->configSocIntrPath(hw, false);
    (void)Osal_DeleteInterrupt(obj->hwi, static_cast<int32_t>(hw->eventId));
    obj->hwi = nullptr;
}

// Takes the field by reference to leave it null, and accepts null, so a pair of which only one was
// created can be torn down too.
void deleteSemaphore(SemaphoreP_Handle& sem)
{
    if (sem != nullptr)
        (void)SemaphoreP_delete(sem);
    sem = nullptr;
}

void deleteSemaphores(UART_V1_Object* obj)
{
    deleteSemaphore(obj->writeSem);
    deleteSemaphore(obj->readSem);
}

// The count starts at 0, so a pend blocks until the completion dispatch posts.
SemaphoreP_Handle createCompletion(const char* name)
{
    SemaphoreP_Params sp;
    SemaphoreP_Params_init(&sp);
    sp.mode = SemaphoreP_Mode_BINARY;
    sp.name = name;
    return SemaphoreP_create(0, &sp);
}

// Blocking modes get their completion semaphore; their callbacks are cleared. False when one
// could not be created.
bool createSemaphores(UART_V1_Object* obj)
{
    // Both are cleared before either is created: after a failure the caller deletes whatever is
    // not null, and an old handle must not be among it.
    obj->writeSem = obj->readSem = nullptr;
    if (obj->params.writeMode == UART_MODE_BLOCKING) {
        obj->writeSem = createCompletion("write");
        // UART_v1_callback prefers a callback to the semaphore, so one left set here would be
        // called instead of the post and the blocked writer would not wake.
        obj->params.writeCallback = nullptr;
        obj->params.writeCallback2 = nullptr;
        if (obj->writeSem == nullptr)
            return false;
    }
    if (obj->params.readMode == UART_MODE_BLOCKING) {
        obj->readSem = createCompletion("read");
        obj->params.readCallback = nullptr;
        obj->params.readCallback2 = nullptr;
        if (obj->readSem == nullptr)
            return false;
    }
    return true;
}

void configureLine(const UART_HwAttrs* hw, const UART_Params& p)
{
    uint32_t base = hw->baseAddr;
    (void)UARTFIFOConfig(base, UART_FIFO_CONFIG(0, 0, txTrigCode(hw->txTrigLvl), rxTrigCode(hw->rxTrigLvl), 1, 1, 0, 0));
    (void)UARTDivisorLatchWrite(base, UARTDivisorValCompute(hw->frequency, p.baudRate, hw->operMode, kMirOverSampling));
    UARTLineCharacConfig(base, lineFlags(p), parityFlags(p.parityType));
    // While the divisor latch is accessible it hides the data and interrupt enable registers, so
    // it must be closed before any transfer.
    UARTDivisorLatchDisable(base);
    UARTBreakCtl(base, UART_BREAK_COND_DISABLE);
    UARTLoopbackModeControl(base, hw->loopback == 1 ? UART_LOOPBACK_MODE_ENABLE : UART_LOOPBACK_MODE_DISABLE);
}

}  // namespace

// Marks the instance closed; UART_init runs this for each binding before the first open.
void UART_init_v1(UART_Handle handle) { objectOf(handle)->isOpen = 0; }

// Claims the instance, resets its transfer state, then sets up interrupts and the line. Each
// failure after the claim gives the instance back and returns null, so the open can be tried
// again.
UART_Handle UART_open_v1(UART_Handle handle, const UART_Params* params)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    // Test and claim happen under one mask, so two tasks opening the same instance cannot both
    // succeed.
    uintptr_t key = HwiP_disable();
    if (obj->isOpen == 1) {
        HwiP_restore(key);
        return nullptr;
    }
    obj->isOpen = 1;
    HwiP_restore(key);

    // Taken once the instance is this open's: a refused open must not change the open one's.
    if (params != nullptr)
        obj->params = *params;
    else
        UART_Params_init(&obj->params);

    // Leftovers of an earlier open must not reach the first transfer: writeCR still at 1 would
    // make a text write begin with a stray carriage return.
    obj->writeBuf = nullptr;
    obj->readBuf = nullptr;
    obj->writeCount = obj->readCount = 0;
    obj->writeSize = obj->readSize = 0;
    obj->writeCR = 0;
    obj->readTrans = obj->writeTrans = nullptr;
    // A close that gave up waiting for the transmitter can leave a write waiting to drain; its
    // wait must not outlive it (the handler would report into the cleared transaction).
    obj->txDataSent = 0;

    // The sources are silenced before a handler is attached; each transfer enables the ones it
    // needs.
    UARTIntDisable(hw->baseAddr, UART_INT_RHR_CTI | UART_INT_THR | UART_INT_LINE_STAT);
    UARTInt2Disable(hw->baseAddr, UART_INT2_RX_EMPTY | UART_INT2_TX_EMPTY);

    // Without interrupts there is neither handler nor semaphore, and the transfers below take the
    // polling path.
    if (hw->enableInterrupt == 1) {
        if (!registerInterrupt(handle, obj, hw)) {
            obj->isOpen = 0;
            return nullptr;
        }
        if (!createSemaphores(obj)) {   // undone in reverse order
            deleteSemaphores(obj);
            releaseInterrupt(obj, hw);
            obj->isOpen = 0;
            return nullptr;
        }
    }
    configureLine(hw, obj->params);
    (void)UARTOperatingModeSelect(hw->baseAddr, hw->operMode);
    return handle;
}

void UART_close_v1(UART_Handle handle)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    // Gives characters still in the transmitter a chance to leave; after 100 tries the close goes
    // on regardless.
    for (uint32_t budget = kCloseDrainTicks; UARTIsTransmitterEmpty(hw->baseAddr) == 0 && budget > 0; --budget)
        (void)Osal_delay(1);

    // The sources go off before the handler and semaphores are removed, so that no new interrupt
    // is raised for an instance being taken apart.
    UARTIntDisable(hw->baseAddr, UART_INT_RHR_CTI | UART_INT_THR | UART_INT_LINE_STAT);
    UARTInt2Disable(hw->baseAddr, UART_INT2_TX_EMPTY);
    (void)UARTOperatingModeSelect(hw->baseAddr, UART_DISABLED_MODE);

    if (hw->enableInterrupt == 1) {
        // The handler goes first because it posts the semaphores deleted next.
        releaseInterrupt(obj, hw);
        deleteSemaphores(obj);
    }
    // Cleared last: from here another open may claim the instance, and its new handler and
    // semaphores must not meet this teardown.
    obj->isOpen = 0;
}

// Accepts any command and does nothing.
int32_t UART_control_v1(UART_Handle, uint32_t, void*) { return UART_SUCCESS; }

// Tries first and checks the budget afterwards, so a budget of 0 still gets one attempt. With 3
// ticks left it makes up to four attempts and three delays. The budget is reduced in place,
// leaving later characters of the call only what remains.
uint32_t UART_charPut_v1(const UART_HwAttrs* hwAttrs, uint8_t data, uint32_t* timeout)
{
    while (UARTCharPutNonBlocking(hwAttrs->baseAddr, data) == 0) {
        if (*timeout == 0)
            return 0;
        (void)Osal_delay(1);
        --*timeout;
    }
    return 1;
}

// Same scheme as UART_charPut_v1: with a budget of 0 it takes a character that has already
// arrived, or returns 0 without waiting.
uint32_t UART_charGet_v1(const UART_HwAttrs* hwAttrs, uint8_t* data, uint32_t* timeout)
{
    while (UARTCharGetNonBlocking2(hwAttrs->baseAddr, data) == 0) {
        if (*timeout == 0)
            return 0;
        (void)Osal_delay(1);
        --*timeout;
    }
    return 1;
}

// In text mode a carriage return goes out before each line feed and is counted, so "a\n" with size
// 2 returns 3. The interrupt path sends the pair the other way round. When the budget runs out,
// the characters sent so far are returned.
int32_t UART_writePolling_v1(UART_Handle handle, const void* buffer, size_t size)
{
    const UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t budget = obj->params.writeTimeout;
    int32_t sent = 0;
    for (size_t i = 0; i < size; ++i) {
        if (obj->params.writeDataMode == UART_DATA_TEXT && bytes[i] == '\n') {
            if (UART_charPut_v1(hw, '\r', &budget) == 0)
                break;
            ++sent;
        }
        if (UART_charPut_v1(hw, bytes[i], &budget) == 0)
            break;
        ++sent;
    }
    return sent;
}

// In text mode a received carriage return is stored as a line feed and echoed as both. With
// newline return, "ab" and a carriage return into an 8-byte buffer end the call with "ab\n" and 3.
int32_t UART_readPolling_v1(UART_Handle handle, void* buffer, size_t size)
{
    const UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    const UART_Params& p = obj->params;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t budget = p.readTimeout;
    int32_t received = 0;
    while (size > 0) {
        uint8_t* slot = &bytes[received];
        if (UART_charGet_v1(hw, slot, &budget) == 0)
            break;
        // Counted before the echo, which draws on the same budget: a character whose echo times
        // out is still reported.
        ++received;
        --size;
        if (p.readDataMode == UART_DATA_TEXT && *slot == '\r') {
            if (p.readEcho == UART_ECHO_ON && UART_charPut_v1(hw, '\r', &budget) == 0)
                break;
            *slot = '\n';
        }
        if (p.readEcho == UART_ECHO_ON && UART_charPut_v1(hw, *slot, &budget) == 0)
            break;
        // Depends on the return mode alone, so a line feed byte ends a binary read as well.
        if (p.readReturnMode == UART_RETURN_NEWLINE && *slot == '\n')
            break;
    }
    return received;
}

namespace {

// The count of a finished transaction, or -1 when a line error ended it: a count would
// pass the failure off as data.
int32_t countOrError(const UART_Transaction& t)
{
    // A timeout keeps its partial count; a wait that failed for another reason gives -1 just as a
    // line error does.
    bool lineError = t.status != UART_TRANSFER_STATUS_SUCCESS && t.status != UART_TRANSFER_STATUS_TIMEOUT;
    return lineError ? UART_ERROR : static_cast<int32_t>(t.count);
}

// A count-style transfer through the direction's own transaction; -1 when one is in progress.
int32_t countStyle(UART_Handle handle, UART_Transaction& t, void* buffer, size_t size, uint32_t timeout,
                   bool (*inProgress)(const UART_V1_Object*), int32_t (*transfer)(UART_Handle, UART_Transaction*))
{
    // Checked before the transaction is filled in, because a running count-style transfer is still
    // using that same record.
    uintptr_t key = HwiP_disable();
    bool busy = inProgress(objectOf(handle));
    HwiP_restore(key);
    if (busy)
        return UART_ERROR;
    t.buf = buffer;
    t.timeout = timeout;
    // Goes in as the requested size and comes back as the result. In callback mode a transfer with
    // bytes outstanding sets it to 0 on return, and the callback brings the real count.
    t.count = static_cast<uint32_t>(size);
    (void)transfer(handle, &t);
    return countOrError(t);
}

}  // namespace

int32_t UART_read_v1(UART_Handle handle, void* buffer, size_t size)
{
    if (!interruptDriven(handle))
        return UART_readPolling_v1(handle, buffer, size);
    UART_V1_Object* obj = objectOf(handle);
    return countStyle(handle, obj->rdTrans, buffer, size, obj->params.readTimeout, uart_v1::readInProgress,
                      UART_read2_v1);
}

int32_t UART_write_v1(UART_Handle handle, const void* buffer, size_t size)
{
    if (!interruptDriven(handle))
        return UART_writePolling_v1(handle, buffer, size);
    UART_V1_Object* obj = objectOf(handle);
    // The const is dropped only to fit the transaction's buffer field; the write path reads it
    // through a const pointer again.
    return countStyle(handle, obj->wrTrans, const_cast<void*>(buffer), size, obj->params.writeTimeout,
                      uart_v1::writeInProgress, UART_write2_v1);
}

int32_t UART_read2_v1(UART_Handle handle, UART_Transaction* transaction)
{
    // A zero count must stop here: the interrupt path's receiveDrain fetches a character before it
    // looks at the count and would lose it.
    if (handle == nullptr || transaction == nullptr || transaction->count == 0)
        return UART_ERROR;
    if (interruptDriven(handle))
        return uart_v1::read2Interrupt(handle, transaction);
    // The polling budget comes from the open parameters, not from the transaction's timeout.
    transaction->count = static_cast<uint32_t>(UART_readPolling_v1(handle, transaction->buf, transaction->count));
    transaction->status = UART_TRANSFER_STATUS_SUCCESS;
    return UART_SUCCESS;
}

int32_t UART_write2_v1(UART_Handle handle, UART_Transaction* transaction)
{
    if (handle == nullptr || transaction == nullptr || transaction->count == 0)
        return UART_ERROR;
    if (interruptDriven(handle))
        return uart_v1::write2Interrupt(handle, transaction);
    // The count can end up above the request, since added carriage returns are included.
    transaction->count = static_cast<uint32_t>(UART_writePolling_v1(handle, transaction->buf, transaction->count));
    transaction->status = UART_TRANSFER_STATUS_SUCCESS;
    return UART_SUCCESS;
}
