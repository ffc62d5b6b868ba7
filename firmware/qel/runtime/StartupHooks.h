// The functions the runtime's start-up calls and the application defines: start-up reaches the
// application only through these, so the runtime depends on no application header.
#pragma once

extern "C" {
// The reset hook: sets bit 13 of the core's auxiliary control register. It runs before any
// data is initialised, so it uses nothing but code and constants.
void AnvlAppUtils_setDLFOBitInACTRLReg(void);
}
