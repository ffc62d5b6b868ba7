// The UART driver's interrupt-driven transfers: the transaction read and write of an
// instance opened with interrupts, its interrupt handler, the completion dispatch and the
// cancels. The handler runs in interrupt context on the instance's line; the operations run
// in tasks and touch the shared transfer state with interrupts masked, or after disabling
// the UART's own sources for that direction. The receive and line-status interrupts are on
// only while a read has bytes outstanding, the THR interrupt only while a write has.
//
// A finished transfer's state (its transaction pointer, and for a write the wait for the FIFO
// to drain) is cleared before its completion is reported, with what the report needs taken
// first, so that a callback may start the next transfer of its direction.
#include "drv/uart/src/v1/UART_v1_priv.h"

#include "oku/src/ip/uart/OkuUart.h"

using uart_v1::attrsOf;
using uart_v1::objectOf;

namespace {

constexpr uint32_t kRxInts = UART_INT_RHR_CTI | UART_INT_LINE_STAT;
// A cancelled read empties the receive FIFO; characters still arriving stop it after this many.
constexpr uint32_t kCancelDrainChars = 64;

// Receives up to `wanted` characters into the read buffer; returns how many are still wanted.
size_t receiveDrain(UART_V1_Object* obj, const UART_HwAttrs* hw, size_t wanted)
{
    const UART_Params& p = obj->params;
    uint8_t c = 0;
    uint32_t got = UARTCharGetNonBlocking2(hw->baseAddr, &c);
    while (wanted > 0 && got != 0) {
        if (p.readDataMode == UART_DATA_TEXT && c == '\r') {
            if (p.readEcho == UART_ECHO_ON)
                UARTCharPut(hw->baseAddr, '\r');
            c = '\n';
        }
        *obj->readBuf++ = c;
        ++obj->readCount;
        if (p.readEcho == UART_ECHO_ON)
            UARTCharPut(hw->baseAddr, c);
        --wanted;
        if (p.readReturnMode == UART_RETURN_NEWLINE && c == '\n')
            wanted = 0;
        if (wanted > 0)
            got = UARTCharGetNonBlocking2(hw->baseAddr, &c);
    }
    return wanted;
}

// Puts up to `remaining` characters into the transmit FIFO; returns how many are still to go.
// In text mode a line feed is followed by its carriage return, which counts.
size_t transmitFill(UART_V1_Object* obj, const UART_HwAttrs* hw, size_t remaining)
{
    uint32_t base = hw->baseAddr;
    while (remaining > 0) {
        if (obj->params.writeDataMode == UART_DATA_TEXT) {
            if (obj->writeCR == 1) {
                if (UARTTxFIFOFullStatusGet(base) != 0)
                    break;
                UARTFIFOCharPut(base, '\r');
                obj->writeCR = 0;
                --remaining;
                ++obj->writeCount;
                continue;
            }
            if (*obj->writeBuf == '\n') {
                obj->writeCR = 1;
                ++remaining;
            }
            if (UARTTxFIFOFullStatusGet(base) != 0) {
                if (*obj->writeBuf == '\n') {
                    obj->writeCR = 0;
                    --remaining;
                }
                break;
            }
        } else if (UARTTxFIFOFullStatusGet(base) != 0) {
            break;
        }
        UARTFIFOCharPut(base, *obj->writeBuf++);
        --remaining;
        ++obj->writeCount;
    }
    return remaining;
}

// What a completion report carries, taken before the transfer's state is cleared.
struct Finished {
    UART_Transaction* transaction;
    void* buf;
    size_t count;
};

void report(UART_Handle handle, bool read, const Finished& f)
{
    UART_v1_callback(handle, read, f.transaction, f.buf, f.count);
}

// The finished read's report; its transaction forgotten.
Finished takeRead(UART_V1_Object* obj)
{
    const Finished f{obj->readTrans, obj->readBuf, obj->readCount};
    obj->readTrans = nullptr;
    return f;
}

const uint8_t* writeStart(const UART_V1_Object* obj) { return static_cast<const uint8_t*>(obj->writeTrans->buf); }

// Every byte is in the FIFO: completion is reported once it has drained.
void awaitTxDrain(UART_V1_Object* obj, const UART_HwAttrs* hw)
{
    obj->writeBuf = writeStart(obj);
    obj->writeTrans->count = static_cast<uint32_t>(obj->writeCount);
    obj->writeTrans->status = UART_TRANSFER_STATUS_SUCCESS;
    obj->txDataSent = 1;
    UARTInt2Enable(hw->baseAddr, UART_INT2_TX_EMPTY);
}

void finishRead(UART_Handle handle, UART_V1_Object* obj, UART_TransferStatus status)
{
    obj->readBuf -= obj->readCount;
    obj->readTrans->count = static_cast<uint32_t>(obj->readCount);
    obj->readTrans->status = status;
    report(handle, true, takeRead(obj));
}

UART_TransferStatus lineErrorStatus(uint32_t lsr)
{
    if ((lsr & UART_LSR_RX_BI.mask) != 0)
        return UART_TRANSFER_STATUS_ERROR_BI;
    if ((lsr & UART_LSR_RX_FE.mask) != 0)
        return UART_TRANSFER_STATUS_ERROR_FE;
    if ((lsr & UART_LSR_RX_PE.mask) != 0)
        return UART_TRANSFER_STATUS_ERROR_PE;
    return UART_TRANSFER_STATUS_ERROR_OE;
}

// A line error ends the read: the count is what came before it, the rest of the FIFO is
// drained behind it.
void onLineStatus(UART_Handle handle, UART_V1_Object* obj, const UART_HwAttrs* hw)
{
    if (obj->readSize == 0) {
        UARTIntDisable(hw->baseAddr, kRxInts);   // nothing to report to: never loop on it
        return;
    }
    uint32_t lsr = UARTReadStatus(hw->baseAddr);
    if ((lsr & (UART_LSR_RX_FIFO_STS.mask | UART_LSR_RX_OE.mask)) == 0)
        return;
    obj->readTrans->count = static_cast<uint32_t>(obj->readCount);
    size_t before = obj->readCount;
    (void)receiveDrain(obj, hw, obj->readSize);
    UARTIntDisable(hw->baseAddr, kRxInts);
    obj->readBuf -= obj->readCount;
    obj->readCount = before;
    obj->readTrans->status = lineErrorStatus(lsr);
    obj->readSize = 0;
    report(handle, true, takeRead(obj));
}

void onReceive(UART_Handle handle, UART_V1_Object* obj, const UART_HwAttrs* hw, uint32_t id)
{
    if ((id & UART_INTID_CHAR_TIMEOUT) == UART_INTID_CHAR_TIMEOUT)
        ++obj->rxTimeoutCnt;
    if (obj->readSize == 0) {
        uint8_t discarded = 0;
        (void)UARTCharGetNonBlocking2(hw->baseAddr, &discarded);
        UARTIntDisable(hw->baseAddr, kRxInts);
        return;
    }
    obj->readSize = receiveDrain(obj, hw, obj->readSize);
    if (obj->readSize == 0) {
        UARTIntDisable(hw->baseAddr, kRxInts);
        finishRead(handle, obj, UART_TRANSFER_STATUS_SUCCESS);
    }
}

void onTransmit(UART_V1_Object* obj, const UART_HwAttrs* hw)
{
    if (obj->writeSize == 0) {
        UARTIntDisable(hw->baseAddr, UART_INT_THR);
        return;
    }
    obj->writeSize = transmitFill(obj, hw, obj->writeSize);
    if (obj->writeSize == 0) {
        UARTIntDisable(hw->baseAddr, UART_INT_THR);
        awaitTxDrain(obj, hw);
    }
}

// The blocking wait of a transfer; a timeout or a failed wait cancels it without callback.
int32_t waitForCompletion(UART_Handle handle, SemaphoreP_Handle sem, UART_Transaction* t, bool read)
{
    SemaphoreP_Status s = SemaphoreP_pend(sem, t->timeout);
    if (s == SemaphoreP_OK)
        return t->status == UART_TRANSFER_STATUS_SUCCESS ? UART_SUCCESS : UART_ERROR;
    t->status = s == SemaphoreP_TIMEOUT ? UART_TRANSFER_STATUS_TIMEOUT : UART_TRANSFER_STATUS_ERROR_OTH;
    if (read) {
        (void)UART_readCancelNoCB(handle);
        t->count = static_cast<uint32_t>(objectOf(handle)->readCount);
    } else {
        (void)UART_writeCancelNoCB(handle);
    }
    return UART_ERROR;
}

}  // namespace

