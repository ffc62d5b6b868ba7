// Shared by the UART driver's polling and interrupt-driven halves.
#pragma once

#include "drv/uart/UART.h"

namespace uart_v1 {

inline UART_V1_Object* objectOf(UART_Handle handle) { return static_cast<UART_V1_Object*>(handle->object); }
inline const UART_HwAttrs* attrsOf(UART_Handle handle) { return static_cast<const UART_HwAttrs*>(handle->hwAttrs); }
inline bool interruptDriven(UART_Handle handle) { return attrsOf(handle)->enableInterrupt == 1; }

// The transaction transfers of an interrupt-driven instance.
int32_t read2Interrupt(UART_Handle handle, UART_Transaction* transaction);
int32_t write2Interrupt(UART_Handle handle, UART_Transaction* transaction);

}  // namespace uart_v1
