// Lookup-engine entry operations: find, add and clear the address, VLAN and classifier entries
// of the hardware table, the free-entry search, the table-wide delete, the multicast host-port
// update, the VLAN flood-mask placement, and the address transformations they share. The
// hardware table is the only record: every search walks it from index 0 and the lowest
// matching index wins. No locks: callers hold the driver mutex.
//
// Adds reuse an existing entry only when it is the same entry: the same address in the same
// VLAN form (VLAN-independent, or the same VLAN), or the same classifier value with the same
// ignore count. They never rewrite an entry of another VLAN or kind.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlTypes.h"
#include "oku/src/ip/anvl/V5/priv/OkuTarnTable.h"

typedef enum ANVL_TARN_ADDR_TYPE {
    ANVL_TARN_ADDR_TYPE_SRC = 0,
    ANVL_TARN_ADDR_TYPE_DST = 1,
} ANVL_TARN_ADDR_TYPE;

inline constexpr uint32_t ANVL_TARN_VLAN_ID_MAX = 4095;
inline constexpr uint32_t ANVL_TARN_MCAST_IGN_BITS_MAX = 10;
inline constexpr uint32_t ANVL_TARN_PORT_MASK = 0x1FF;

// Switch type, table layout and port count of a lookup engine.
const AnvlSoc_AnvlIpInfo* AnvlTarn_getAnvlIpInfoFromBaseAddr(const OKU_TarnRegs* regs);
Anvl_Type AnvlTarn_getAnvlType(const OKU_TarnRegs* regs);
uint32_t AnvlTarn_getTarnTableType(const OKU_TarnRegs* regs);
uint32_t AnvlTarn_getNumPorts(Anvl_Type anvlType);
uint32_t AnvlTarn_getMaxTarnEntries(const OKU_TarnRegs* regs);

int32_t AnvlTarn_getFreeEntry(OKU_TarnRegs* regs, uint32_t* entry);
// Also forgets what policers changed in the entry (below). An index at or past the entry
// count clears nothing and is traced as an error.
void AnvlTarn_clearTableEntry(OKU_TarnRegs* regs, uint32_t entry);
int32_t AnvlTarn_delAllEntries(OKU_TarnRegs* regs);

// What the policers that use an address entry as a classifier changed in it: a learnt entry
// they made static, or an entry they added. Kept per entry until the entry is cleared, so the
// last policer to let go of it can give it back.
typedef enum AnvlTarn_PolicerAddrChange : uint8_t {
    ANVL_TARN_POLICER_ADDR_UNCHANGED = 0,
    ANVL_TARN_POLICER_ADDR_MADE_STATIC = 1,
    ANVL_TARN_POLICER_ADDR_ADDED = 2,
} AnvlTarn_PolicerAddrChange;
inline constexpr uint32_t ANVL_TARN_MAX_ENTRIES = 1024;
AnvlTarn_PolicerAddrChange AnvlTarn_getPolicerAddrChange(const OKU_TarnRegs* regs, uint32_t entry);
void AnvlTarn_setPolicerAddrChange(const OKU_TarnRegs* regs, uint32_t entry, AnvlTarn_PolicerAddrChange change);
void AnvlTarn_forgetPolicerAddrChanges(const OKU_TarnRegs* regs);
// Sets the ageable flag of a unicast address entry; false, with nothing written, for any
// other entry or when the flag already has that value.
bool AnvlTarn_setAddrAgeable(OKU_TarnRegs* regs, uint32_t entry, bool ageable);

// Any VLAN when vlanId is 0 or above 4095. The address searches skip OUI entries.
int32_t AnvlTarn_findAddr(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t* entry);
int32_t AnvlTarn_addUcastAddr(OKU_TarnRegs* regs, uint32_t portNum, const uint8_t macAddr[6], uint32_t vlanId,
                              uint32_t blocked, uint32_t secure, uint32_t ageable, uint32_t trunk, uint32_t* entry);
// -3 for a port at or above the lookup engine's port count, or a multicast source address.
int32_t AnvlTarn_addMacAddrEntry(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t portNum,
                                 ANVL_TARN_ADDR_TYPE addrType, uint32_t* entry);
void AnvlTarn_updateMcastHostPortMask(OKU_TarnRegs* regs, bool addHostPort);
// Refuses more than 10 ignored bits or a unicast address with -3 (traced).
int32_t AnvlTarn_addMcastAddr(OKU_TarnRegs* regs, const uint8_t macAddr[6], uint32_t vlanId, uint32_t portMask,
                              uint32_t super, uint32_t fwdState, uint32_t numIgnBits, uint32_t* entry);