int32_t uart_v1::read2Interrupt(UART_Handle handle, UART_Transaction* transaction)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    uintptr_t key = HwiP_disable();
    if (uart_v1::readInProgress(obj)) {
        HwiP_restore(key);
        return UART_ERROR;
    }
    transaction->status = UART_TRANSFER_STATUS_SUCCESS;
    obj->readTrans = transaction;
    obj->readBuf = static_cast<uint8_t*>(transaction->buf);
    obj->rxTimeoutCnt = 0;
    obj->readCount = 0;
    HwiP_restore(key);

    UARTIntDisable(hw->baseAddr, kRxInts);
    obj->readSize = receiveDrain(obj, hw, transaction->count);
    if (obj->readSize == 0) {
        obj->readBuf -= obj->readCount;
        transaction->count = static_cast<uint32_t>(obj->readCount);
        const Finished f = takeRead(obj);
        if (obj->params.readMode == UART_MODE_CALLBACK)
            report(handle, true, f);
        return UART_SUCCESS;
    }
    UARTIntEnable(hw->baseAddr, kRxInts);
    if (obj->params.readMode == UART_MODE_BLOCKING) {
        int32_t result = waitForCompletion(handle, obj->readSem, transaction, true);
        transaction->count = static_cast<uint32_t>(obj->readCount);
        return result;
    }
    transaction->count = 0;
    return UART_SUCCESS;
}

