// The four typed views of a port's 128 statistics counters (AnvlStats_PortStats): MAC port or
// host port, 2-port or 9-port switch. One u64 per counter in hardware order; the slots a
// variant lacks are reserved. Each view is listed once as a field list, from which both the
// record and its walk (the print-out) are built: C a counter, R reserved slots, A a
// per-priority array of eight.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "drv/anvl/src/AnvlStats.h"

// Slots 0..24 of a MAC port.
#define ANVL_STATS_MAC_RX_TX(C, R, A)                                                                   \
    C(rxGoodFrames) C(rxBcastFrames) C(rxMcastFrames) C(rxPauseFrames) C(rxCrcErrors) C(rxAlignCodeErrors) \
    C(rxOversizedFrames) C(rxJabberFrames) C(rxUndersizedFrames) C(rxFragments) C(tarnDrop)              \
    C(tarnOverrunDrop) C(rxOctets) C(txGoodFrames) C(txBcastFrames) C(txMcastFrames) C(txPauseFrames)     \
    C(txDeferredFrames) C(txCollisionFrames) C(txSingleCollFrames) C(txMultipleCollFrames)               \
    C(txExcessiveCollFrames) C(txLateCollFrames) C(rxIPGError) C(txCarrierSenseErrors)

// Slots 0..24 of the host port.
#define ANVL_STATS_HOST_RX_TX(C, R, A)                                                                   \
    C(rxGoodFrames) C(rxBcastFrames) C(rxMcastFrames) R(reserved4, 1) C(rxCrcErrors) R(reserved6, 1)      \
    C(rxOversizedFrames) R(reserved8, 1) C(rxUndersizedFrames) C(rxFragments) C(tarnDrop)                \
    C(tarnOverrunDrop) C(rxOctets) C(txGoodFrames) C(txBcastFrames) C(txMcastFrames) R(reserved17to25, 9)

// Slots 25..50, common to all four.
#define ANVL_STATS_COMMON(C, R, A)                                                                        \
    C(txOctets) C(octetsFrames64) C(octetsFrames65to127) C(octetsFrames128to255) C(octetsFrames256to511)  \
    C(octetsFrames512to1023) C(octetsFrames1024) C(netOctets) C(rxBottomOfFifoDrop) C(portMaskDrop)       \
    C(rxTopOfFifoDrop) C(tarnRateLimitDrop) C(tarnVidIngressDrop) C(tarnDAEqSADrop) C(tarnBlockDrop)      \
    C(tarnSecureDrop) C(tarnAuthDrop) C(tarnUnknownUcast) C(tarnUnknownUcastBcnt) C(tarnUnknownMcast)     \
    C(tarnUnknownMcastBcnt) C(tarnUnknownBcast) C(tarnUnknownBcastBcnt) C(tarnPolicyMatch)               \
    C(tarnPolicyMatchRed) C(tarnPolicyMatchYellow)

// Four arrays of eight fill 32 slots. Following txMemProtectError at slot 95, they take slots 96
// to 127, with txPri at 96, txPriBcnt at 104, txPriDrop at 112 and txPriDropBcnt at 120.
#define ANVL_STATS_PRIORITIES(C, R, A) A(txPri, 8) A(txPriBcnt, 8) A(txPriDrop, 8) A(txPriDropBcnt, 8)

// Slots 51..127 of the 9-port switch's views.
#define ANVL_STATS_9G_TAIL(C, R, A)                                                                       \
    C(tarnMultSADrop) C(tarnDualVlanDrop) C(tarnLenErrorDrop) C(tarnIpNextHdrDrop) C(tarnIPv4FragDrop)    \
    R(reserved57to80, 24) C(ietRxAssemblyErr) C(ietRxAssemblyOk) C(ietRxSmdError) C(ietRxFrag)           \
    C(ietTxHold) C(ietTxFrag) R(reserved87to95, 9) C(txMemProtectError) ANVL_STATS_PRIORITIES(C, R, A)

