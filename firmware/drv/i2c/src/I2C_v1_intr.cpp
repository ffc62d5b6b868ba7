// The interrupt-driven engine of the I2C driver: starting master and slave transactions, the
// interrupt handler that carries them to their end, and the completion that reports a
// transaction and starts the next queued one.
//
// The handler runs in interrupt context and alone advances a running transaction; the
// transfer entry starts one with the instance's interrupt disabled. Callbacks run in
// interrupt context.
#include "drv/i2c/src/I2C_v1.h"

#include "oku/src/ip/i2c/OkuI2c.h"

namespace {

constexpr uint32_t kMasterWriteInts = I2C_INT_ARBITRATION_LOST | I2C_INT_NO_ACK |
                                      I2C_INT_ACCESS_READY | I2C_INT_TRANSMIT_READY;
// A transaction that begins with a write leaves receive ready off; masterIsr enables it when the
// read phase starts.
constexpr uint32_t kMasterReadInts = I2C_INT_ARBITRATION_LOST | I2C_INT_NO_ACK |
                                     I2C_INT_ACCESS_READY | I2C_INT_RECEIVE_READY;
constexpr uint32_t kSlaveInts = I2C_INT_ACCESS_READY | I2C_INT_RECEIVE_READY |
                                I2C_INT_TRANSMIT_READY | I2C_INT_ADDRESSED_AS_SLAVE;
// These two bits are kept out of the early acknowledgement in masterIsr and cleared there only
// after the byte has been moved.
constexpr uint32_t kDataReady = I2C_INT_RECEIVE_READY | I2C_INT_TRANSMIT_READY;
constexpr uint32_t kMaxPasses = 2;
// The unshifted width of the TXSTAT field, which keeps the level computed in fillTransmitFifo
// within the range of that field.
constexpr uint32_t kTxLevelMask = I2C_BUFSTAT_TXSTAT.mask >> I2C_BUFSTAT_TXSTAT.shift;

I2C_v1_Object* objectOf(I2C_Handle handle)
{
    return static_cast<I2C_v1_Object*>(handle->object);
}

uint32_t baseOf(I2C_Handle handle)
{
    return static_cast<const I2C_HwAttrs*>(handle->hwAttrs)->baseAddr;
}

// The pointers and counts come from the transaction as it stands now, so whatever the restart
// callback has just put into it takes effect.
void reloadProgress(I2C_v1_Object* obj, const I2C_Transaction* t)
{
    obj->writeBufIdx = static_cast<const uint8_t*>(t->writeBuf);
    obj->writeCountIdx = t->writeCount;
    obj->readBufIdx = static_cast<uint8_t*>(t->readBuf);
    obj->readCountIdx = t->readCount;
}

// The queue after the current transaction: emptied, or its next transaction started.
void advanceQueue(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    // Equal pointers cover both an empty queue and one whose last entry has just ended. Clearing
    // currentTransaction makes I2C_v1_hwiFxn treat a later interrupt as spurious.
    if (obj->tailPtr == obj->headPtr) {
        obj->headPtr = obj->tailPtr = nullptr;
        obj->currentTransaction = nullptr;
        return;
    }
    // The link is read after the callback has returned, so a finished transaction and its nextPtr
    // must stay intact until then when others are queued behind it.
    obj->headPtr = static_cast<I2C_Transaction*>(obj->headPtr->nextPtr);
    (void)I2C_primeTransfer_v1(handle, obj->headPtr);
}

void notify(I2C_Handle handle, I2C_Transaction* t, int16_t status)
{
    I2C_CallbackFxn fn = objectOf(handle)->i2cParams.transferCallbackFxn;
    if (fn != nullptr)
        fn(handle, t, status);
}

// Writes transmit bytes while the FIFO has room: the bytes not yet on the bus (CNT) less
// those software has still to write are the bytes in the FIFO.
void fillTransmitFifo(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = baseOf(handle);
    // The field encodes the depth as a power of two: 0 gives 8 bytes, 1 gives 16, 2 gives 32. With
    // CNT at 20 and 12 bytes still to write, 8 are in the FIFO, so an 8-byte FIFO is full and a
    // 16-byte one takes more.
    const uint32_t depth = 8u << I2CBufferStatus(base, I2C_FIFO_DEPTH);
    while (obj->writeCountIdx != 0 &&
           ((I2CDataCountGet(base) - I2CBufferStatus(base, I2C_TX_BUFFER_STATUS)) & kTxLevelMask) < depth) {
        I2CMasterDataPut(base, *obj->writeBufIdx++);
        --obj->writeCountIdx;
    }
}

// A received byte goes to the buffer while it has room; a byte beyond it is read and
// dropped, so the FIFO drains whatever the count.
void takeReceivedByte(I2C_v1_Object* obj, uint32_t base)
{
    const uint8_t b = I2CMasterDataGet(base);
    if (obj->readBufIdx != nullptr && obj->readCountIdx != 0) {
        *obj->readBufIdx++ = b;
        --obj->readCountIdx;
    }
}

// The masked status m drives the normal steps, the raw status r the error tests. A write of 1 byte
// and read of 1 goes: transmit ready fills the FIFO, access ready starts the read, receive ready
// takes the byte, the next access ready requests the stop, and bus free completes the transaction.
void masterIsr(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = baseOf(handle);
    const I2C_Transaction* t = obj->currentTransaction;
    const uint32_t mode = i2c_v1::addressingBits(obj, t) | I2C_CON_MST.mask;
    uint32_t passes = 0, e = 0;
    bool error = false;
    int16_t s = I2C_TRANSFER_SUCCESS;
    uint32_t m;
    while ((m = I2CMasterIntStatus(base)) != 0 && passes < kMaxPasses) {
        // The raw status also shows errors that are not enabled as interrupts, such as access
        // error, which neither master interrupt set contains.
        const uint32_t r = I2CMasterIntRawStatus(base);
        if ((r & I2C_INT_NO_ACK) != 0) {
            I2CMasterIntClearEx(base, I2C_INT_NO_ACK);
            error = true;
            s = I2C_TRANSFER_NO_ACK;
            e |= I2C_INT_NO_ACK;
        }
        // When several errors are set together the last test decides the status, while e keeps
        // each bit: no-ack with arbitration lost is reported as I2C_TRANSFER_ARB_LOST.
        if ((r & I2C_INT_ARBITRATION_LOST) != 0) {
            I2CMasterIntClearEx(base, I2C_INT_ARBITRATION_LOST);
            error = true;
            s = I2C_TRANSFER_ARB_LOST;
            e |= I2C_INT_ARBITRATION_LOST;
        }
        if ((r & I2C_INT_ACCESS_ERROR) != 0) {
            I2CMasterIntClearEx(base, I2C_INT_ACCESS_ERROR);
            e |= I2C_INT_ACCESS_ERROR;
            s = I2C_TRANSFER_ACCESS_ERROR;
            error = true;
        }
        if (error) {
            I2CMasterStop(base);
            // Interrupts go off before the completion, because that may start the next queued
            // transaction, which enables its own; disabling afterwards would silence it. The
            // return likewise keeps this pass away from the new transaction's registers.
            I2CMasterIntDisableEx(base, I2C_INT_ALL);
            obj->intStatusErr |= e;
            I2C_v1_complete_curr_transfer(handle, s);
            return;
        }
        I2CMasterIntClearEx(base, m & ~kDataReady);
        ++passes;
        if ((m & (I2C_INT_ACCESS_READY | I2C_INT_BUS_FREE)) != 0) {
            I2CMasterIntClearEx(base, kDataReady);
            if (obj->writeCountIdx == 0 && obj->readCountIdx != 0) {
                // The read phase after a repeated start.
                I2CSetDataCount(base, static_cast<uint32_t>(obj->readCountIdx));
                // Without the TRX bit the controller receives, and without STP it holds the bus
                // after the last byte until the stop is requested below.
                I2CMasterControl(base, mode);
                I2CMasterIntEnableEx(base, I2C_INT_RECEIVE_READY);
                I2CMasterStart(base);
            } else if ((r & I2C_INT_BUS_BUSY) != 0) {
                // The transaction is not reported while the bus is still busy; the bus-free
                // interrupt enabled here brings the handler back to complete it.
                I2CMasterStop(base);
                I2CMasterIntEnableEx(base, I2C_INT_BUS_FREE);
                break;
            } else {
                I2CMasterIntDisableEx(base, I2C_INT_ALL);
                I2C_v1_complete_curr_transfer(handle, s);
                break;
            }
        }
        if (e == 0) {
            if ((m & I2C_INT_RECEIVE_READY) != 0) {
                takeReceivedByte(obj, base);
                I2CMasterIntClearEx(base, I2C_INT_RECEIVE_READY);
            }
            if ((m & I2C_INT_TRANSMIT_READY) != 0) {
                // With nothing left to write the interrupt would only repeat. The last bytes may
                // still be in the FIFO, and access ready marks the end of the phase.
                if (obj->writeCountIdx == 0)
                    I2CMasterIntDisableEx(base, I2C_INT_TRANSMIT_READY);
                else
                    fillTransmitFifo(handle);
                I2CMasterIntClearEx(base, I2C_INT_TRANSMIT_READY);
            }
            e |= m & (I2C_INT_RECEIVE_OVERRUN | I2C_INT_TRANSMIT_UNDERFLOW);
        }
    }
    obj->intStatusErr |= e;
}

// The slave's data ran out or its buffer is full: interrupts off, the transaction reported.
void endSlave(I2C_Handle handle, int16_t status)
{
    const uint32_t base = baseOf(handle);
    I2CSlaveIntClearEx(base, kSlaveInts);
    I2CSlaveIntDisableEx(base, kSlaveInts);
    I2C_v1_complete_curr_transfer(handle, status);
}

void slaveIsr(I2C_Handle handle)
{
    I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = baseOf(handle);
    I2C_Transaction* t = obj->currentTransaction;
    const uint32_t r = I2CSlaveIntRawStatus(base);
    // Received data is handled before access ready, so a last byte that arrives together with the
    // stop is stored and counted before the transaction is reported.
    if ((r & I2C_INT_RECEIVE_READY) != 0) {
        if (obj->readCountIdx != 0) {
            *obj->readBufIdx++ = I2CSlaveDataGet(base);
            --obj->readCountIdx;
            I2CSlaveIntClearEx(base, I2C_INT_RECEIVE_READY);
        } else {
            (void)I2CSlaveDataGet(base);
            endSlave(handle, I2C_TRANSFER_FAILED);
            return;
        }
    }
    if ((r & I2C_INT_ACCESS_READY) != 0) {
        // Access ready on a busy bus does not end the transaction, as the master still holds the
        // bus.
        if ((r & I2C_INT_BUS_BUSY) != 0) {
            I2CSlaveIntClearEx(base, I2C_INT_ACCESS_READY);
        } else {
            // The master's stop.
            I2CSlaveIntClearEx(base, I2C_INT_ALL);
            I2CSlaveIntDisableEx(base, kSlaveInts);
            obj->mode = I2C_IDLE_MODE;
            I2C_v1_complete_curr_transfer(handle, I2C_TRANSFER_SUCCESS);
            return;
        }
    }
    if ((r & I2C_INT_ADDRESSED_AS_SLAVE) != 0) {
        if (obj->mode == I2C_IDLE_MODE) {
            obj->mode = I2C_SLAVE_XFER_MODE;
        } else if (obj->mode == I2C_SLAVE_XFER_MODE) {
            // The master has come back for data and none is left. The callback can supply new
            // buffers through the transaction, and they are loaded before the transmit-ready step
            // below, which may send their first byte in this same interrupt.
            if (obj->writeCountIdx == 0 && (r & I2C_INT_TRANSMIT_UNDERFLOW) != 0) {
                notify(handle, t, I2C_TRANSFER_RESTART);
                reloadProgress(obj, t);
            }
            obj->mode = I2C_SLAVE_RESTART_MODE;
        }
        I2CSlaveIntClearEx(base, I2C_INT_ADDRESSED_AS_SLAVE);
    }
    if ((r & I2C_INT_TRANSMIT_READY) != 0) {
        if (obj->writeCountIdx != 0) {
            I2CMasterDataPut(base, *obj->writeBufIdx++);
            --obj->writeCountIdx;
            I2CSlaveIntClearEx(base, I2C_INT_TRANSMIT_READY);
            return;
        }
        I2CSlaveIntClearEx(base, kSlaveInts);
        I2CSlaveIntDisableEx(base, kSlaveInts);
        obj->readBufIdx = static_cast<uint8_t*>(t->readBuf);
        obj->readCountIdx = t->readCount;
        notify(handle, t, I2C_TRANSFER_FAILED);
        advanceQueue(handle);
    }
}

}  // namespace

