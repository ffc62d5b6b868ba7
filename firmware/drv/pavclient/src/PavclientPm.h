// Power and clock requests to the device-management controller: device power states and
// resets, clock states, parents and frequencies. Each returns 0 when the controller
// acknowledged, else -1; outputs are written only on 0. The time-out goes to the transport
// unchanged (every caller in this firmware passes PAVCLIENT_WAIT_FOREVER).
#pragma once

#include <stdint.h>

#include "drv/pavclient/src/Pavclient.h"

// Set the software state of a clock; the request flags are `additionalFlag` with the
// acknowledge bit.
int32_t Pavclient_pmModuleClkRequest(uint32_t moduleId, uint32_t clockId, uint32_t state,
                                     uint32_t additionalFlag, uint32_t timeout);
// The clock's current state.
int32_t Pavclient_pmModuleGetClkStatus(uint32_t moduleId, uint32_t clockId, uint32_t* state,
                                       uint32_t timeout);
int32_t Pavclient_pmSetModuleClkParent(uint32_t moduleId, uint32_t clockId, uint32_t parent,
                                       uint32_t timeout);
// The current parent's clock id as its 8-bit field carries it (255 for 255 and above).
int32_t Pavclient_pmGetModuleClkParent(uint32_t moduleId, uint32_t clockId, uint32_t* parent,
                                       uint32_t timeout);
// The number of parents as its 8-bit field carries it.
int32_t Pavclient_pmGetModuleClkNumParent(uint32_t moduleId, uint32_t clockId,
                                          uint32_t* numParent, uint32_t timeout);
// Frequencies are asked for as the enclosing 10 Hz step (or exactly, on a multiple of 10).
int32_t Pavclient_pmSetModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t freqHz,
                                     uint32_t additionalFlag, uint32_t timeout);
// The frequency the controller would grant for `reqFreqHz`.
int32_t Pavclient_pmQueryModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t reqFreqHz,
                                       uint64_t* respFreqHz, uint32_t timeout);
int32_t Pavclient_pmGetModuleClkFreq(uint32_t moduleId, uint32_t clockId, uint64_t* freqHz,
                                     uint32_t timeout);
// `reqFlag` with the acknowledge bit: the acknowledge rule applies. 0: sent without asking
// for an answer, 0 once the transport delivered it. Any other value: -1, nothing sent.
int32_t Pavclient_pmSetModuleState(uint32_t moduleId, uint32_t state, uint32_t reqFlag,
                                   uint32_t timeout);
int32_t Pavclient_pmGetModuleState(uint32_t moduleId, uint32_t* moduleState,
                                   uint32_t* resetState, uint32_t* contextLossState,
                                   uint32_t timeout);
// `resetBit` is the value of the device's reset lines; 0 releases them.
int32_t Pavclient_pmSetModuleRst(uint32_t moduleId, uint32_t resetBit, uint32_t timeout);

// Pavclient_pmGetModuleClkFreq with the transport's time-out kept: 0, -4 (time-out) or -1.
// For the clock-rate library, whose callers tell a silent controller from a refusal.
int32_t Pavclient_pmGetModuleClkFreqStatus(uint32_t moduleId, uint32_t clockId, uint64_t* freqHz,
                                           uint32_t timeout);
