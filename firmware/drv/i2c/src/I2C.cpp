// I2C driver entry points: every operation goes through the instance's operations table.
#include "drv/i2c/src/I2C.h"

#include "drv/i2c/src/I2C_v1.h"

namespace {

// Dispatches the I2C calls to the controller driver bound in I2C_config and holds the default
// parameters and transaction. I2C_init must run first, since it prepares each binding; I2C_open
// then turns an index into a handle, which is the address of its table entry, and the other
// operations reach the driver through that handle.
const I2C_Params I2C_defaultParams = {
    .transferMode = I2C_MODE_BLOCKING,
    .transferCallbackFxn = nullptr,
    .bitRate = I2C_100kHz,
    .custom = nullptr,
};

// Both valid bits are set, so the driver keeps the two fields as given instead of replacing them.
const I2C_Transaction I2C_defaultTransaction = {
    .validParams = I2C_TRANSACTION_MASTER_MODE_VALID | I2C_TRANSACTION_EXPAND_SA_VALID,
    .writeBuf = nullptr,
    .writeCount = 0,
    .readBuf = nullptr,
    .readCount = 0,
    .slaveAddress = 0,
    .arg = nullptr,
    .nextPtr = nullptr,
    .timeout = I2C_WAIT_FOREVER,
    .masterMode = 1,
    .expandSA = 0,
};

}  // namespace

int32_t I2C_count = -1;

void I2C_init(void)
{
    if (I2C_count == -1) {
        int32_t i = 0;
        for (; i < static_cast<int32_t>(sizeof I2C_config / sizeof I2C_config[0]); ++i) {
            // The first empty entry ends the scan, so bindings must be contiguous from index 0.
            if (I2C_config[i].fxnTablePtr == nullptr)
                break;
            I2C_config[i].fxnTablePtr->initFxn(&I2C_config[i]);
        }
        I2C_count = i;
    }
    // Outside the guard, so repeated calls apply the addresses again.
    I2C_socInit();
}

void I2C_Params_init(I2C_Params* params)
{
    if (params != nullptr)
        *params = I2C_defaultParams;
}

void I2C_transactionInit(I2C_Transaction* transaction)
{
    *transaction = I2C_defaultTransaction;
}

// An index past the bound instances opens nothing.
I2C_Handle I2C_open(uint32_t index, const I2C_Params* params)
{
    // The range test comes first, so an index past the limit never reads the table.
    if (index >= I2C_HWIP_MAX_CNT || I2C_config[index].fxnTablePtr == nullptr)
        return nullptr;
    I2C_Handle handle = &I2C_config[index];
    return handle->fxnTablePtr->openFxn(handle, params);
}

void I2C_close(I2C_Handle handle)
{
    if (handle != nullptr)
        handle->fxnTablePtr->closeFxn(handle);
}

int16_t I2C_transfer(I2C_Handle handle, I2C_Transaction* transaction)
{
    if (handle == nullptr || transaction == nullptr)
        return I2C_TRANSFER_FAILED;
    return handle->fxnTablePtr->transferFxn(handle, transaction);
}

int32_t I2C_control(I2C_Handle handle, uint32_t cmd, void* arg)
{
    if (handle == nullptr)
        return I2C_CONTROL_FAILED;
    return handle->fxnTablePtr->controlFxn(handle, cmd, arg);
}
