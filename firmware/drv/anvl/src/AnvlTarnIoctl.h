// The lookup engine's module as the rest of the driver and other cores see it: its 47 command
// ids with their records, its open configuration, and its open, close and command entry.
// Records are the command interface (other cores pass them through): natural alignment,
// one-byte flags and enumerations, each size asserted. The module's object, its command table
// and the operations its commands run are in AnvlTarnPriv.h.
//
// No locks: the driver's callers hold the instance mutex.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "drv/anvl/src/Anvl.h"
#include "drv/anvl/src/AnvlTarn.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnPolicer.h"

// Fixes the data contract of the lookup engine's command entry: the command numbers, the records
// that travel with them and the configuration taken at open. A caller opens the engine for a
// handle, passes that handle with a command number and its records, and closes the handle last.
// Larger records are built from small key records for addresses, VLANs, OUIs, IP addresses and
// EtherTypes, so a change to one key shifts the policer, mirroring and lookup records that embed
// it. AnvlTarn_PolicerMatchParams is the key by which set, get, delete, statistics, thread and
// inter-VLAN requests name a policer. The assertions after the records stop the build when one of
// the checked layouts moves.
inline constexpr uint32_t ANVL_TARN_MAGIC = 0x73CA4108u;
inline constexpr uint32_t ANVL_TARN_2G_MAX_TARN_ENTRIES = 64;
inline constexpr uint32_t ANVL_TARN_9G_MAX_TARN_ENTRIES = 1024;
// The policer code takes its bounds from the count in the status register, not from these two
// limits, so changing a number here does not move the range checks in AnvlTarnPolicer.cpp.
inline constexpr uint32_t ANVL_TARN_2G_MAX_POLICERS = 8;
inline constexpr uint32_t ANVL_TARN_9G_MAX_POLICERS = 96;
// Sizes the per-port arrays inside the trunk and rate-limit records as well as the open
// configuration. Changing it changes their asserted sizes: the rate-limit record is 8 + 9 * 16 =
// 152 bytes.
inline constexpr uint32_t ANVL_TARN_MAX_PORTS = 9;
// The highest accepted thread number, not a count: the checks refuse threadId > 63, so 0 to 63
// pass and 64 fails.
inline constexpr uint32_t ANVL_TARN_THREAD_MAX = 63;
// The sum of the delete bits in the policer code's classifier table: 0x2 + 0x8 + 0x10 + 0x20 +
// 0x40 + 0x80 + 0x100 + 0x200 = 0x3FA. A new classifier kind needs its bit added here, or deleting
// by thread would leave its entries behind.
inline constexpr uint32_t ANVL_TARN_DEL_ALL_CLASSIFIERS = 0x3FA;
inline constexpr uint32_t ANVL_TARN_NUM_IOCTLS = 47;

// Only the first value is given; the rest count up from it. Inserting or moving a command
// renumbers those after it, and a core built with the old numbers would then ask for a different
// command. New commands belong at the end, together with a new ANVL_TARN_NUM_IOCTLS and a new last
// name in the assertion below.
typedef enum ANVL_TARN_IOCTL_E : uint32_t {
    ANVL_TARN_IOCTL_ADD_UNICAST = ANVL_IOCTL_TARN_BASE,
    ANVL_TARN_IOCTL_ADD_MULTICAST,
    ANVL_TARN_IOCTL_ADD_VLAN,
    ANVL_TARN_IOCTL_ADD_OUI,
    ANVL_TARN_IOCTL_ADD_IPV4ADDR,
    ANVL_TARN_IOCTL_ADD_IPV6ADDR,
    ANVL_TARN_IOCTL_ADD_ETHERTYPE,
    ANVL_TARN_IOCTL_LOOKUP_UNICAST,
    ANVL_TARN_IOCTL_LOOKUP_MULTICAST,
    ANVL_TARN_IOCTL_LOOKUP_VLAN,
    ANVL_TARN_IOCTL_REMOVE_ADDR,
    ANVL_TARN_IOCTL_REMOVE_VLAN,
    ANVL_TARN_IOCTL_REMOVE_OUI,
    ANVL_TARN_IOCTL_REMOVE_IPV4ADDR,
    ANVL_TARN_IOCTL_REMOVE_IPV6ADDR,
    ANVL_TARN_IOCTL_REMOVE_ETHERTYPE,
    ANVL_TARN_IOCTL_SET_POLICER,
    ANVL_TARN_IOCTL_GET_POLICER,
    ANVL_TARN_IOCTL_DEL_POLICER,
    ANVL_TARN_IOCTL_DUMP_TABLE,
    ANVL_TARN_IOCTL_DUMP_POLICER_ENTRIES,
    ANVL_TARN_IOCTL_GET_POLICER_STATS,
    ANVL_TARN_IOCTL_SET_PORT_MIRROR_CFG,
    ANVL_TARN_IOCTL_SET_TRUNK_CFG,
    ANVL_TARN_IOCTL_SET_OAMLPBK_CFG,
    ANVL_TARN_IOCTL_DEL_ALL_ENTRIES,
    ANVL_TARN_IOCTL_SET_RX_FILTER,
    ANVL_TARN_IOCTL_GET_RX_FILTER,
    ANVL_TARN_IOCTL_SET_PORT_STATE,
    ANVL_TARN_IOCTL_SET_BCAST_MCAST_LIMIT,
    ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG,
    ANVL_TARN_IOCTL_AGE_TARN_ENTRIES,
    ANVL_TARN_IOCTL_SET_INTERVLAN_CFG,
    ANVL_TARN_IOCTL_GET_INTERVLAN_CFG,
    ANVL_TARN_IOCTL_DEL_LEARNT_ENTRIES,
    ANVL_TARN_IOCTL_SET_POLICER_THREADCFG,
    ANVL_TARN_IOCTL_GET_PORT_MACADDR,
    ANVL_TARN_IOCTL_DISABLE_PORT_MIRROR,
    ANVL_TARN_IOCTL_DISABLE_BCAST_MCAST_LIMIT,
    ANVL_TARN_IOCTL_SET_POLICER_GLOBAL_CONFIG,
    ANVL_TARN_IOCTL_GET_BCAST_MCAST_LIMIT,
    ANVL_TARN_IOCTL_GET_PORT_STATE,
    ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG,
    ANVL_TARN_IOCTL_PRINT_REGS,
    ANVL_TARN_IOCTL_GET_POLICER_GLOBAL_CONFIG,
    ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID,
    ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT,
} ANVL_TARN_IOCTL_E;
// With 47 commands the last one must be the base plus 46. This catches a command added or dropped
// without updating the count, but not two commands that swapped places.
static_assert(ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT == ANVL_IOCTL_TARN_BASE + ANVL_TARN_NUM_IOCTLS - 1);

