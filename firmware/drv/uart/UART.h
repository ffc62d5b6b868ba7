// The UART driver: up to ten UART instances through a table of instance bindings, each an
// operations table, a driver object and a hardware attribute record. Transfers run by
// polling (the caller moves every character), interrupt-driven and blocking (the caller
// sleeps on a semaphore) or interrupt-driven with a completion callback from the handler.
//
// Open flags and the in-progress sizes are tested and set with interrupts masked. Polling
// transfers take no lock and sleep a tick per blocked character only in a task; elsewhere
// they retry without sleeping and still use up their budget.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "osal/osal.h"

enum { UART_SUCCESS = 0, UART_ERROR = -1 };
#define UART_WAIT_FOREVER 0xFFFFFFFFu

typedef uint8_t UART_Mode;
enum { UART_MODE_BLOCKING = 0, UART_MODE_CALLBACK = 1 };
typedef uint8_t UART_ReturnMode;
enum { UART_RETURN_FULL = 0, UART_RETURN_NEWLINE = 1 };
typedef uint8_t UART_DataMode;
enum { UART_DATA_BINARY = 0, UART_DATA_TEXT = 1 };
typedef uint8_t UART_Echo;
enum { UART_ECHO_OFF = 0, UART_ECHO_ON = 1 };
typedef uint8_t UART_LEN;
enum { UART_LEN_5 = 0, UART_LEN_6 = 1, UART_LEN_7 = 2, UART_LEN_8 = 3 };
typedef uint8_t UART_STOP;
enum { UART_STOP_ONE = 0, UART_STOP_TWO = 1 };
typedef uint8_t UART_PAR;
enum { UART_PAR_NONE = 0, UART_PAR_EVEN = 1, UART_PAR_ODD = 2, UART_PAR_ZERO = 3, UART_PAR_ONE = 4 };
typedef uint8_t UART_RxTrigLvl;
enum { UART_RXTRIGLVL_8 = 8, UART_RXTRIGLVL_16 = 16, UART_RXTRIGLVL_56 = 56, UART_RXTRIGLVL_60 = 60 };
typedef uint8_t UART_TxTrigLvl;
enum { UART_TXTRIGLVL_8 = 8, UART_TXTRIGLVL_16 = 16, UART_TXTRIGLVL_32 = 32, UART_TXTRIGLVL_56 = 56 };

typedef uint8_t UART_TransferStatus;
enum {
    UART_TRANSFER_STATUS_SUCCESS = 0,
    UART_TRANSFER_STATUS_TIMEOUT = 1,
    UART_TRANSFER_STATUS_ERROR_BI = 2,
    UART_TRANSFER_STATUS_ERROR_FE = 3,
    UART_TRANSFER_STATUS_ERROR_PE = 4,
    UART_TRANSFER_STATUS_ERROR_OE = 5,
    UART_TRANSFER_STATUS_ERROR_OTH = 6,
};

typedef struct UART_Config_s* UART_Handle;

typedef struct UART_Transaction {
    void* buf;
    uint32_t timeout;              // kernel ticks
    uint32_t count;                // requested on entry, transferred on return
    UART_TransferStatus status;
} UART_Transaction;

typedef void (*UART_Callback)(UART_Handle handle, void* buf, size_t count);
typedef void (*UART_Callback2)(UART_Handle handle, UART_Transaction* transaction);

typedef struct UART_Params {
    UART_Mode readMode;
    UART_Mode writeMode;
    uint32_t readTimeout;
    uint32_t writeTimeout;
    UART_Callback readCallback;
    UART_Callback writeCallback;
    UART_ReturnMode readReturnMode;
    UART_DataMode readDataMode;
    UART_DataMode writeDataMode;   // text: a carriage return goes with every line feed
    UART_Echo readEcho;
    uint32_t baudRate;
    UART_LEN dataLength;
    UART_STOP stopBits;
    UART_PAR parityType;
    UART_Callback2 readCallback2;   // takes precedence over readCallback
    UART_Callback2 writeCallback2;
} UART_Params;

