// Client core attach and receive-flow steering.
#include "drv/anvl/src/AnvlCoreAttach.h"

#include <string.h>

#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"

namespace {

// The commands' messages carry the name of the top-level command function.
constexpr const char* kIoctlFn = "Anvl_ioctlInternal";

int32_t rmCommand(Anvl_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    return Anvl_moduleCommand(AnvlRm_ioctlPriv, h->hRm, cmd, in, inSize, out, outSize);
}

AnvlTarn_PolicerMatchParams dstMacMatch(const uint8_t mac[6])
{
    AnvlTarn_PolicerMatchParams m;
    memset(&m, 0, sizeof m);
    m.policerMatchEnableMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
    memcpy(m.dstMacAddr.addr.addr, mac, 6);
    return m;
}

// The default thread must be enabled and held by `holder`.
int32_t Anvl_validateDefaultFlow(Anvl_Handle h, const Anvl_DefaultFlowInfo* info, uint32_t holder)
{
    int32_t status = Anvl_validateFlowId(h, info->coreKey, info->startIdx, info->flowIdx);
    if (status != ANVL_SOK)
        return status;
    AnvlTarn_GetDefaultThreadConfigOutArgs cfg;
    status = Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &cfg, sizeof cfg);
    if (status != ANVL_SOK)
        return status;
    return cfg.defaultThreadEnable && cfg.threadId == holder ? ANVL_SOK : ANVL_EINVALIDPARAMS;
}

int32_t moveDefaultFlow(Anvl_Handle h, const Anvl_DefaultFlowInfo* info, uint32_t holder, uint32_t next)
{
    const int32_t status = Anvl_validateDefaultFlow(h, info, holder);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid Default Flow: %d\n", kIoctlFn, static_cast<int>(info->flowIdx));
        return status;
    }
    return Anvl_setDefaultThreadCfg(h, next);
}

// True when the pool holds the address allocated to a core that `holds` accepts.
template <class Holds>
bool poolAddressHeld(const AnvlRm_Obj* rm, const uint8_t mac[6], Holds holds)
{
    const AnvlRm_MacAddressObj& pool = rm->macObj;
    for (uint32_t i = 0; i < pool.resourceCount && i < ANVL_RM_MAX_MACADDR; ++i) {
        const AnvlRm_ResourceEntry& e = pool.macResource[i];
        if (holds(e.ownerCoreId) && e.id < ANVL_RM_NUM_MACADDRESS_MAX &&
            memcmp(rm->cfg.macList.macAddress[e.id], mac, 6) == 0)
            return true;
    }
    return false;
}

// True when the pool address is given to a core other than `coreId` (the firmware's included).
bool addressOwnedElsewhere(const AnvlRm_Obj* rm, uint32_t coreId, const uint8_t mac[6])
{
    return poolAddressHeld(rm, mac, [coreId](uint32_t owner) { return owner != ANVL_RM_INVALIDCORE && owner != coreId; });
}

// True when the pool address is allocated to `coreId`.
bool addressGivenTo(const AnvlRm_Obj* rm, uint32_t coreId, const uint8_t mac[6])
{
    return poolAddressHeld(rm, mac, [coreId](uint32_t owner) { return owner == coreId; });
}

// A client core names only what Anvl_clientMayNameAddress allows; the firmware's own core any
// address no other core holds.
bool mayName(Anvl_Handle h, uint32_t coreId, const uint8_t mac[6])
{
    if (coreId == h->selfCoreId)
        return !addressOwnedElsewhere(h->hRm, coreId, mac);
    return Anvl_clientMayNameAddress(h, coreId, mac);
}

constexpr int32_t kSteeredAlready = 1;

// An address is free for the core to steer when it may name it and no policer already steers
// it: to this very flow (kSteeredAlready: nothing to add), or elsewhere
// (refused: a second policer on the address would never match).
int32_t addressFreeToSteer(Anvl_Handle h, const Anvl_MacDstFlowInfo* info)
{
    uint32_t coreId;
    if (AnvlRm_getCoreIdFromKey(h->hRm, info->coreKey, &coreId) != ANVL_SOK || !mayName(h, coreId, info->macAddress))
        return ANVL_EINVALIDPARAMS;
    const AnvlTarn_PolicerMatchParams match = dstMacMatch(info->macAddress);
    AnvlTarn_GetPolicerEntryOutArgs found;
    if (Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_POLICER, &match, sizeof match, &found, sizeof found) != ANVL_SOK)
        return ANVL_SOK;
    return found.threadIdEnable && found.threadId == info->flowIdx ? kSteeredAlready : ANVL_EINVALIDPARAMS;
}