// The one-byte underlying type is part of the record layout: AnvlTarn_SetPortStateInArgs is four
// bytes of port, one of state and three of padding, 8 in all.
typedef enum ANVL_TARN_PORTSTATE_E : uint8_t {
    ANVL_TARN_PORTSTATE_DISABLED = 0,
    ANVL_TARN_PORTSTATE_BLOCKED = 1,
    ANVL_TARN_PORTSTATE_LEARN = 2,
    ANVL_TARN_PORTSTATE_FORWARD = 3,
} ANVL_TARN_PORTSTATE_E;

typedef enum ANVL_TARN_FWDSTLVL_E : uint8_t {
    ANVL_TARN_FWDSTLVL_FORWARDING = 0,
    ANVL_TARN_FWDSTLVL_BLK_FWD_LRN = 1,
    ANVL_TARN_FWDSTLVL_FWD_LRN = 2,
} ANVL_TARN_FWDSTLVL_E;

// These are separate choices, not bits to combine: 1 | 2 gives 3, which is MULTICAST and not
// DIRECT with BROADCAST.
typedef enum ANVL_TARN_RXFILTER_E : uint8_t {
    ANVL_TARN_RXFILTER_NOTHING = 0,
    ANVL_TARN_RXFILTER_DIRECT = 1,
    ANVL_TARN_RXFILTER_BROADCAST = 2,
    ANVL_TARN_RXFILTER_MULTICAST = 3,
    ANVL_TARN_RXFILTER_ALLMULTICAST = 4,
    ANVL_TARN_RXFILTER_ALL = 5,
} ANVL_TARN_RXFILTER_E;

// The policer code tests for IPV4 and takes the IPv6 path for whatever else the byte holds, so a
// third kind would need new branches there.
typedef enum ANVL_TARN_IPADDR_CLASSIFIER_E : uint8_t {
    ANVL_TARN_IPADDR_CLASSIFIER_IPV4 = 0,
    ANVL_TARN_IPADDR_CLASSIFIER_IPV6 = 1,
} ANVL_TARN_IPADDR_CLASSIFIER_E;

// Selects which member of AnvlTarn_MirrorMatchParams is read. A value outside this list is refused
// with ANVL_EINVALIDPARAMS when the mirror entry is looked up.
typedef enum ANVL_TARN_TBLENTRYTYPE_E : uint8_t {
    ANVL_TARN_TBLENTRYTYPE_ADDR = 0,
    ANVL_TARN_TBLENTRYTYPE_VLAN = 1,
    ANVL_TARN_TBLENTRYTYPE_ETHERTYPE = 2,
    ANVL_TARN_TBLENTRYTYPE_OUI = 3,
    ANVL_TARN_TBLENTRYTYPE_IPV4 = 4,
    ANVL_TARN_TBLENTRYTYPE_IPV6 = 5,
} ANVL_TARN_TBLENTRYTYPE_E;

