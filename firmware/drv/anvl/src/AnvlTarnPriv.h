// The lookup engine module's inside: its object, its command table, and the port, policer,
// classifier, address and dump operations its commands run. For the module's own files, the
// driver modules that reach its registers and white-box tests; everything else uses
// AnvlTarnIoctl.h.
//
// No locks: the driver's callers hold the instance mutex.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "drv/anvl/src/AnvlTarnIoctl.h"

typedef struct AnvlTarn_Obj {
    uint32_t magic;
    OKU_TarnRegs* anvlTarnRegBase;
    uint8_t anvlType;
    bool pvidEnabled;
    ANVL_TARN_RXFILTER_E rxFilter;
    bool tarnSoftTimerActive;
    uint32_t tarnSoftTickCount;
    uint32_t tarnTickTimeOutCount;
    uint32_t tarnFreqHz;
    AnvlTarn_PortVlanConfig pvid[ANVL_TARN_MAX_PORTS];
} AnvlTarn_Obj;

// One command of the lookup engine: its id, exact record sizes (0: none looked at) and the
// function that carries it out, given checked records (none: not carried out, -15).
typedef int32_t (*AnvlTarn_CommandFxn)(AnvlTarn_Obj* hTarn, const Anvl_IoctlPrms* prms);
typedef struct AnvlTarn_IoctlValidateEntry {
    uint32_t cmd;
    uint32_t inArgsSize;
    uint32_t outArgsSize;
    AnvlTarn_CommandFxn fxn;
} AnvlTarn_IoctlValidateEntry;

// The command table, row k for command 0x20000 + k.
extern const AnvlTarn_IoctlValidateEntry AnvlTarnIoctlInfo[ANVL_TARN_NUM_IOCTLS];

int32_t AnvlTarn_validateIoctl(const AnvlTarn_IoctlValidateEntry* row, uint32_t cmd, const Anvl_IoctlPrms* prms);

// Port settings, limits and the unknown-VLAN registers.
void AnvlTarn_setTarnPortConfig(OKU_TarnRegs* regs, uint32_t port, const AnvlTarn_PortConfig* cfg,
                                bool disableMacAuthForPort);
void AnvlTarn_setUnknownVlanConfig(OKU_TarnRegs* regs, uint32_t memberList, uint32_t forceUntaggedEgress,
                                   uint32_t regMcastFloodMask, uint32_t unregMcastFloodMask);
// -3, nothing written, when a limit needs more packets per prescale period than its field holds.
int32_t AnvlTarn_setPortBcastMcastLimit(OKU_TarnRegs* regs, uint32_t tarnFreqHz, uint32_t port, bool enableB,
                                        uint32_t bcastPps, bool enableM, uint32_t mcastPps);
int32_t AnvlTarn_getPortBcastMcastLimit(OKU_TarnRegs* regs, uint32_t tarnFreqHz, uint32_t port, bool* enableB,
                                        uint32_t* bcastPps, bool* enableM, uint32_t* mcastPps);
uint32_t AnvlTarn_mapNumPktsPerSec2RateLimit(const OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t pps);
uint32_t AnvlTarn_mapRateLimit2NumPktsPerSec(const OKU_TarnRegs* regs, uint32_t tarnFreq, uint32_t value);

// Policers and classifiers.
int32_t AnvlTarn_allocPolicerEntry(OKU_TarnRegs* regs, uint32_t* index);
int32_t AnvlTarn_validatePolicerIndex(OKU_TarnRegs* regs, uint32_t index);
int32_t AnvlTarn_setPolicerRateLimit(OKU_TarnRegs* regs, uint32_t index, uint32_t peak, uint32_t commit,
                                     uint32_t tarnFreq);
void AnvlTarn_clearSelectedPolicerStats(OKU_TarnRegs* regs, uint32_t index);
void AnvlTarn_clearGlobalPolicerStats(OKU_TarnRegs* regs, bool clearAllHit, bool clearRedHit, bool clearYellowHit);
void AnvlTarn_getPolicerStats(OKU_TarnRegs* regs, uint32_t index, bool* hit, bool* redHit, bool* yellowHit,
                              bool clearStats);
// Deletes the policer; a classifier named by `delTarnEntryMask` is cleared only when no
// remaining policer still refers to it.
int32_t AnvlTarn_delPolicerEntry(OKU_TarnRegs* regs, uint32_t index, uint32_t delTarnEntryMask);
int32_t AnvlTarn_setPolicer(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match, uint32_t peak,
                            uint32_t commit, uint32_t tarnFreqHz, bool threadIdEnable, uint32_t threadId,
                            AnvlTarn_SetPolicerEntryOutArgs* out);
