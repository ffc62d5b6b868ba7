// Shared by the UART driver's polling and interrupt-driven halves.
#pragma once

#include "drv/uart/UART.h"

namespace uart_v1 {

inline UART_V1_Object* objectOf(UART_Handle handle) { return static_cast<UART_V1_Object*>(handle->object); }
inline const UART_HwAttrs* attrsOf(UART_Handle handle) { return static_cast<const UART_HwAttrs*>(handle->hwAttrs); }
inline bool interruptDriven(UART_Handle handle) { return attrsOf(handle)->enableInterrupt == 1; }

// Called with interrupts masked. A write is in progress until its completion is reported,
// also while every byte is in the FIFO and the report waits for it to drain: a new write then
// would take the report away from the transaction it belongs to.
inline bool readInProgress(const UART_V1_Object* obj) { return obj->readSize != 0; }
inline bool writeInProgress(const UART_V1_Object* obj) { return obj->writeSize != 0 || obj->txDataSent == 1; }

// The transaction transfers of an interrupt-driven instance.
int32_t read2Interrupt(UART_Handle handle, UART_Transaction* transaction);
int32_t write2Interrupt(UART_Handle handle, UART_Transaction* transaction);

}  // namespace uart_v1