// The percentages follow 100 / (value + 1), rounded: value 2 gives 33, value 5 gives 17 and value
// 7 gives 13. The number itself goes into the policer control register after masking with 7, so
// the values cannot be reordered.
typedef enum ANVL_TARN_POLICER_YELLOWTHRESH_E : uint8_t {
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_100 = 0,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_50 = 1,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_33 = 2,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_25 = 3,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_20 = 4,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_17 = 5,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_14 = 6,
    ANVL_TARN_POLICER_YELLOWTHRESH_DROP_PERCENT_13 = 7,
} ANVL_TARN_POLICER_YELLOWTHRESH_E;

// Written to the policer control register as a two-bit number, so the values are fixed by the
// hardware field. Mode 3 is the one that also programs policer 0 with the rates in noMatchPolicer.
typedef enum ANVL_TARN_POLICER_NOMATCH_MODE_E : uint8_t {
    ANVL_TARN_POLICER_NOMATCH_MODE_GREEN = 0,
    ANVL_TARN_POLICER_NOMATCH_MODE_YELLOW = 1,
    ANVL_TARN_POLICER_NOMATCH_MODE_RED = 2,
    ANVL_TARN_POLICER_NOMATCH_MODE_UNREGULATED_TRAFFIC_POLICER = 3,
} ANVL_TARN_POLICER_NOMATCH_MODE_E;

// Key and entry records.
typedef struct AnvlTarn_MacAddrInfo {
    uint8_t addr[6];
    // Starts at offset 8, after six address bytes and two of padding. Address searches take the
    // address and this VLAN together, so the same address under another VLAN is a different key.
    uint32_t vlanId;
} AnvlTarn_MacAddrInfo;
typedef struct AnvlTarn_VlanIdInfo {
    uint32_t vlanId;
    // Part of the key: the same VLAN number is searched separately as an outer and as an inner
    // VLAN.
    Anvl_Bool outerVlanFlag;
} AnvlTarn_VlanIdInfo;
typedef struct AnvlTarn_OuiEntryInfo {
    uint8_t ouiAddr[3];
} AnvlTarn_OuiEntryInfo;
typedef struct AnvlTarn_Ipv4EntryInfo {
    uint8_t ipv4Addr[4];
    // Passed beside the address both when an entry is added and when it is searched for. The
    // policer code searches again after adding and expects the same entry back, so the two calls
    // must use the same count.
    uint32_t numLSBIgnoreBits;
} AnvlTarn_Ipv4EntryInfo;
typedef struct AnvlTarn_Ipv6EntryInfo {
    uint8_t ipv6Addr[16];
    uint32_t numLSBIgnoreBits;
} AnvlTarn_Ipv6EntryInfo;
typedef struct AnvlTarn_EtherTypeEntryInfo {
    uint32_t etherType;
} AnvlTarn_EtherTypeEntryInfo;
typedef struct AnvlTarn_UcastEntryInfo {
    uint32_t portNum;
    Anvl_Bool blocked;
    Anvl_Bool secure;
    Anvl_Bool super;
    Anvl_Bool ageable;
    Anvl_Bool trunk;
} AnvlTarn_UcastEntryInfo;
// The two one-byte members share the first word, and two bytes of padding put portMask at offset
// 4; that is how three words hold four members.
typedef struct AnvlTarn_McastEntryInfo {
    Anvl_Bool superFlag;
    ANVL_TARN_FWDSTLVL_E fwdState;
    uint32_t portMask;
    uint32_t numIgnBits;
} AnvlTarn_McastEntryInfo;
typedef struct AnvlTarn_VlanEntryInfo {
    AnvlTarn_VlanIdInfo vlanIdInfo;
    uint32_t vlanMemberList;
    uint32_t unregMcastFloodMask;
    uint32_t regMcastFloodMask;
    uint32_t forceUntaggedEgressMask;
    uint32_t noLearnMask;
    Anvl_Bool vidIngressCheck;
    Anvl_Bool limitIPNxtHdr;
    Anvl_Bool disallowIPFragmentation;
} AnvlTarn_VlanEntryInfo;
// The alias makes a port's default VLAN settings share the VLAN entry layout, so a member added
// for VLAN entries also grows AnvlTarn_PortConfig and the open configuration.
typedef AnvlTarn_VlanEntryInfo AnvlTarn_PortVlanConfig;
typedef struct AnvlTarn_AddEntryOutArgs {
    uint32_t tarnEntryIndex;
} AnvlTarn_AddEntryOutArgs;