// The three parts must add up to 128 slots: 25 for receive and transmit, 26 common ones and 77 in
// the tail. The tail is 5 counters, 24 reserved, 6 counters, 9 reserved, 1 counter and 32 priority
// slots.
#define ANVL_STATS_MACPORT_9G(C, R, A) ANVL_STATS_MAC_RX_TX(C, R, A) ANVL_STATS_COMMON(C, R, A) ANVL_STATS_9G_TAIL(C, R, A)
// Differs from the MAC view only in its first 25 slots, where the host list puts reserved fields
// in place of the counters a host port lacks. Everything from slot 25 on has the same offset in
// both.
#define ANVL_STATS_HOSTPORT_9G(C, R, A) ANVL_STATS_HOST_RX_TX(C, R, A) ANVL_STATS_COMMON(C, R, A) ANVL_STATS_9G_TAIL(C, R, A)
// Slots 51 to 94 are reserved here, so txMemProtectError and the priority arrays keep the offsets
// they have on the 9-port switch: 25 + 26 + 44 + 1 + 32 = 128. Reserved names count from 1, so
// reserved52to95 covers slots 51 to 94.
#define ANVL_STATS_MACPORT_2G(C, R, A)                                                                   \
    ANVL_STATS_MAC_RX_TX(C, R, A) ANVL_STATS_COMMON(C, R, A) R(reserved52to95, 44) C(txMemProtectError)   \
    ANVL_STATS_PRIORITIES(C, R, A)
// The last 32 slots are reserved as well, since this variant has no priority counters. They still
// have to be listed to bring the record to its full 128 slots.
#define ANVL_STATS_HOSTPORT_2G(C, R, A)                                                                  \
    ANVL_STATS_HOST_RX_TX(C, R, A) ANVL_STATS_COMMON(C, R, A) R(reserved52to95, 44) C(txMemProtectError)  \
    R(reserved97to128, 32)

// These three macros are the record-building arguments of a field list: each turns one entry into
// a member declaration. Another set of three passed to the same list yields other code in the same
// field order.
#define ANVL_STATS_FIELD_C(name) uint64_t name;
// Declares the same kind of array as an A entry. The two stay separate entry kinds so that another
// expansion can treat reserved slots and priority counters differently.
#define ANVL_STATS_FIELD_R(name, n) uint64_t name[n];
#define ANVL_STATS_FIELD_A(name, n) uint64_t name[n];
// Expands a field list into a struct and checks its size against AnvlStats_PortStats. A dropped or
// extra slot therefore stops the build, though two swapped counters would pass, as the total stays
// the same.
#define ANVL_STATS_VIEW(type, LIST)                                                                      \
    typedef struct type {                                                                                \
        LIST(ANVL_STATS_FIELD_C, ANVL_STATS_FIELD_R, ANVL_STATS_FIELD_A)                                  \
    } type;                                                                                              \
    static_assert(sizeof(type) == sizeof(AnvlStats_PortStats), "a view covers the 128 counters");

// The four records come straight from the lists above, so a layout change belongs in a list and
// not here.
ANVL_STATS_VIEW(AnvlStats_MacPort_9g, ANVL_STATS_MACPORT_9G)
ANVL_STATS_VIEW(AnvlStats_MacPort_2g, ANVL_STATS_MACPORT_2G)
ANVL_STATS_VIEW(AnvlStats_HostPort_9g, ANVL_STATS_HOSTPORT_9G)
ANVL_STATS_VIEW(AnvlStats_HostPort_2g, ANVL_STATS_HOSTPORT_2G)

static_assert(offsetof(AnvlStats_MacPort_9g, txOctets) == 25 * 8);
// The offset checks pin the start of each group, catching a miscounted reserved run even when
// another run makes up the total. Here 25 + 26 = 51 slots come first, giving byte offset 408.
static_assert(offsetof(AnvlStats_MacPort_9g, tarnMultSADrop) == 51 * 8);
// 51 slots, 5 drop counters and 24 reserved slots come before this one.
static_assert(offsetof(AnvlStats_MacPort_9g, ietRxAssemblyErr) == 80 * 8);
static_assert(offsetof(AnvlStats_MacPort_9g, txMemProtectError) == 95 * 8);
// The last of the four priority arrays: 96 + 3 * 8 = 120.
static_assert(offsetof(AnvlStats_MacPort_9g, txPriDropBcnt) == 120 * 8);
// The one reserved slot at index 3 stands where the MAC view has rxPauseFrames, which keeps
// rxCrcErrors at slot 4 in both.
static_assert(offsetof(AnvlStats_HostPort_2g, rxCrcErrors) == 4 * 8);
static_assert(offsetof(AnvlStats_HostPort_2g, txOctets) == 25 * 8);
// The 44 reserved slots after slot 50 bring this counter to 51 + 44 = 95, the same place as in the
// 9-port views.
static_assert(offsetof(AnvlStats_HostPort_2g, txMemProtectError) == 95 * 8);
static_assert(offsetof(AnvlStats_MacPort_2g, txPri) == 96 * 8);