OKU_ANVL_TARN_POLICER_ENTRY AnvlTarn_readPolicer(OKU_TarnRegs* regs, uint32_t index);
uint32_t AnvlTarn_getNumPolicers(const OKU_TarnRegs* regs);
// True when the policer links the classifier entry as one of its criteria.
bool AnvlTarn_policerNamesEntry(const OKU_ANVL_TARN_POLICER_ENTRY* policer, uint32_t entry);
int32_t AnvlTarn_getPolicerIndex(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match, uint32_t* index);
bool AnvlTarn_checkPolicerMatch(OKU_TarnRegs* regs, const OKU_ANVL_TARN_POLICER_ENTRY* entry,
                                const AnvlTarn_PolicerMatchParams* match);
int32_t AnvlTarn_getPolicer(OKU_TarnRegs* regs, const AnvlTarn_PolicerMatchParams* match,
                            AnvlTarn_GetPolicerEntryOutArgs* out, uint32_t tarnFreqHz);
int32_t AnvlTarn_setThreadPolicerConfig(OKU_TarnRegs* regs, uint32_t index, uint32_t threadId);
int32_t AnvlTarn_configThreadPolicer(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_PolicerMatchParams* match,
                                     bool threadIdEnable, uint32_t threadId, AnvlTarn_GetPolicerEntryOutArgs* out);
int32_t AnvlTarn_delAllPolicerThreadId(OKU_TarnRegs* regs, uint32_t threadId);
bool AnvlTarn_isFlowPrioritySupported(const OKU_TarnRegs* regs);
int32_t AnvlTarn_setPolicerDefaultThreadConfig(OKU_TarnRegs* regs, bool threadEnable, uint32_t threadVal,
                                               bool enablePriorityOR, bool disableMacPortDefaultThread);
int32_t AnvlTarn_getPolicerDefaultThreadConfig(OKU_TarnRegs* regs, AnvlTarn_GetDefaultThreadConfigOutArgs* out);
// Mode 3 makes policer 0 the no-match policer: refused with -3 while policer 0 serves
// anything else.
int32_t AnvlTarn_setPolicerControl(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_PolicerGlobalConfig* cfg);
int32_t AnvlTarn_getPolicerControl(OKU_TarnRegs* regs, uint32_t tarnFreqHz, AnvlTarn_GetPolicerGlobalConfigOutArgs* out);
int32_t AnvlTarn_setInterVlanConfig(OKU_TarnRegs* regs, uint32_t tarnFreqHz, const AnvlTarn_SetInterVLANConfigInArgs* in,
                                    AnvlTarn_SetInterVLANConfigOutArgs* out);
int32_t AnvlTarn_blockClassifierToHostPort(OKU_TarnRegs* regs, uint32_t tarnFreqHz,
                                           const AnvlTarn_PolicerMatchParams* match,
                                           AnvlTarn_BlockClassifierHostPortOutArgs* out);
int32_t AnvlTarn_getMirrorMatchIndex(OKU_TarnRegs* regs, const AnvlTarn_MirrorMatchParams* match, uint32_t* index);

// Address operations the commands use.
int32_t AnvlTarn_lookupUcastAddr(OKU_TarnRegs* regs, const uint8_t addr[6], uint32_t vlanId,
                                 AnvlTarn_GetUcastEntryOutArgs* out);
int32_t AnvlTarn_lookupMcastAddr(OKU_TarnRegs* regs, const uint8_t addr[6], uint32_t vlanId, uint32_t numIgnBits,
                                 AnvlTarn_GetMcastEntryOutArgs* out);
// Always -18: the scan's completion.
int32_t AnvlTarn_delPortUcastEntries(OKU_TarnRegs* regs, uint32_t portNum);
void AnvlTarn_updateVlanMcastHostPortMask(OKU_TarnRegs* regs, bool updateRegMcast, bool updateUnregMcast,
                                          bool addHostPort);
int32_t AnvlTarn_setRxFilterBcast(OKU_TarnRegs* regs);
int32_t AnvlTarn_getPortMacAddr(OKU_TarnRegs* regs, uint32_t portNum, AnvlTarn_MacAddrInfo* macAddrBuffer,
                                uint32_t maxNumAddr, uint32_t* portTotalMacAddr);

// Text dumps through the print callback.
void AnvlTarn_dumpTable(OKU_TarnRegs* regs);
void AnvlTarn_dumpPolicerEntries(OKU_TarnRegs* regs);