// Lookup records.
typedef struct AnvlTarn_GetUcastEntryOutArgs {
    AnvlTarn_UcastEntryInfo unicastInfo;
    bool touched;
    uint32_t tarnEntryIndex;
} AnvlTarn_GetUcastEntryOutArgs;
typedef struct AnvlTarn_GetMcastEntryInArgs {
    AnvlTarn_MacAddrInfo addr;
    uint32_t numIgnBits;
} AnvlTarn_GetMcastEntryInArgs;
typedef struct AnvlTarn_GetMcastEntryOutArgs {
    AnvlTarn_McastEntryInfo outInfo;
    uint32_t tarnIndex;
} AnvlTarn_GetMcastEntryOutArgs;
// Repeats the VLAN entry's members without the key and with the table index at the end, which
// makes 28 bytes instead of 32. A new VLAN property has to be added both here and in
// AnvlTarn_VlanEntryInfo.
typedef struct AnvlTarn_GetVlanEntryOutArgs {
    uint32_t vlanMemberList;
    uint32_t unregMcastFloodMask;
    uint32_t regMcastFloodMask;
    uint32_t forceUntaggedEgressMask;
    uint32_t noLearnMask;
    bool vidIngressCheck;
    bool limitIPNxtHdr;
    bool disallowIPFragmentation;
    uint32_t tarnEntryIndex;
} AnvlTarn_GetVlanEntryOutArgs;
typedef struct AnvlTarn_SetUcastEntryInArgs {
    AnvlTarn_MacAddrInfo addr;
    AnvlTarn_UcastEntryInfo info;
} AnvlTarn_SetUcastEntryInArgs;
typedef struct AnvlTarn_SetMcastEntryInArgs {
    AnvlTarn_MacAddrInfo addr;
    AnvlTarn_McastEntryInfo info;
} AnvlTarn_SetMcastEntryInArgs;

// Policer and classifier records.
typedef struct AnvlTarn_MacSrcAddrClassifierInfo {
    AnvlTarn_MacAddrInfo addr;
    uint32_t ingressPortNum;
} AnvlTarn_MacSrcAddrClassifierInfo;
typedef struct AnvlTarn_MacDstAddrClassifierInfo {
    AnvlTarn_MacAddrInfo addr;
    uint32_t egressPortNum;
} AnvlTarn_MacDstAddrClassifierInfo;
typedef struct AnvlTarn_IpAddrClassifierInfo {
    // Tells which of the two members below is read. They lie side by side and not in a union, so
    // the record is 4 + 8 + 20 = 32 bytes for either kind, and the member not selected is ignored.
    ANVL_TARN_IPADDR_CLASSIFIER_E ipAddrtype;
    AnvlTarn_Ipv4EntryInfo ipv4;
    AnvlTarn_Ipv6EntryInfo ipv6;
} AnvlTarn_IpAddrClassifierInfo;

// Bits for policerMatchEnableMask. The policer search compares this mask directly with the valid
// bits of the hardware entry, so both sets must keep one layout. The delete mask is numbered
// differently for the OUI: it is 0x4 here and 0x2 there.
enum : uint32_t {
    ANVL_TARN_POLICER_MATCH_PORT = 0x1,
    ANVL_TARN_POLICER_MATCH_PRI = 0x2,
    ANVL_TARN_POLICER_MATCH_OUI = 0x4,
    ANVL_TARN_POLICER_MATCH_DST_MAC = 0x8,
    ANVL_TARN_POLICER_MATCH_SRC_MAC = 0x10,
    ANVL_TARN_POLICER_MATCH_OVLAN = 0x20,
    ANVL_TARN_POLICER_MATCH_IVLAN = 0x40,
    ANVL_TARN_POLICER_MATCH_ETHERTYPE = 0x80,
    ANVL_TARN_POLICER_MATCH_SRC_IP = 0x100,
    ANVL_TARN_POLICER_MATCH_DST_IP = 0x200,
    ANVL_TARN_POLICER_MATCH_ALL = 0x3FF,
};