// DMA channel and ring handles of an instance: configuration carried, used by no operation.
typedef struct UART_dmaInfo {
    void* txChHandle;
    void* rxChHandle;
    void* txRingMem;
    void* cqTxRingMem;
    void* rxRingMem;
    void* cqRxRingMem;
    void* txHpdMem;
    void* rxHpdMem;
    void* txEventHandle;
    void* rxEventHandle;
    void* txTdCqRingMem;
    void* rxTdCqRingMem;
} UART_dmaInfo;

struct UART_HwAttrs;
typedef int32_t (*UART_socCfgIntrPathFxn)(const struct UART_HwAttrs* hwAttrs, bool setIntrPath);

typedef struct UART_HwAttrs {
    uint32_t baseAddr;
    uint32_t intNum;
    uint32_t eventId;
    uint32_t frequency;
    uint32_t rxDmaEventNumber;
    uint32_t txDmaEventNumber;
    uint32_t veskTxTCC;
    uint32_t veskRxTCC;
    uint32_t veskTxTC;
    uint32_t veskRxTC;
    uint32_t version;
    void* veskHandle;
    UART_RxTrigLvl rxTrigLvl;
    UART_TxTrigLvl txTrigLvl;
    uint32_t dmaMode;
    uint32_t loopback;
    uint32_t enableInterrupt;   // 1: interrupt-driven; anything else: polling
    uint32_t operMode;
    UART_dmaInfo* dmaInfo;
    UART_socCfgIntrPathFxn configSocIntrPath;   // may be absent
} UART_HwAttrs;

typedef struct UART_V1_Object {
    UART_Params params;
    HwiP_Handle hwi;
    SemaphoreP_Handle writeSem;
    SemaphoreP_Handle readSem;
    const uint8_t* writeBuf;
    size_t writeCount;
    size_t writeSize;   // not 0: a write is in progress
    uint32_t writeCR;   // a carriage return is owed after a line feed
    uint8_t* readBuf;
    size_t readCount;
    size_t readSize;    // not 0: a read is in progress
    uint32_t isOpen;
    uint32_t veskLinkChPhyAddr;
    uint32_t veskLinkChId;
    uint32_t txTcc;
    uint32_t rxTcc;
    UART_Transaction* readTrans;
    UART_Transaction* writeTrans;
    uint32_t rxTimeoutCnt;
    uint32_t txDataSent;   // every byte is in the FIFO; completion waits for it to drain
    uint32_t readDmaSize;
    UART_Transaction rdTrans;
    UART_Transaction wrTrans;
} UART_V1_Object;

typedef void (*UART_CloseFxn)(UART_Handle handle);
typedef int32_t (*UART_ControlFxn)(UART_Handle handle, uint32_t cmd, void* arg);
typedef void (*UART_InitFxn)(UART_Handle handle);
typedef UART_Handle (*UART_OpenFxn)(UART_Handle handle, const UART_Params* params);
typedef int32_t (*UART_ReadFxn)(UART_Handle handle, void* buffer, size_t size);
typedef int32_t (*UART_ReadPollingFxn)(UART_Handle handle, void* buffer, size_t size);
typedef void (*UART_ReadCancelFxn)(UART_Handle handle);
typedef int32_t (*UART_WriteFxn)(UART_Handle handle, const void* buffer, size_t size);
typedef int32_t (*UART_WritePollingFxn)(UART_Handle handle, const void* buffer, size_t size);
typedef void (*UART_WriteCancelFxn)(UART_Handle handle);
typedef int32_t (*UART_ReadFxn2)(UART_Handle handle, UART_Transaction* transaction);
typedef int32_t (*UART_WriteFxn2)(UART_Handle handle, UART_Transaction* transaction);

typedef struct UART_FxnTable {
    UART_CloseFxn closeFxn;
    UART_ControlFxn controlFxn;
    UART_InitFxn uartInitFxn;
    UART_OpenFxn openFxn;
    UART_ReadFxn readFxn;
    UART_ReadPollingFxn readPollingFxn;
    UART_ReadCancelFxn readCancelFxn;
    UART_WriteFxn writeFxn;
    UART_WritePollingFxn writePollingFxn;
    UART_WriteCancelFxn writeCancelFxn;
    UART_ReadFxn2 readFxn2;
    UART_WriteFxn2 writeFxn2;
} UART_FxnTable;