int32_t uart_v1::write2Interrupt(UART_Handle handle, UART_Transaction* transaction)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    uintptr_t key = HwiP_disable();
    if (uart_v1::writeInProgress(obj)) {
        HwiP_restore(key);
        return UART_ERROR;
    }
    transaction->status = UART_TRANSFER_STATUS_SUCCESS;
    obj->writeTrans = transaction;
    obj->writeBuf = static_cast<const uint8_t*>(transaction->buf);
    obj->txDataSent = 0;
    obj->writeCount = 0;
    HwiP_restore(key);

    UARTIntDisable(hw->baseAddr, UART_INT_THR);
    UARTInt2Disable(hw->baseAddr, UART_INT2_TX_EMPTY);
    size_t remaining = transmitFill(obj, hw, transaction->count);
    // Masked so the handler sees the size and the enables together.
    key = HwiP_disable();
    obj->writeSize = remaining;
    if (remaining == 0)
        awaitTxDrain(obj, hw);
    else
        UARTIntEnable(hw->baseAddr, UART_INT_THR);
    HwiP_restore(key);

    if (obj->params.writeMode == UART_MODE_BLOCKING)
        return waitForCompletion(handle, obj->writeSem, transaction, false);
    transaction->count = 0;
    return UART_SUCCESS;
}