typedef struct AnvlTarn_PolicerMatchParams {
    // Only members whose bit is set here take part in a match, so the others may hold anything.
    // Bits beyond ANVL_TARN_POLICER_MATCH_ALL are dropped by the policer search.
    uint32_t policerMatchEnableMask;
    uint32_t portNum;
    Anvl_Bool portIsTrunk;
    // Accepted from 0 to 7 when a policer is made; a larger value fails the creation, which then
    // undoes itself.
    uint32_t priority;
    // Three bytes at offset 16. One byte of padding follows, which puts srcMacAddr at the asserted
    // offset 20.
    AnvlTarn_OuiEntryInfo oui;
    AnvlTarn_MacSrcAddrClassifierInfo srcMacAddr;
    AnvlTarn_MacDstAddrClassifierInfo dstMacAddr;
    uint32_t ivlanId;
    uint32_t ovlanId;
    AnvlTarn_EtherTypeEntryInfo etherType;
    AnvlTarn_IpAddrClassifierInfo srcIp;
    AnvlTarn_IpAddrClassifierInfo dstIp;
} AnvlTarn_PolicerMatchParams;
typedef struct AnvlTarn_SetPolicerEntryInArgs {
    AnvlTarn_PolicerMatchParams policerMatch;
    // When false, threadId is not looked at. When true, the match needs at least one criterion,
    // because a thread is refused on a policer that has none.
    Anvl_Bool threadIdEnable;
    uint32_t threadId;
    uint32_t peakRateInBitsPerSec;
    uint32_t commitRateInBitsPerSec;
} AnvlTarn_SetPolicerEntryInArgs;
// An index is written only for a criterion present in the request's mask, so the rest keep what
// the caller put there. After a failed request the members may name entries that the undo has
// already removed.
typedef struct AnvlTarn_SetPolicerEntryOutArgs {
    uint32_t ouiTarnEntryIndex;
    uint32_t srcMacTarnEntryIndex;
    uint32_t dstMacTarnEntryIndex;
    uint32_t ivlanTarnEntryIndex;
    uint32_t ovlanTarnEntryIndex;
    uint32_t etherTypeTarnEntryIndex;
    uint32_t srcIpTarnEntryIndex;
    uint32_t dstIpTarnEntryIndex;
    uint32_t policerEntryIndex;
} AnvlTarn_SetPolicerEntryOutArgs;
typedef struct AnvlTarn_GetPolicerEntryOutArgs {
    // Copied from the request, not rebuilt from the hardware. A policer that has further criteria
    // can satisfy the request too, and this mask does not show them.
    uint32_t policerMatchEnableMask;
    uint32_t port;
    bool portIsTrunk;
    uint32_t priority;
    uint32_t ouiTarnEntryIndex;
    uint32_t srcMacTarnEntryIndex;
    uint32_t dstMacTarnEntryIndex;
    uint32_t ivlanTarnEntryIndex;
    uint32_t ovlanTarnEntryIndex;
    uint32_t etherTypeTarnEntryIndex;
    uint32_t srcIpTarnEntryIndex;
    uint32_t dstIpTarnEntryIndex;
    bool threadIdEnable;
    uint32_t threadId;
    // Computed back from the stored increment, so it can be slightly below the rate that was set.
    uint32_t peakRateInBitsPerSec;
    uint32_t commitRateInBitsPerSec;
    uint32_t policerEntryIndex;
    bool egressOpEnabled;
    uint32_t egressOpcode;
    bool enableTTLCheck;
    uint32_t egressTrunkIndex;
    uint32_t destPortMask;
} AnvlTarn_GetPolicerEntryOutArgs;
// These commands answer by reading the policer back through AnvlTarn_getPolicer, which is why
// their results share its record.
typedef AnvlTarn_GetPolicerEntryOutArgs AnvlTarn_SetInterVLANConfigOutArgs;
typedef AnvlTarn_GetPolicerEntryOutArgs AnvlTarn_SetPolicerThreadConfigOutArgs;
typedef AnvlTarn_GetPolicerEntryOutArgs AnvlTarn_BlockClassifierHostPortOutArgs;
typedef struct AnvlTarn_DelPolicerEntryInArgs {
    AnvlTarn_PolicerMatchParams policerMatch;
    // Says which classifier entries may go with the policer: OUI 0x2, destination MAC 0x8, source
    // MAC 0x10, outer VLAN 0x20, inner VLAN 0x40, EtherType 0x80, source IP 0x100, destination IP
    // 0x200. An entry that another policer still names stays whatever the mask says.
    uint32_t delTarnEntryMask;
} AnvlTarn_DelPolicerEntryInArgs;
typedef struct AnvlTarn_GetPolicerStatsInArgs {
    AnvlTarn_PolicerMatchParams policerInfo;
    Anvl_Bool clearStats;
} AnvlTarn_GetPolicerStatsInArgs;
typedef struct AnvlTarn_GetPolicerStatsOutArgs {
    // The three results are flags and not counters: they say that a hit was recorded since the
    // last clear, not how many.
    bool policerHit;
    bool policerRedHit;
    bool policerYellowHit;
} AnvlTarn_GetPolicerStatsOutArgs;
typedef struct AnvlTarn_SetPolicerThreadConfigInArgs {
    AnvlTarn_PolicerMatchParams policerMatch;
    Anvl_Bool threadIdEnable;
    uint32_t threadId;
} AnvlTarn_SetPolicerThreadConfigInArgs;
// AnvlTarn_blockClassifierToHostPort fills this record by position, so reordering the members
// would silently move its values, for example its route index 1 into destPortMask.
typedef struct AnvlTarn_SetInterVLANConfigInArgs {
    AnvlTarn_PolicerMatchParams policerMatch;
    Anvl_Bool enableTTLCheck;
    uint32_t destPortMask;
    uint32_t routeIndex;
    uint32_t egressTrunkIndex;
} AnvlTarn_SetInterVLANConfigInArgs;
typedef struct AnvlTarn_UnregulatedTrafficPolicer {
    uint32_t peakRateInBitsPerSec;
    uint32_t commitRateInBitsPerSec;
} AnvlTarn_UnregulatedTrafficPolicer;
typedef struct AnvlTarn_PolicerGlobalConfig {
    Anvl_Bool policingEnable;
    Anvl_Bool yellowDropEnable;
    Anvl_Bool redDropEnable;
    ANVL_TARN_POLICER_YELLOWTHRESH_E yellowThresh;
    ANVL_TARN_POLICER_NOMATCH_MODE_E policerNoMatchMode;
    // Read on a set only in the unregulated-traffic mode. On a get in another mode it is left as
    // the caller passed it.
    AnvlTarn_UnregulatedTrafficPolicer noMatchPolicer;
} AnvlTarn_PolicerGlobalConfig;
typedef AnvlTarn_PolicerGlobalConfig AnvlTarn_SetPolicerGlobalConfigInArgs;
typedef AnvlTarn_PolicerGlobalConfig AnvlTarn_GetPolicerGlobalConfigOutArgs;
typedef struct AnvlTarn_SetDefaultThreadConfigInArgs {
    Anvl_Bool defaultThreadEnable;
    uint32_t threadId;
    // This flag and the next are written only where the block supports flow priority. Elsewhere a
    // set ignores them and still succeeds, and a get reports both as false.
    Anvl_Bool enablePriorityOR;
    Anvl_Bool disableMacPortDefaultThread;
} AnvlTarn_SetDefaultThreadConfigInArgs;
typedef AnvlTarn_SetDefaultThreadConfigInArgs AnvlTarn_GetDefaultThreadConfigOutArgs;

