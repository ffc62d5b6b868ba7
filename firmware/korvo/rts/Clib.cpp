// C library support: lock hooks, the host channel write and the stop at exit and abort.
//
// The lock hooks start as no-ops; the kernel start installs the counting runtime lock and the
// exit paths put the no-ops back. The processor's endless loop at exit is the SoC's halt.
#include "korvo/rts/Clib.h"

#include "vsoc/Cpu.h"

namespace {
zel_korvo_rts_LockFxn lockFxn = zel_korvo_rts_nop;
zel_korvo_rts_LockFxn unlockFxn = zel_korvo_rts_nop;
}  // namespace

void zel_korvo_rts_nop(void) {}

void zel_korvo_rts_registerLock(zel_korvo_rts_LockFxn fxn)
{
    lockFxn = fxn;
}

void zel_korvo_rts_registerUnlock(zel_korvo_rts_LockFxn fxn)
{
    unlockFxn = fxn;
}

void zel_korvo_rts_lock(void)
{
    lockFxn();
}

void zel_korvo_rts_unlock(void)
{
    unlockFxn();
}

int16_t zel_korvo_rts_HOSTwrite(qel_Int, const char* buf, qel_UInt len)
{
    constexpr qel_UInt kMaxRequest = 256;
    zel_korvo_rts_lock();
    int32_t n = vsoc_host_write(buf, len < kMaxRequest ? len : kMaxRequest);
    zel_korvo_rts_unlock();
    return static_cast<int16_t>(n);
}

// Nothing in the firmware registers with the C library's own at-exit list and it keeps no
// streams open, so its exit processing is only the stop.
void zel_korvo_rts_exit(qel_Int status)
{
    vsoc_halt(status);
}

void zel_korvo_rts_abort(void)
{
    vsoc_halt(zel_korvo_rts_ABORT_STATUS);
}