typedef struct UART_Config_s {
    const UART_FxnTable* fxnTablePtr;
    void* object;
    void* hwAttrs;
} UART_Config;

enum { UART_INSTANCES = 10 };

#ifdef __cplusplus
extern "C" {
#endif

// Ten bindings and an all-empty end entry.
extern UART_Config UART_config[UART_INSTANCES + 1];
extern UART_V1_Object UartObjects[UART_INSTANCES];
extern UART_HwAttrs uartInitCfg[UART_INSTANCES];
extern const UART_FxnTable UART_FxnTable_v1;
extern const UART_Params UART_defaultParams;
// -1 until UART_init has run, then the number of bindings.
extern int32_t UART_count;

// Before the first open: initialises every binding and then the SoC table, on the first call
// only.
void UART_init(void);
void UART_Params_init(UART_Params* params);
// Index 0..9; NULL when the instance is open already or its interrupt cannot be registered.
// Another index gives NULL.
UART_Handle UART_open(uint32_t idx, const UART_Params* params);
void UART_close(UART_Handle handle);
int32_t UART_write(UART_Handle handle, const void* buffer, size_t size);
int32_t UART_writePolling(UART_Handle handle, const void* buffer, size_t size);
int32_t UART_read(UART_Handle handle, void* buffer, size_t size);
int32_t UART_readPolling(UART_Handle handle, void* buffer, size_t size);

// The SoC's instance table: cluster 0 keeps the defaults, any other cluster gets the main
// domain's instances.
void UART_socInit(void);
// 0, or -1 without copying for an index of 10 or more.
int32_t UART_socGetInitCfg(uint32_t idx, UART_HwAttrs* cfg);
int32_t UART_socSetInitCfg(uint32_t idx, const UART_HwAttrs* cfg);
int32_t UART_socConfigIntrPath(const UART_HwAttrs* hwAttrs, bool setIntrPath);

void UART_init_v1(UART_Handle handle);
UART_Handle UART_open_v1(UART_Handle handle, const UART_Params* params);
// Waits a bounded time for the transmitter to empty, then disables the instance.
void UART_close_v1(UART_Handle handle);
int32_t UART_control_v1(UART_Handle handle, uint32_t cmd, void* arg);
// The count transferred; -1 when interrupt-driven and a transfer of that direction is in
// progress, or when the transfer failed on a line error.
int32_t UART_read_v1(UART_Handle handle, void* buffer, size_t size);
int32_t UART_write_v1(UART_Handle handle, const void* buffer, size_t size);
// The count transferred; a timeout shows only as a short count.
int32_t UART_readPolling_v1(UART_Handle handle, void* buffer, size_t size);
int32_t UART_writePolling_v1(UART_Handle handle, const void* buffer, size_t size);
// 0 or -1; the transaction's count and status say what happened.
int32_t UART_read2_v1(UART_Handle handle, UART_Transaction* transaction);
int32_t UART_write2_v1(UART_Handle handle, UART_Transaction* transaction);
void UART_readCancel_v1(UART_Handle handle);
void UART_writeCancel_v1(UART_Handle handle);
// 1 when a transfer was cancelled, 0 when none was in progress.
uint32_t UART_readCancelNoCB(UART_Handle handle);
uint32_t UART_writeCancelNoCB(UART_Handle handle);
void UART_v1_hwiIntFxn(uintptr_t arg);
// Reports a finished transfer: the transaction callback with `transaction`, else the
// count-style callback with the buffer's start `buf` and `count`, else the semaphore. The
// caller has already cleared the direction's transfer state, so a callback may start the next
// transfer of that direction.
void UART_v1_callback(UART_Handle handle, bool readFlag, UART_Transaction* transaction, void* buf, size_t count);

// One character with a budget of kernel ticks: 1 when it went, 0 when the budget ran out.
uint32_t UART_charPut_v1(const UART_HwAttrs* hwAttrs, uint8_t data, uint32_t* timeout);
uint32_t UART_charGet_v1(const UART_HwAttrs* hwAttrs, uint8_t* data, uint32_t* timeout);

#ifdef __cplusplus
}
#endif