// Port and filter records.
typedef struct AnvlTarn_MirrorMatchParams {
    ANVL_TARN_TBLENTRYTYPE_E entryType;
    // The address and VLAN are the key; egressPortNum matters only when the address is absent and
    // an entry has to be added for it.
    AnvlTarn_MacDstAddrClassifierInfo macAddrInfo;
    AnvlTarn_VlanIdInfo vlanIdInfo;
    AnvlTarn_Ipv4EntryInfo ipv4Info;
    AnvlTarn_Ipv6EntryInfo ipv6Info;
    AnvlTarn_OuiEntryInfo ouiInfo;
    AnvlTarn_EtherTypeEntryInfo etherTypeInfo;
} AnvlTarn_MirrorMatchParams;
typedef struct AnvlTarn_SetPortMirroringConfigInArgs {
    Anvl_Bool enableSrc;
    Anvl_Bool enableDst;
    Anvl_Bool enableMatch;
    uint32_t destPortNum;
    uint32_t toPortNum;
    AnvlTarn_MirrorMatchParams matchParams;
    uint32_t srcPortNumMask;
} AnvlTarn_SetPortMirroringConfigInArgs;
typedef struct AnvlTarn_SetTrunkConfigInArgs {
    uint32_t trunkId;
    uint32_t numPorts;
    uint32_t trunkPortIndex[ANVL_TARN_MAX_PORTS];
    uint32_t trunkHashBase;
    Anvl_Bool enableDstIP;
    Anvl_Bool enableSrcIP;
    Anvl_Bool enableInnerVLAN;
    Anvl_Bool enablePri;
    Anvl_Bool enableSrc;
    Anvl_Bool enableDst;
} AnvlTarn_SetTrunkConfigInArgs;
typedef struct AnvlTarn_SetOAMLoopbackInArgs {
    uint32_t enableLpbkPortMask;
} AnvlTarn_SetOAMLoopbackInArgs;
typedef struct AnvlTarn_HostRxFilterParams {
    ANVL_TARN_RXFILTER_E rxFilter;
} AnvlTarn_HostRxFilterParams;
typedef struct AnvlTarn_SetPortStateInArgs {
    uint32_t portNum;
    ANVL_TARN_PORTSTATE_E portState;
} AnvlTarn_SetPortStateInArgs;
typedef struct AnvlTarn_GetPortStateInArgs {
    uint32_t portNum;
} AnvlTarn_GetPortStateInArgs;
typedef struct AnvlTarn_GetPortStateOutArgs {
    ANVL_TARN_PORTSTATE_E portState;
} AnvlTarn_GetPortStateOutArgs;
typedef struct AnvlTarn_PortBcastMcastRateLimitParams {
    uint32_t portNum;
    Anvl_Bool enableBRateLimitForPort;
    Anvl_Bool enableMRateLimitForPort;
    uint32_t bcastLimitNumPktsPerSec;
    uint32_t mcastLimitNumPktsPerSec;
} AnvlTarn_PortBcastMcastRateLimitParams;
typedef struct AnvlTarn_SetBcastMcastRateLimitInArgs {
    Anvl_Bool rateLimitAtTxPort;
    uint32_t numPorts;
    // Holds nine records, so a numPorts above ANVL_TARN_MAX_PORTS would point past the end of the
    // array.
    AnvlTarn_PortBcastMcastRateLimitParams portPrms[ANVL_TARN_MAX_PORTS];
} AnvlTarn_SetBcastMcastRateLimitInArgs;
typedef struct AnvlTarn_GetBcastMcastRateLimitOutArgs {
    bool rateLimitEnabled;
    bool rateLimitAtTxPort;
    uint32_t numPorts;
    AnvlTarn_PortBcastMcastRateLimitParams portPrms[ANVL_TARN_MAX_PORTS];
} AnvlTarn_GetBcastMcastRateLimitOutArgs;
typedef struct AnvlTarn_DelLearntEntriesInArgs {
    uint32_t portNum;
} AnvlTarn_DelLearntEntriesInArgs;
typedef struct AnvlTarn_GetPortMacAddrInArgs {
    uint32_t portNum;
    // A pointer carried inside a command record: the core that runs the command must be able to
    // reach this memory at the same address, and it must stay valid until the command ends.
    AnvlTarn_MacAddrInfo* macAddr;
    uint32_t maxNumAddr;
} AnvlTarn_GetPortMacAddrInArgs;
typedef struct AnvlTarn_GetPortMacAddrOutArgs {
    AnvlTarn_MacAddrInfo* macAddr;
    uint32_t addrCount;
    uint32_t totalPortMacAddrCount;
} AnvlTarn_GetPortMacAddrOutArgs;

