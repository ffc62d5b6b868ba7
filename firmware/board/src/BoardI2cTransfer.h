// One polling transfer on a board bus with the driver's default transaction: `txCount` bytes
// written, then `rxCount` read. 0, or -4 when the transfer did not succeed.
#pragma once

#include <stddef.h>

#include "board/src/Board.h"

namespace board {
Board_STATUS i2cTransfer(I2C_Handle h, uint32_t slave, const void* tx, size_t txCount, void* rx, size_t rxCount);
}  // namespace board