namespace i2c_v1 {

// Only the controller is programmed here; the object's buffer pointers and counts must already be
// loaded, since masterIsr works from them.
int16_t primeInterruptMaster(I2C_Handle handle, I2C_Transaction* t)
{
    const I2C_v1_Object* obj = objectOf(handle);
    const uint32_t base = baseOf(handle);
    const uint32_t mode = addressingBits(obj, t) | I2C_CON_MST.mask;
    I2CMasterSlaveAddrSet(base, t->slaveAddress);
    if (t->writeCount != 0) {
        I2CSetDataCount(base, static_cast<uint32_t>(t->writeCount));
        // A stop is generated automatically only for a pure write. With a read to follow, the bus
        // must stay held so that masterIsr can issue a repeated start.
        const uint32_t stop = t->readCount == 0 ? I2C_CON_STP.mask : 0u;
        I2CMasterControl(base, mode | I2C_CON_TRX.mask | stop);
        I2CMasterIntEnableEx(base, kMasterWriteInts);
    } else {
        I2CSetDataCount(base, static_cast<uint32_t>(t->readCount));
        I2CMasterControl(base, mode | I2C_CON_STP.mask);
        I2CMasterIntEnableEx(base, kMasterReadInts);
    }
    I2CMasterStart(base);
    // Success means only that the transfer was started; its outcome arrives through
    // I2C_v1_complete_curr_transfer.
    return I2C_TRANSFER_SUCCESS;
}

int16_t primeSlave(I2C_Handle handle, I2C_Transaction* t)
{
    const I2C_v1_Object* obj = objectOf(handle);
    const I2C_HwAttrs* hw = static_cast<const I2C_HwAttrs*>(handle->hwAttrs);
    const uint32_t base = hw->baseAddr;
    I2COwnAddressSet(base, hw->ownSlaveAddr[0], 0);
    I2CSetDataCount(base, 0);
    I2CSlaveIntEnableEx(base, kSlaveInts);
    // Only the speed-mode bits are kept from the addressing bits. The control value also lacks
    // MST, which puts the controller in the slave role.
    const uint32_t highSpeed = addressingBits(obj, t) & I2C_CON_OPMODE.mask;
    I2CMasterControl(base, (t->expandSA == 1 ? I2C_CON_XOA0.mask : 0u) | highSpeed);
    return I2C_TRANSFER_SUCCESS;
}

}  // namespace i2c_v1