static_assert(sizeof(AnvlTarn_MacAddrInfo) == 12 && sizeof(AnvlTarn_VlanIdInfo) == 8);
static_assert(sizeof(AnvlTarn_OuiEntryInfo) == 3 && sizeof(AnvlTarn_Ipv4EntryInfo) == 8);
static_assert(sizeof(AnvlTarn_Ipv6EntryInfo) == 20 && sizeof(AnvlTarn_UcastEntryInfo) == 12);
static_assert(sizeof(AnvlTarn_McastEntryInfo) == 12 && sizeof(AnvlTarn_VlanEntryInfo) == 32);
static_assert(sizeof(AnvlTarn_GetUcastEntryOutArgs) == 20 && sizeof(AnvlTarn_GetMcastEntryInArgs) == 16);
static_assert(sizeof(AnvlTarn_GetMcastEntryOutArgs) == 16 && sizeof(AnvlTarn_GetVlanEntryOutArgs) == 28);
static_assert(sizeof(AnvlTarn_SetUcastEntryInArgs) == 24 && sizeof(AnvlTarn_SetMcastEntryInArgs) == 24);
static_assert(sizeof(AnvlTarn_IpAddrClassifierInfo) == 32 && sizeof(AnvlTarn_PolicerMatchParams) == 128);
// The total size alone would not notice two members of equal size changing places, so the two
// offsets pin the middle and the end: dstIp at 96 plus its 32 bytes gives 128.
static_assert(offsetof(AnvlTarn_PolicerMatchParams, srcMacAddr) == 20 &&
              offsetof(AnvlTarn_PolicerMatchParams, dstIp) == 96);
static_assert(sizeof(AnvlTarn_SetPolicerEntryInArgs) == 144 && sizeof(AnvlTarn_SetPolicerEntryOutArgs) == 36);
static_assert(sizeof(AnvlTarn_GetPolicerEntryOutArgs) == 88 && sizeof(AnvlTarn_DelPolicerEntryInArgs) == 132);
static_assert(sizeof(AnvlTarn_GetPolicerStatsInArgs) == 132 && sizeof(AnvlTarn_GetPolicerStatsOutArgs) == 3);
static_assert(sizeof(AnvlTarn_SetPolicerThreadConfigInArgs) == 136);
static_assert(sizeof(AnvlTarn_SetInterVLANConfigInArgs) == 144 && sizeof(AnvlTarn_PolicerGlobalConfig) == 16);
static_assert(sizeof(AnvlTarn_SetDefaultThreadConfigInArgs) == 12 && sizeof(AnvlTarn_MirrorMatchParams) == 64);
static_assert(sizeof(AnvlTarn_SetPortMirroringConfigInArgs) == 80 && sizeof(AnvlTarn_SetTrunkConfigInArgs) == 56);
static_assert(sizeof(AnvlTarn_SetPortStateInArgs) == 8 && sizeof(AnvlTarn_PortBcastMcastRateLimitParams) == 16);
static_assert(sizeof(AnvlTarn_SetBcastMcastRateLimitInArgs) == 152 &&
              sizeof(AnvlTarn_GetBcastMcastRateLimitOutArgs) == 152);
