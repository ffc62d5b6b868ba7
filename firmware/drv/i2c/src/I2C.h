// I2C driver: up to seven controllers opened by index through a table of instance bindings
// (operations table, driver object, hardware attributes). A transfer writes, then reads,
// one device; it runs in polling mode (the caller drives the controller), blocking mode (the
// caller sleeps until the interrupt handler completes it) or callback mode (transactions are
// queued and each completion calls the caller's function from the interrupt handler).
//
// Open, close, transfer and control run in a task or at start-up before the kernel runs
// (polling only); a blocking transfer pends on a semaphore. Transfers of one instance are
// serialised by its mutex.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum I2C_TransferMode : uint8_t {
    I2C_MODE_BLOCKING = 0,
    I2C_MODE_CALLBACK = 1,
};

enum I2C_BitRate : uint8_t {
    I2C_100kHz = 0,
    I2C_400kHz = 1,
    I2C_1P0Mhz = 2,
    I2C_3P4Mhz = 3,
};

// Results of a transfer, also passed to callbacks.
inline constexpr int16_t I2C_TRANSFER_SUCCESS = 1;   // also: a callback-mode transaction was queued
inline constexpr int16_t I2C_TRANSFER_FAILED = 0;    // nothing to do; in slave mode: buffer exhausted
inline constexpr int16_t I2C_TRANSFER_RESTART = 2;   // slave mode: repeated start after the data ran out
inline constexpr int16_t I2C_TRANSFER_TIMEOUT = -1;
inline constexpr int16_t I2C_TRANSFER_NO_ACK = -3;
inline constexpr int16_t I2C_TRANSFER_ARB_LOST = -4;
inline constexpr int16_t I2C_TRANSFER_ACCESS_ERROR = -5;

// Control commands; the argument points to an unsigned 32-bit value.
enum : uint32_t {
    I2C_CMD_PROBE = 0,               // slave address: 0 when the device answers
    I2C_CMD_SET_BUS_FREQUENCY = 1,   // I2C_BitRate code
    I2C_CMD_RECOVER_BUS = 2,         // delay count
};
enum : int32_t {
    I2C_CONTROL_OK = 0,
    I2C_CONTROL_FAILED = -1,
    I2C_CONTROL_UNDEFINED_COMMAND = -2,
};

// Bits of I2C_Transaction.validParams: the field was set by the caller.
enum : uint32_t {
    I2C_TRANSACTION_MASTER_MODE_VALID = 1u << 0,
    I2C_TRANSACTION_EXPAND_SA_VALID = 1u << 1,
};
#define I2C_WAIT_FOREVER 0xFFFFFFFFu

enum { I2C_HWIP_MAX_CNT = 7 };

typedef struct I2C_Config_s* I2C_Handle;

typedef struct I2C_Transaction_s {
    uint32_t validParams;
    const void* writeBuf;
    size_t writeCount;   // after an interrupt-driven transfer: the bytes sent
    void* readBuf;
    size_t readCount;    // after an interrupt-driven transfer: the bytes received
    uint32_t slaveAddress;
    void* arg;           // the caller's
    void* nextPtr;       // the callback-mode queue's link
    uint32_t timeout;    // blocking: kernel ticks; polling: status polls per wait; 0: forever
    uint8_t masterMode;
    uint8_t expandSA;    // 10-bit addressing
} I2C_Transaction;

typedef void (*I2C_CallbackFxn)(I2C_Handle handle, I2C_Transaction* msg, int16_t transferStatus);

typedef struct I2C_Params_s {
    I2C_TransferMode transferMode;
    I2C_CallbackFxn transferCallbackFxn;
    I2C_BitRate bitRate;
    void* custom;   // not read
} I2C_Params;

typedef void (*I2C_CloseFxn)(I2C_Handle handle);
typedef int32_t (*I2C_ControlFxn)(I2C_Handle handle, uint32_t cmd, void* arg);
typedef void (*I2C_InitFxn)(I2C_Handle handle);
typedef I2C_Handle (*I2C_OpenFxn)(I2C_Handle handle, const I2C_Params* params);
typedef int16_t (*I2C_TransferFxn)(I2C_Handle handle, I2C_Transaction* transaction);

typedef struct I2C_FxnTable_s {
    I2C_CloseFxn closeFxn;
    I2C_ControlFxn controlFxn;
    I2C_InitFxn initFxn;
    I2C_OpenFxn openFxn;
    I2C_TransferFxn transferFxn;
} I2C_FxnTable;

typedef struct I2C_Config_s {
    const I2C_FxnTable* fxnTablePtr;
    void* object;
    const void* hwAttrs;
} I2C_Config;

extern "C" {
// The bindings: instance i at index i, then empty entries.
extern I2C_Config I2C_config[2 * I2C_HWIP_MAX_CNT];
// -1 until I2C_init has run, then the number of bindings.
extern int32_t I2C_count;

// Initialises every binding once, then applies this core's SoC addresses (I2C_socInit).
void I2C_init(void);
void I2C_Params_init(I2C_Params* params);
void I2C_transactionInit(I2C_Transaction* transaction);
// The handle of instance `index` (0..6; another index gives NULL), or NULL when it is open
// already or its interrupt cannot be set up. NULL params: the defaults.
I2C_Handle I2C_open(uint32_t index, const I2C_Params* params);
void I2C_close(I2C_Handle handle);
// One transaction; a result above. Blocking mode sleeps; callback mode returns once queued.
int16_t I2C_transfer(I2C_Handle handle, I2C_Transaction* transaction);
int32_t I2C_control(I2C_Handle handle, uint32_t cmd, void* arg);
}