int32_t AnvlTarn_findEtherType(OKU_TarnRegs* regs, uint32_t etherType, uint32_t* entry);
int32_t AnvlTarn_addEtherType(OKU_TarnRegs* regs, uint32_t etherType, uint32_t* entry, uint8_t* entryAllocated);
// Ignore counts above 31 (IPv4) or 127 (IPv6) are refused with -3.
int32_t AnvlTarn_findIPv4Addr(OKU_TarnRegs* regs, const uint8_t ipv4Addr[4], uint32_t numIgnBits, uint32_t* entry);
int32_t AnvlTarn_addIPv4Addr(OKU_TarnRegs* regs, const uint8_t ipv4Addr[4], uint32_t numIgnBits, uint32_t* entry,
                             uint8_t* entryAllocated);
// An IPv6 classifier is taken only at its lower half: its upper half lies inside the table
// and it is not itself the upper half of a lower pair.
int32_t AnvlTarn_findIPv6Addr(OKU_TarnRegs* regs, const uint8_t ipv6Addr[16], uint32_t numLSBIgnore, uint32_t* entry);
int32_t AnvlTarn_addIPv6Addr(OKU_TarnRegs* regs, const uint8_t ipv6Addr[16], uint32_t numLSBIgnore, uint32_t* entry,
                             uint8_t* entryAllocated);
// Clears both halves when `entry` is the lower half of an IPv6 classifier; false, with
// nothing cleared, for any other entry.
bool AnvlTarn_delIPv6HighEntry(OKU_TarnRegs* regs, uint32_t entry);
// OUI entries are the address entries whose unicast type is the OUI type and whose group
// bit is clear.
int32_t AnvlTarn_findOuiAddr(OKU_TarnRegs* regs, const uint8_t oui[3], uint32_t* entry);
// -3 for an OUI with the group bit, whose entry would read as a group address.
int32_t AnvlTarn_addOuiAddr(OKU_TarnRegs* regs, const uint8_t oui[3], uint32_t* entry, uint8_t* entryAllocated);

bool AnvlTarn_isMcastAddr(const uint8_t macAddr[6]);
void AnvlTarn_mapMcastMaskBits2RegCfg(const uint8_t macAddr[6], uint32_t numIgnBits, uint8_t maskedAddr[6],
                                      uint32_t* ignFlag, uint32_t tarnType);
uint32_t AnvlTarn_mapIPv4AddrOctet2RegWord(const uint8_t ipv4Addr[4]);
void AnvlTarn_mapIPv6AddrOctet2RegWord(const uint8_t ipv6Addr[16], uint32_t words[4]);
void AnvlTarn_maskIPv6AddrRegWord(uint32_t words[4], uint32_t numIgnBits);

// VLAN entries. Every output pointer may be nullptr; -19 when there is no such entry.
int32_t AnvlTarn_findVlan(OKU_TarnRegs* regs, uint32_t vlanId, bool outerVlanFlag, uint32_t* vlanMemberList,
                          uint32_t* unregMcastFloodMask, uint32_t* regMcastFloodMask, uint32_t* forceUntaggedEgress,
                          uint32_t* noLearnMask, bool* vidIngressCheck, bool* limitIpNxtHdr,
                          bool* disallowFragmentation, uint32_t* entry);
int32_t AnvlTarn_addVlan(OKU_TarnRegs* regs, uint32_t vlanId, bool outerVlanFlag, uint32_t vlanMemberList,
                         uint32_t unregMcastFloodMask, uint32_t regMcastFloodMask, uint32_t forceUntaggedEgress,
                         uint32_t noLearnMask, bool vidIngressCheck, bool limitIPNxtHdr, bool disallowIPFragmentation,
                         uint32_t* entry);
// The two flood masks a VLAN entry selects: its own, or the mask-mux registers it names.
void AnvlTarn_getVlanFloodMasks(OKU_TarnRegs* regs, const OKU_ANVL_TARN_VLAN_ENTRY* v, uint32_t* unreg,
                                uint32_t* reg);
int32_t AnvlTarn_addVlanEntry(OKU_TarnRegs* regs, uint32_t vlanId, bool outVlanFlag, uint32_t* entry);
int32_t AnvlTarn_setVlanMcastPortMask(OKU_TarnRegs* regs, OKU_ANVL_TARN_VLAN_ENTRY* vlanEntry, uint32_t entry,
                                      uint32_t outerVlanFlag, uint32_t regMcastFloodMask,
                                      uint32_t unregMcastFloodMask);
// A mask the 2-bit mask-mux registers cannot hold is refused with -3.
int32_t AnvlTarn_addVlanMask(OKU_TarnRegs* regs, uint32_t mask, uint32_t* maskMuxIndex);
int32_t AnvlTarn_getVlanMaskMuxFreeEntry(OKU_TarnRegs* regs, uint32_t* maskMuxIndex);
bool AnvlTarn_isVlanMaskMuxRegSupported(const OKU_TarnRegs* regs);