// Both records are three words only where a pointer takes four bytes. A build with 8-byte pointers
// stops here.
static_assert(sizeof(AnvlTarn_GetPortMacAddrInArgs) == 12 && sizeof(AnvlTarn_GetPortMacAddrOutArgs) == 12);

// The open configuration.
typedef struct AnvlTarn_AgingConfig {
    Anvl_Bool enableAutoAging;
    uint32_t agingPeriodInMs;
} AnvlTarn_AgingConfig;
typedef struct AnvlTarn_InitVlanConfig {
    bool tarnVlanAwareMode;
    bool anvlVlanAwareMode;
    bool autoLearnWithVLAN;
    bool unknownVlanNoLearn;
    uint32_t unknownForceUntaggedEgressMask;
    uint32_t unknownRegMcastFloodMask;
    uint32_t unknownUnregMcastFloodMask;
    uint32_t unknownVlanMemberListMask;
} AnvlTarn_InitVlanConfig;
typedef struct AnvlTarn_MalformedPktSecurityConfig {
    Anvl_Bool disableSrcMcastDrop;
    Anvl_Bool enableBadLenPktDrop;
} AnvlTarn_MalformedPktSecurityConfig;
typedef struct AnvlTarn_IPPktSecurityConfig {
    Anvl_Bool enableDefaultNoFragment;
    Anvl_Bool enableDefaultNxtHdrWhitelist;
    uint32_t ipNxtHdrWhitelistCount;
    // Room for four header values, so ipNxtHdrWhitelistCount has to stay within 0 to 4.
    uint8_t ipNxtHdrWhitelist[4];
} AnvlTarn_IPPktSecurityConfig;
typedef struct AnvlTarn_MacAuthConfig {
    Anvl_Bool enableAuthMode;
    uint32_t macAuthDisableMask;
} AnvlTarn_MacAuthConfig;
typedef struct AnvlTarn_NetworkSecurityConfig {
    Anvl_Bool hostOuiNoMatchDeny;
    Anvl_Bool enableVid0Mode;
    AnvlTarn_MalformedPktSecurityConfig malformedPktCfg;
    AnvlTarn_IPPktSecurityConfig ipPktCfg;
    AnvlTarn_MacAuthConfig macAuthCfg;
} AnvlTarn_NetworkSecurityConfig;
typedef struct AnvlTarn_PortLearningSecurityConfig {
    Anvl_Bool noLearn;
    Anvl_Bool noSaUpdateEnable;
} AnvlTarn_PortLearningSecurityConfig;
typedef struct AnvlTarn_PortVlanSecurityConfig {
    Anvl_Bool vidIngressCheck;
    Anvl_Bool dropUntagged;
    Anvl_Bool dropDualVlan;
    Anvl_Bool dropDoubleVlan;
} AnvlTarn_PortVlanSecurityConfig;
typedef struct AnvlTarn_PortMacModeConfig {
    Anvl_Bool macOnlyCafEnable;
    Anvl_Bool macOnlyEnable;
} AnvlTarn_PortMacModeConfig;
typedef struct AnvlTarn_PortConfig {
    AnvlTarn_PortLearningSecurityConfig learningCfg;
    AnvlTarn_PortVlanSecurityConfig vlanCfg;
    AnvlTarn_PortMacModeConfig macModeCfg;
    AnvlTarn_PortVlanConfig pvidCfg;
} AnvlTarn_PortConfig;
typedef struct AnvlTarn_Config {
    uint32_t modeFlags;
    AnvlTarn_PolicerGlobalConfig policerGlobalConfig;
    AnvlTarn_AgingConfig agingConfig;
    AnvlTarn_InitVlanConfig vlanConfig;
    AnvlTarn_NetworkSecurityConfig nwSecCfg;
    // Indexed by port with a fixed nine elements, also on a device with fewer ports, so the
    // configuration has one size for all types.
    AnvlTarn_PortConfig portCfg[ANVL_TARN_MAX_PORTS];
} AnvlTarn_Config;

void AnvlTarn_initParams(AnvlTarn_Config* cfg);
// nullptr when the type's lookup engine is already open. Brings the block to its defined state.
AnvlTarn_Handle AnvlTarn_open(Anvl_Type anvlType, const AnvlTarn_Config* cfg);
// -3 for nullptr or a closed engine; deletes every policer and entry and disables every port.
int32_t AnvlTarn_close(AnvlTarn_Handle hTarn);
// The command arrives as a plain uint32_t, so the compiler cannot check that it is one of
// ANVL_TARN_IOCTL_E or that the records in prms belong to it.
int32_t AnvlTarn_ioctl(AnvlTarn_Handle hTarn, uint32_t cmd, const Anvl_IoctlPrms* prms);