// The first receive index dealt to the core and how many: the partition deals each core its
// share of consecutive indices, in record order. False for a core without a record.
bool rxShare(const AnvlRm_Obj* rm, uint32_t coreId, uint32_t* first, uint32_t* count)
{
    const AnvlRm_ResourcePrms& p = rm->cfg.resourcePartitionInfo;
    uint32_t next = 0;
    for (uint32_t i = 0; i < p.numCores && i < ANVL_RM_MAX_CORES; ++i) {
        if (p.coreDmaResourceInfo[i].coreId == coreId) {
            *first = next;
            *count = p.coreDmaResourceInfo[i].numRxFlows;
            return true;
        }
        next += p.coreDmaResourceInfo[i].numRxFlows;
    }
    return false;
}

// What was steered to the flows of the core's share, held or free (the firmware's own internal
// flows excepted): the default thread back to the reserved flow, every policer steering to one
// of them gone with its classifier entries.
void releaseSteering(Anvl_Handle h, uint32_t coreId)
{
    uint32_t first = 0, count = 0;
    if (!rxShare(h->hRm, coreId, &first, &count))
        return;
    const AnvlRm_RxFlowIdxObj& rx = h->hRm->rxObj;
    for (uint32_t i = first; i < first + count && i < rx.resourceCount && i < ANVL_RM_MAX_RXFLOWS; ++i) {
        const AnvlRm_ResourceEntry& e = rx.rxResource[i];
        if (e.ownerCoreId != ANVL_RM_INVALIDCORE && (e.ownerCoreId & ANVL_RM_INTERNAL_OWNER) != 0)
            continue;
        Anvl_releaseFlowSteering(h, e.id);
    }
}

}  // namespace

bool Anvl_clientMayNameAddress(Anvl_Handle hAnvl, uint32_t coreId, const uint8_t mac[6])
{
    return (mac[0] & 1u) == 0 && addressGivenTo(hAnvl->hRm, coreId, mac);
}

void Anvl_releaseFlowSteering(Anvl_Handle hAnvl, uint32_t flowIdx)
{
    (void)Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID, &flowIdx, sizeof flowIdx, nullptr, 0);
    AnvlTarn_GetDefaultThreadConfigOutArgs def;
    if (Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &def, sizeof def) == ANVL_SOK &&
        def.defaultThreadEnable && def.threadId == flowIdx)
        (void)Anvl_setDefaultThreadCfg(hAnvl, hAnvl->rsvdFlowId);
}

int32_t Anvl_validateFlowId(Anvl_Handle hAnvl, uint32_t coreKey, uint32_t startIdx, uint32_t flowIdx)
{
    uint32_t offset;
    const int32_t status = Anvl_moduleCommand(AnvlHostPort_ioctl, hAnvl->hostPort, ANVL_HOSTPORT_GET_FLOW_ID_OFFSET,
                                              nullptr, 0, &offset, sizeof offset);
    if (status != ANVL_SOK)
        return status;
    if (offset != startIdx)
        return ANVL_EINVALIDPARAMS;
    const AnvlRm_ValidateRxFlowInArgs in = {coreKey, flowIdx};
    return rmCommand(hAnvl, ANVL_RM_IOCTL_VALIDATE_RX_FLOW, &in, sizeof in, nullptr, 0);
}

uint32_t Anvl_getRxMtuPort0(Anvl_Handle hAnvl)
{
    uint32_t mtu = 0;
    const int32_t status = Anvl_moduleCommand(AnvlHostPort_ioctl, hAnvl->hostPort, ANVL_HOSTPORT_IOCTL_GET_RX_MTU,
                                              nullptr, 0, &mtu, sizeof mtu);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to get host port's RX MTU: %d\n", "Anvl_getRxMtuPort0",
                   static_cast<int>(status));
        return 0;
    }
    return mtu;
}

