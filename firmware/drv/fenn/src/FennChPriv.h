// What the channel modules share inside the driver: the class a channel type belongs to and
// the thread number of an external channel's destination thread.
#pragma once

#include "drv/fenn/src/FennCh.h"

namespace fenn_ch {

// The precedence every choice by class follows: block copy, external, transmit, receive.
enum class ChClass { BlkCopy, Ext, Tx, Rx };

inline ChClass classOf(uint32_t chType)
{
    if ((chType & FENN_CH_FLAG_BLK_COPY) != 0) return ChClass::BlkCopy;
    if ((chType & FENN_CH_FLAG_KEB) != 0) return ChClass::Ext;
    if ((chType & FENN_CH_FLAG_TX) != 0) return ChClass::Tx;
    return ChClass::Rx;
}

inline bool chOpen(Fenn_ChHandle ch) { return ch != nullptr && ch->chInitDone == FENN_INIT_DONE; }

// An external channel's destination thread as its configuration registers are addressed.
inline uint32_t kebThread(const Fenn_ChObj& ch) { return ch.peerThreadId & ~FENN_NUVI_DEST_THREAD_OFFSET; }

// Bit 31 of both stream-thread registers: enable, and real-time enable.
inline constexpr uint32_t kThreadEnableBit = 1u << 31;

}  // namespace fenn_ch
