// The UART driver's module entry points: the binding table, parameter defaults, and the
// calls that go through a binding's operations table.
#include "drv/uart/UART.h"

UART_V1_Object UartObjects[UART_INSTANCES];

UART_Config UART_config[UART_INSTANCES + 1] = {
    {&UART_FxnTable_v1, &UartObjects[0], &uartInitCfg[0]},
    {&UART_FxnTable_v1, &UartObjects[1], &uartInitCfg[1]},
    {&UART_FxnTable_v1, &UartObjects[2], &uartInitCfg[2]},
    {&UART_FxnTable_v1, &UartObjects[3], &uartInitCfg[3]},
    {&UART_FxnTable_v1, &UartObjects[4], &uartInitCfg[4]},
    {&UART_FxnTable_v1, &UartObjects[5], &uartInitCfg[5]},
    {&UART_FxnTable_v1, &UartObjects[6], &uartInitCfg[6]},
    {&UART_FxnTable_v1, &UartObjects[7], &uartInitCfg[7]},
    {&UART_FxnTable_v1, &UartObjects[8], &uartInitCfg[8]},
    {&UART_FxnTable_v1, &UartObjects[9], &uartInitCfg[9]},
    {nullptr, nullptr, nullptr},
};

const UART_Params UART_defaultParams = {
    .readMode = UART_MODE_BLOCKING,
    .writeMode = UART_MODE_BLOCKING,
    .readTimeout = UART_WAIT_FOREVER,
    .writeTimeout = UART_WAIT_FOREVER,
    .readCallback = nullptr,
    .writeCallback = nullptr,
    .readReturnMode = UART_RETURN_NEWLINE,
    .readDataMode = UART_DATA_TEXT,
    .writeDataMode = UART_DATA_TEXT,
    .readEcho = UART_ECHO_OFF,
    .baudRate = 115200,
    .dataLength = UART_LEN_8,
    .stopBits = UART_STOP_ONE,
    .parityType = UART_PAR_NONE,
    .readCallback2 = nullptr,
    .writeCallback2 = nullptr,
};

int32_t UART_count = -1;

// The SoC's set-up of the attribute records runs with the first call only: board code adjusts
// a record (a console UART in another domain gets that domain's base and clock) between its
// own call and the open, and a later call (the console's open makes one) must not put the
// main-domain values back.
void UART_init(void)
{
    if (UART_count != -1)
        return;
    int32_t i = 0;
    for (; UART_config[i].fxnTablePtr != nullptr; ++i)
        UART_config[i].fxnTablePtr->uartInitFxn(&UART_config[i]);
    UART_count = i;
    UART_socInit();
}

void UART_Params_init(UART_Params* params) { *params = UART_defaultParams; }

UART_Handle UART_open(uint32_t idx, const UART_Params* params)
{
    if (idx >= UART_INSTANCES)
        return nullptr;
    UART_Handle handle = &UART_config[idx];
    return handle->fxnTablePtr->openFxn(handle, params);
}

void UART_close(UART_Handle handle) { handle->fxnTablePtr->closeFxn(handle); }

int32_t UART_write(UART_Handle handle, const void* buffer, size_t size)
{
    return handle->fxnTablePtr->writeFxn(handle, buffer, size);
}

int32_t UART_writePolling(UART_Handle handle, const void* buffer, size_t size)
{
    return handle->fxnTablePtr->writePollingFxn(handle, buffer, size);
}

int32_t UART_read(UART_Handle handle, void* buffer, size_t size)
{
    return handle->fxnTablePtr->readFxn(handle, buffer, size);
}

int32_t UART_readPolling(UART_Handle handle, void* buffer, size_t size)
{
    return handle->fxnTablePtr->readPollingFxn(handle, buffer, size);
}
