// The I2C driver's instance records: hardware attributes, the driver object, the operations
// of this controller type and the SoC's attribute table.
#pragma once

#include <stdint.h>

#include "drv/i2c/src/I2C.h"
#include "osal/HwiP.h"
#include "osal/SemaphoreP.h"

enum I2C_Mode : uint8_t {
    I2C_IDLE_MODE = 0,
    I2C_WRITE_MODE = 1,
    I2C_READ_MODE = 2,
    I2C_SLAVE_XFER_MODE = 3,
    I2C_SLAVE_RESTART_MODE = 4,
    I2C_ERROR = 255,
};

enum I2C_operMode : uint8_t {
    I2C_OPER_MODE_BLOCKING = 0,
    I2C_OPER_MODE_CALLBACK = 1,
    I2C_OPER_MODE_POLLING = 2,
};

enum { I2C_MAX_NUM_OWN_SLAVE_ADDR = 4 };

typedef struct I2C_HwAttrs_s {
    uint32_t baseAddr;
    uint32_t intNum;      // core interrupt
    uint32_t eventId;     // interrupt event
    uint32_t funcClk;     // module clock, Hz
    uint8_t enableIntr;   // 1: interrupt-driven transfers allowed
    uint32_t ownSlaveAddr[I2C_MAX_NUM_OWN_SLAVE_ADDR];   // slot 0 is used in slave mode
    // Routes (set 1) or releases (set 0) the instance's interrupt; 0 or -1.
    int32_t (*configSocIntrPath)(const void* hwAttrs, bool setIntrPath);
} I2C_HwAttrs;

typedef struct I2C_v1_Object_s {
    SemaphoreP_Handle mutex;              // serialises transfers
    SemaphoreP_Handle transferComplete;   // blocking mode
    HwiP_Handle hwi;
    int32_t waitTimeout;                  // not read
    I2C_Params i2cParams;
    I2C_Mode mode;
    I2C_operMode operMode;
    I2C_Transaction* currentTransaction;
    const uint8_t* writeBufIdx;
    size_t writeCountIdx;
    uint8_t* readBufIdx;
    size_t readCountIdx;
    I2C_Transaction* headPtr;             // callback-mode queue
    I2C_Transaction* tailPtr;
    uint8_t isOpen;
    uint32_t intStatusErr;                // error bits of the current transfer
} I2C_v1_Object;

extern "C" {
extern const I2C_FxnTable I2C_v1_FxnTable;
extern I2C_v1_Object I2cObjects[I2C_HWIP_MAX_CNT];
extern I2C_HwAttrs i2cInitCfg[I2C_HWIP_MAX_CNT];

void I2C_close_v1(I2C_Handle handle);
int32_t I2C_v1_control(I2C_Handle handle, uint32_t cmd, void* arg);
void I2C_init_v1(I2C_Handle handle);
I2C_Handle I2C_open_v1(I2C_Handle handle, const I2C_Params* params);
int16_t I2C_transfer_v1(I2C_Handle handle, I2C_Transaction* transaction);

// On a core outside cluster 0: the main-domain controllers' bases and interrupts.
void I2C_socInit(void);
// 0, or -1 for an index of 7 or more.
int32_t I2C_socGetInitCfg(uint32_t index, I2C_HwAttrs* cfg);
int32_t I2C_socSetInitCfg(uint32_t index, const I2C_HwAttrs* cfg);
// Routes the wake-up domain controller's event to this core through the device-management
// controller (set 1) or releases the route (set 0); other controllers: 0, nothing done.
int32_t I2C_configSocIntrPath(const void* hwAttrs, bool setIntrPath);

// Interrupt-driven engine, in interrupt context.
void I2C_v1_hwiFxn(uintptr_t arg);
void I2C_v1_complete_curr_transfer(I2C_Handle handle, int16_t xferStatus);
// Starts the instance's current transaction: polling mode runs it to its end.
int16_t I2C_primeTransfer_v1(I2C_Handle handle, I2C_Transaction* transaction);
// Bus recovery and controller reset: 0, or -1.
int32_t I2C_v1_recoverBus(I2C_Handle handle, uint32_t i2cDelay);
int32_t I2C_v1_resetCtrl(I2C_Handle handle);
}

// Shared between the driver's files.
namespace i2c_v1 {
uint32_t addressingBits(const I2C_v1_Object* obj, const I2C_Transaction* t);
void setBusClock(uint32_t baseAddr, uint32_t funcClk, I2C_BitRate rate);
void udelay(uint32_t count);
int16_t primeInterruptMaster(I2C_Handle handle, I2C_Transaction* t);
int16_t primeSlave(I2C_Handle handle, I2C_Transaction* t);
}  // namespace i2c_v1