void UART_v1_hwiIntFxn(uintptr_t arg)
{
    auto handle = reinterpret_cast<UART_Handle>(arg);
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    for (;;) {
        uint32_t id = UARTIntIdentityGet(hw->baseAddr);
        if ((id & UART_INTID_RX_THRES_REACH) != 0) {
            if ((id & UART_INTID_RX_LINE_STAT_ERROR) == UART_INTID_RX_LINE_STAT_ERROR)
                onLineStatus(handle, obj, hw);
            else
                onReceive(handle, obj, hw, id);
        } else if ((id & UART_INTID_TX_THRES_REACH) != 0) {
            onTransmit(obj, hw);
        } else {
            break;
        }
    }
    if (obj->txDataSent == 1 && (UARTInt2StatusGet(hw->baseAddr) & UART_INT2_TX_EMPTY) != 0) {
        UARTInt2Disable(hw->baseAddr, UART_INT2_TX_EMPTY);
        // A callback-mode write that went into the FIFO at once had its count cleared on the
        // way out of the write; the completion reports what was sent.
        obj->writeTrans->count = static_cast<uint32_t>(obj->writeCount);
        const Finished f{obj->writeTrans, const_cast<uint8_t*>(obj->writeBuf), obj->writeCount};
        obj->writeTrans = nullptr;
        obj->txDataSent = 0;
        report(handle, false, f);
    }
}

void UART_v1_callback(UART_Handle handle, bool readFlag, UART_Transaction* transaction, void* buf, size_t count)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_Params& p = obj->params;
    if (readFlag) {
        if (p.readCallback2 != nullptr)
            p.readCallback2(handle, transaction);
        else if (p.readCallback != nullptr)
            p.readCallback(handle, buf, count);
        else
            (void)SemaphoreP_post(obj->readSem);
        return;
    }
    if (p.writeCallback2 != nullptr)
        p.writeCallback2(handle, transaction);
    else if (p.writeCallback != nullptr)
        p.writeCallback(handle, buf, count);
    else
        (void)SemaphoreP_post(obj->writeSem);
}

namespace {

// Cancels the read in progress, if any: true with its report in `cancelled`.
bool cancelRead(UART_Handle handle, Finished* cancelled)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    UARTIntDisable(hw->baseAddr, kRxInts);
    uintptr_t key = HwiP_disable();
    if (obj->readSize == 0) {
        HwiP_restore(key);
        return false;
    }
    obj->readBuf -= obj->readCount;
    obj->readTrans->count = static_cast<uint32_t>(obj->readCount);
    obj->readSize = 0;
    *cancelled = takeRead(obj);
    HwiP_restore(key);
    uint8_t discarded = 0;
    for (uint32_t n = 0; n < kCancelDrainChars && UARTCharGetNonBlocking2(hw->baseAddr, &discarded) != 0; ++n) {
    }
    return true;
}

}  // namespace

uint32_t UART_readCancelNoCB(UART_Handle handle)
{
    Finished cancelled{};
    return cancelRead(handle, &cancelled) ? 1 : 0;
}

void UART_readCancel_v1(UART_Handle handle)
{
    Finished cancelled{};
    if (cancelRead(handle, &cancelled))
        report(handle, true, cancelled);
}

uint32_t UART_writeCancelNoCB(UART_Handle handle)
{
    UART_V1_Object* obj = objectOf(handle);
    const UART_HwAttrs* hw = attrsOf(handle);
    UARTIntDisable(hw->baseAddr, UART_INT_THR);
    UARTInt2Disable(hw->baseAddr, UART_INT2_TX_EMPTY);
    uintptr_t key = HwiP_disable();
    if (!uart_v1::writeInProgress(obj)) {
        HwiP_restore(key);
        return 0;
    }
    obj->writeBuf = writeStart(obj);
    obj->writeTrans->count = static_cast<uint32_t>(obj->writeCount);
    obj->writeSize = 0;
    obj->txDataSent = 0;   // with the FIFO-empty interrupt off, nothing reports it any more
    HwiP_restore(key);
    return 1;
}

// The completion comes from the handler once what is already in the FIFO has gone.
void UART_writeCancel_v1(UART_Handle handle)
{
    if (UART_writeCancelNoCB(handle) == 1) {
        UART_V1_Object* obj = objectOf(handle);
        obj->txDataSent = 1;
        UARTInt2Enable(attrsOf(handle)->baseAddr, UART_INT2_TX_EMPTY);
    }
}