int32_t Anvl_attachCore(Anvl_Handle hAnvl, uint32_t coreId, Anvl_AttachCoreOutArgs* out)
{
    uint32_t key;
    const int32_t status = rmCommand(hAnvl, ANVL_RM_IOCTL_ATTACH, &coreId, sizeof coreId, &key, sizeof key);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to attach core %u: %d\n", kIoctlFn, static_cast<unsigned>(coreId),
                   static_cast<int>(status));
        return status;
    }
    out->coreKey = key;
    const OKU_Xge_anvlRegs* regs = static_cast<const OKU_Xge_anvlRegs*>(hAnvl->anvlRegs);
    for (uint32_t p = 0; p < ANVL_NUM_TX_PRIORITIES; ++p)
        out->txMtu[p] = OKU_ANVL_getTxMaxLenPerPriority(regs, p);
    out->rxMtu = Anvl_getRxMtuPort0(hAnvl);
    return ANVL_SOK;
}

int32_t Anvl_detachCore(Anvl_Handle hAnvl, uint32_t coreKey)
{
    uint32_t coreId;
    if (AnvlRm_getCoreIdFromKey(hAnvl->hRm, coreKey, &coreId) == ANVL_SOK)
        releaseSteering(hAnvl, coreId);
    const int32_t status = rmCommand(hAnvl, ANVL_RM_IOCTL_DETACH, &coreKey, sizeof coreKey, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to detach core: %d\n", kIoctlFn, static_cast<int>(status));
    return status;
}

int32_t Anvl_registerRxDefaultFlow(Anvl_Handle hAnvl, const Anvl_DefaultFlowInfo* info)
{
    return moveDefaultFlow(hAnvl, info, hAnvl->rsvdFlowId, info->flowIdx);
}

int32_t Anvl_unregisterRxDefaultFlow(Anvl_Handle hAnvl, const Anvl_DefaultFlowInfo* info)
{
    return moveDefaultFlow(hAnvl, info, info->flowIdx, hAnvl->rsvdFlowId);
}

int32_t Anvl_registerDstMacRxFlow(Anvl_Handle hAnvl, const Anvl_MacDstFlowInfo* info)
{
    int32_t status = Anvl_validateFlowId(hAnvl, info->coreKey, info->startIdx, info->flowIdx);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid Flow: %d\n", kIoctlFn, static_cast<int>(info->flowIdx));
        return status;
    }
    status = addressFreeToSteer(hAnvl, info);
    if (status == kSteeredAlready)
        return ANVL_SOK;
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: MAC address held by another core or flow\n", kIoctlFn);
        return status;
    }
    AnvlTarn_SetPolicerEntryInArgs in;
    memset(&in, 0, sizeof in);
    in.policerMatch = dstMacMatch(info->macAddress);
    in.threadIdEnable = true;
    in.threadId = info->flowIdx;
    AnvlTarn_SetPolicerEntryOutArgs out;
    status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_SET_POLICER, &in, sizeof in, &out, sizeof out);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVL_TARN_IOCTL_SET_POLICER failed: %d\n", kIoctlFn, static_cast<int>(status));
    else
        ANVL_TRACE(ANVL_TRACE_INFO, "%s: ANVL: Registered MAC address.TARN entry:%u, Policer Entry:%u", kIoctlFn,
                   static_cast<unsigned>(out.dstMacTarnEntryIndex), static_cast<unsigned>(out.policerEntryIndex));
    return status;
}

int32_t Anvl_unregisterDstMacRxFlow(Anvl_Handle hAnvl, const Anvl_MacDstFlowInfo* info)
{
    int32_t status = Anvl_validateFlowId(hAnvl, info->coreKey, info->startIdx, info->flowIdx);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid Flow: %d\n", kIoctlFn, static_cast<int>(info->flowIdx));
        return status;
    }
    const AnvlTarn_PolicerMatchParams match = dstMacMatch(info->macAddress);
    AnvlTarn_GetPolicerEntryOutArgs found;
    status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_GET_POLICER, &match, sizeof match, &found, sizeof found);
    if (status != ANVL_SOK)
        return status;
    if (!found.threadIdEnable || found.threadId != info->flowIdx)
        return ANVL_EINVALIDPARAMS;
    AnvlTarn_DelPolicerEntryInArgs del;
    memset(&del, 0, sizeof del);
    del.policerMatch = match;
    del.delTarnEntryMask = ANVL_TARN_POLICER_MATCH_DST_MAC;
    status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_DEL_POLICER, &del, sizeof del, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Invalid Flow: %d\n", kIoctlFn, static_cast<int>(info->flowIdx));
    return status;
}