void I2C_v1_complete_curr_transfer(I2C_Handle handle, int16_t xferStatus)
{
    I2C_v1_Object* obj = objectOf(handle);
    obj->mode = I2C_IDLE_MODE;
    I2C_Transaction* t = obj->currentTransaction;
    if (t == nullptr)
        return;
    // The requested counts become the counts done: 8 requested with 3 outstanding leaves 5. For
    // writes this counts bytes handed to the FIFO, which after an error need not all have reached
    // the bus.
    t->readCount -= obj->readCountIdx;
    t->writeCount -= obj->writeCountIdx;
    // The callback runs while this transaction is still current, and the next queued one starts
    // only after it returns.
    notify(handle, t, xferStatus);
    advanceQueue(handle);
}

// A spurious interrupt, with no transaction to carry, is silenced at the controller.
void I2C_v1_hwiFxn(uintptr_t arg)
{
    I2C_Handle handle = reinterpret_cast<I2C_Handle>(arg);
    if (handle == nullptr)
        return;
    const I2C_v1_Object* obj = objectOf(handle);
    if (obj->currentTransaction == nullptr) {
        // Disabling everything does not affect a later transaction, because primeInterruptMaster
        // and primeSlave enable the interrupts they need.
        I2CMasterIntDisableEx(baseOf(handle), I2C_INT_ALL);
        return;
    }
    if (obj->currentTransaction->masterMode == 1)
        masterIsr(handle);
    else
        slaveIsr(handle);
}
