// The driver open and close.
#include "drv/anvl/src/AnvlOpen.h"

#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "oku/src/OkuEthFrame.h"
#include "oku/src/OkuSocMap.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvl.h"
#include "oku/src/ip/anvl/V5/priv/OkuAnvlSs.h"

namespace {

// Brings a switch instance up and takes it down as one transaction under the instance mutex.
// Opening programs the global registers first, then opens the modules, the DMA layer, the resource
// manager and the reserved flow, and registers interrupts last; the magic word is set at the very
// end and marks the instance as open. A failed open goes through the same teardown as a close,
// which works because the teardown skips null handles and clears each one it closes. Status codes
// travel upwards as the first failure met, and the open turns a failure into a null handle.
constexpr uint32_t kDefaultTxMtu = 2024;
constexpr uint16_t kOuterVlanType = OKU_ETHERTYPE_SVLAN;
constexpr uint16_t kInnerVlanType = OKU_ETHERTYPE_VLAN;

// The handle keeps its register pointers untyped, so this restores the type. The pointer is set by
// setupRegisters and is null again after a close or a failed open.
OKU_Xge_anvlRegs* coreRegs(Anvl_Handle h)
{
    return static_cast<OKU_Xge_anvlRegs*>(h->anvlRegs);
}

OKU_Xge_anvl_ss_sRegs* ssRegs(Anvl_Handle h)
{
    return static_cast<OKU_Xge_anvl_ss_sRegs*>(h->anvlSsRegs);
}

// Turns a fixed bus address from the SoC table into a typed register pointer. Nothing is mapped or
// allocated, so there is nothing to release later.
template <class T>
T* blockAt(uint32_t base)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(base));
}

// Runs before the instance object is looked up. The type number is traced ahead of the assertion,
// so the rejected value is on record when the assertion stops the open.
void validateAnvlType(Anvl_Type anvlType)
{
    if (AnvlUtils_getIpInfo(anvlType) == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVLTARN:Unsupported ANVL_TYPE:%d", "Anvl_validateAnvlType",
                   static_cast<int>(anvlType));
        Anvl_assertFalse("false");
    }
}

// The switch core's and subsystem's global registers; they stay written whatever follows.
void setupRegisters(Anvl_Handle h, Anvl_Type anvlType, const Anvl_Config* cfg)
{
    const AnvlSoc_AnvlIpInfo* ip = AnvlUtils_getIpInfo(anvlType);
    // The table entry must describe the requested type and carry both base addresses, because the
    // next lines turn those addresses straight into register pointers.
    Anvl_assert(ip->anvlType == anvlType && ip->anvlSSInfo.regBaseAddr != 0 && ip->anvlInfo.regBaseAddr != 0);
    h->anvlSsRegs = blockAt<OKU_Xge_anvl_ss_sRegs>(ip->anvlSSInfo.regBaseAddr);
    h->anvlRegs = blockAt<OKU_Xge_anvlRegs>(ip->anvlInfo.regBaseAddr);

    OKU_ANVL_SS_VERSION ver;
    OKU_ANVL_SS_getVersionInfo(ssRegs(h), &ver);
    const AnvlSoc_VersionInfo& want = ip->anvlSSInfo.versionInfo;
    // All four version fields must match the SoC table exactly, and this is checked before the
    // first register write, so a different hardware revision stops here unmodified.
    Anvl_assert(ver.id == want.moduleId && ver.majorVer == want.majorVer && ver.minorVer == want.minorVer &&
                ver.rtlVer == want.rtlVer);

    OKU_Xge_anvlRegs* regs = coreRegs(h);
    OKU_ANVL_PTYPE ptype;
    // Read, change one field, write back: the other fields of this register keep the values they
    // had.
    OKU_ANVL_getPTypeReg(regs, &ptype);
    ptype.escPriLoadVal = cfg->escalatePriorityLoadVal;
    OKU_ANVL_setPTypeReg(regs, &ptype);
    // Needed this early because interrupt registration looks up the SoC configuration through the
    // handle's type, well before the open succeeds.
    h->anvlType = anvlType;
    if (cfg->vlanConfig.vlanAware)
        OKU_ANVL_enableVlanAware(regs);
    else
        OKU_ANVL_disableVlanAware(regs);
    OKU_ANVL_setVlanType(regs, cfg->vlanConfig.vlanSwitch);
    OKU_ANVL_setVlanLTypeReg(regs, cfg->vlanConfig.innerVlan, cfg->vlanConfig.outerVlan);
    // The largest length as programmed (14 bits), which is what the hardware enforces.
    for (uint32_t p = 0; p < ANVL_NUM_TX_PRIORITIES; ++p) {
        OKU_ANVL_setTxMaxLenPerPriority(regs, p, cfg->txMtu[p]);
        // Reading back matters because 14 bits hold at most 16383, so a larger configured length
        // would not be in force as written. The maximum kept here is what the host port's RX MTU
        // is later compared with.
        const uint32_t written = OKU_ANVL_getTxMaxLenPerPriority(regs, p);
        if (written > h->maxPerPrioMtu)
            h->maxPerPrioMtu = written;
    }
    OKU_ANVL_SS_setQSGMIIControlRdCd(ssRegs(h), 0, cfg->enableQsgmii0RDC ? 1u : 0u);
    OKU_ANVL_SS_setQSGMIIControlRdCd(ssRegs(h), 1, cfg->enableQsgmii1RDC ? 1u : 0u);
}

// Packs the arguments for the resource manager's private commands and hands its status back
// unchanged. The resource manager must already be open; the reserved flow index is both taken and
// returned through here.
int32_t rmPriv(Anvl_Handle h, uint32_t cmd, const void* in, uint32_t inSize, void* out, uint32_t outSize)
{
    const Anvl_IoctlPrms prms = {in, inSize, out, outSize};
    return AnvlRm_ioctlPriv(h->hRm, cmd, &prms);
}

// False, with the module's message, for a module open that gave no handle.
bool opened(const void* handle, const char* failMsg)
{
    // The message must contain one %s, which the function name fills.
    if (handle == nullptr)
        ANVL_TRACE(ANVL_TRACE_ERROR, failMsg, "Anvl_openInternal");
    return handle != nullptr;
}

// The modules whose open gives only a handle, in order; -1 at the first that gives none.
int32_t openModules(Anvl_Handle h, Anvl_Type anvlType, const Anvl_Config* cfg)
{
    // The chain stops at the first null handle, so later modules are not opened. Each handle is
    // stored in the instance before it is tested, which lets Anvl_closeInternal find and close
    // whatever did open.
    const bool all =
        opened(h->hostPort = AnvlHostPort_open(anvlType, &cfg->hostPortConfig), "%s: failed to open host port\n") &&
        opened(h->tarn = AnvlTarn_open(anvlType, &cfg->tarnConfig), "%s: failed to open TARN\n") &&
        opened(h->orlo = AnvlOrlo_open(anvlType, &cfg->orloConfig), "%s: failed to open ORLO\n") &&
        opened(h->mdio = AnvlMdio_open(anvlType, &cfg->mdioConfig), "%s: failed to open MDIO\n") &&
        opened(h->stats = AnvlStats_open(anvlType), "%s: failed to open STATS\n");
    return all ? ANVL_SOK : ANVL_EFAIL;
}

// The packet DMA layer, its receive channel with a flow per partition flow, and the resource
// manager over that channel's range.
int32_t openDmaAndRm(Anvl_Handle h, Anvl_Type anvlType, const Anvl_Config* cfg)
{
    const AnvlRm_ResourceConfig& rc = cfg->resourceConfig;
    if ((h->dma = AnvlDma_open(anvlType, &cfg->dmaConfig)) == nullptr)
        return ANVL_EFAIL;
    uint32_t flows = 0;
    const uint32_t cores = rc.resourcePartitionInfo.numCores;
    // Checked before the loop because the count indexes the per-core array.
    Anvl_assert(cores <= ANVL_RM_MAX_CORES);
    for (uint32_t i = 0; i < cores; ++i)
        flows += rc.resourcePartitionInfo.coreDmaResourceInfo[i].numRxFlows;
    // The channel is sized by the sum over all cores: three cores asking for 8, 4 and 4 flows need
    // a channel with 16.
    Anvl_assert(flows <= ANVL_MAX_RX_FLOWS);
    int32_t status = AnvlDma_openRxCh(h->dma, &cfg->dmaConfig.rxChInitPrms, flows);
    // The DMA layer stays open on this return; Anvl_openInternal unwinds it, and the channel's
    // initFlag tells the teardown whether there is a channel to close.
    if (status != ANVL_SOK)
        return status;

    AnvlRm_Config rm;
    memset(&rm, 0, sizeof rm);
    rm.anvlType = anvlType;
    // The range is read from the DMA layer, so the channel has to be open before the resource
    // manager can be given its flows.
    rm.rxStartFlowIdx = AnvlDma_getRxChFlowStartIdx(h->dma);
    rm.rxFlowIdxCnt = AnvlDma_getRxFlowCnt(h->dma);
    rm.resourcePartitionInfo = rc.resourcePartitionInfo;
    rm.ioctlPermissionInfo = rc.ioctlPermissionInfo;
    rm.macList = rc.macList;
    if ((h->hRm = AnvlRm_Open(&rm)) == nullptr) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open RM\n", "Anvl_openInternal");
        return ANVL_EFAIL;
    }
    return ANVL_SOK;
}

// The driver's own flow from the resource manager, opened as the reserved flow and made the
// lookup engine's default thread.
int32_t openReservedFlow(Anvl_Handle h, const Anvl_Config* cfg)
{
    static const char* const kFn = "Anvl_openInternal";
    const uint32_t self = cfg->resourceConfig.selfCoreId;
    AnvlRm_AllocRxFlowOutArgs flow = {0, 0};
    int32_t status = rmPriv(h, ANVL_RM_IOCTL_INTERNAL_ALLOC_RX_FLOW, &self, sizeof self, &flow, sizeof flow);
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to allocate RX flow via RM: %d\n", kFn, static_cast<int>(status));
        // No index was obtained, so the marker replaces any earlier one. The reserved flow handle
        // is not set on this path, and the teardown therefore returns nothing to the resource
        // manager.
        h->rsvdFlowId = ANVL_RSVD_FLOW_REFUSED;
        return status;
    }
    h->rsvdFlowId = flow.flowIdx;
    const AnvlDma_RsvdRxFlowPrms prms = {cfg->dmaConfig.hFennDrv, AnvlDma_getRxChFlowStartIdx(h->dma), flow.flowIdx};
    h->hRxRsvdFlow = AnvlDma_openRxRsvdFlow(&prms);
    // Anvl_closeInternal gives the index back only when the flow handle is non-null, so on this
    // path it has to be freed here or it would stay allocated.
    if (h->hRxRsvdFlow == nullptr) {
        // The DMA layer has said why; the index goes back at once.
        const AnvlRm_FreeInternalRxFlowInArgs back = {self, flow.flowIdx};
        (void)rmPriv(h, ANVL_RM_IOCTL_INTERNAL_FREE_RX_FLOW, &back, sizeof back, nullptr, 0);
        h->rsvdFlowId = ANVL_RSVD_FLOW_REFUSED;
        return ANVL_EFAIL;
    }
    // If this fails, the flow is already open and its index recorded, so both are left for
    // Anvl_closeInternal to release.
    status = Anvl_setDefaultThreadCfg(h, flow.flowIdx);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set default thread config: %d\n", kFn, static_cast<int>(status));
    return status;
}

// Keeps the earliest error: a stored -1 followed by -3 stays -1, while success followed by -3
// becomes -3. The status argument is evaluated before the call, so a teardown step written inside
// it runs even when an earlier step has failed.
int32_t firstFailure(int32_t sofar, int32_t status)
{
    return sofar != ANVL_SOK ? sofar : status;
}

// Routes the interrupt through the resource management controller if it has a source index, then
// registers the handler. A handler that cannot be registered has its route released again, so a
// failure leaves neither behind. When routing itself fails, the handle is not written.
int32_t registerOne(Anvl_Handle h, const Anvl_Config* cfg, const AnvlSoc_IntrInfo& intr, AnvlOsal_IsrFxn isr,
                    void* arg, void** handle, const char* failMsg)
{
    const uint32_t devId = AnvlSoc_getConfig(h->anvlType)->wolqDevIdAnvl;
    const bool routed = intr.srcIdx != OKU_SOC_IRQ_NO_ROUTE;
    if (routed) {
        const int32_t status = Anvl_rmIrqSet(devId, intr.srcIdx, intr.coreIntNum);
        if (status != ANVL_SOK)
            return status;
    }
    *handle = AnvlOsal_registerIntr(isr, intr.coreIntNum, cfg->intrPriority, arg);
    if (*handle != nullptr)
        return ANVL_SOK;
    ANVL_TRACE(ANVL_TRACE_ERROR, failMsg, "Anvl_registerIntrs");
    // A release the controller refuses is traced there; the unwinding goes on.
    if (routed)
        (void)Anvl_rmIrqRelease(devId, intr.srcIdx, intr.coreIntNum);
    return ANVL_EFAIL;
}

}  // namespace

// Fills defaults for the switch and lets each module fill its own section. The resource
// configuration is not written here, so the caller must supply the core id, the partitioning, the
// permissions and the MAC list.
void Anvl_initParams(Anvl_Config* cfg)
{
    cfg->escalatePriorityLoadVal = 2;
    cfg->vlanConfig = {false, ANVL_VLAN_SWITCH_CUSTOMER, kOuterVlanType, kInnerVlanType};
    for (uint32_t& mtu : cfg->txMtu)
        mtu = kDefaultTxMtu;
    AnvlHostPort_initParams(&cfg->hostPortConfig);
    AnvlOrlo_initParams(&cfg->orloConfig);
    AnvlMdio_initParams(&cfg->mdioConfig);
    AnvlTarn_initParams(&cfg->tarnConfig);
    AnvlDma_initParams(&cfg->dmaConfig);
    cfg->enableQsgmii0RDC = false;
    cfg->enableQsgmii1RDC = false;
    // Leaving this null also means that the MDIO interrupt is not registered at all.
    cfg->mdioLinkStateChangeCb = nullptr;
    cfg->mdioLinkStateChangeCbArg = nullptr;
    cfg->portLinkStatusChangeCb = nullptr;
    cfg->portLinkStatusChangeCbArg = nullptr;
    cfg->intrPriority = 1;
}

// Stops at the first failure and leaves earlier registrations in place; Anvl_open then removes
// them with Anvl_unregisterIntrs. The statistics handler receives the module's handle, while the
// other two receive the instance.
int32_t Anvl_registerIntrs(Anvl_Handle h, const Anvl_Config* cfg)
{
    const AnvlSoc_Intrs& intrs = AnvlSoc_getConfig(h->anvlType)->intrs;
    int32_t status = registerOne(h, cfg, intrs.statPend0, Anvl_statsIsr, h->stats, &h->hStatsIntr,
                                 "%s: failed to register STATS intr\n");
    if (status == ANVL_SOK && cfg->mdioLinkStateChangeCb != nullptr)
        status = registerOne(h, cfg, intrs.mdioIntr, Anvl_mdioIsr, h, &h->hMdioIntr,
                             "%s: failed to register MDIO intr\n");
    if (status == ANVL_SOK)
        status = registerOne(h, cfg, intrs.evntPend, Anvl_orloIsr, h, &h->hOrloIntr,
                             "%s: failed to register ORLO intr\n");
    return status;
}

// Expects setupRegisters to have run, since it relies on the largest transmit length found there,
// and the core id to be set for the teardown.
int32_t Anvl_openInternal(Anvl_Handle h, Anvl_Type anvlType, const Anvl_Config* cfg)
{
    Anvl_assert(AnvlSoc_getConfig(anvlType)->voskClkFreqHz != 0);
    for (Anvl_PortLinkState& s : h->portLinkState)
        s = {ANVL_PHY_INVALID_PHYADDR, false, false, false, true};
    // Both leading masks start at zero, and the poll mask is copied from the same configuration
    // the MDIO module is opened with.
    h->mdioLinkIntCtx = {0, 0, cfg->mdioConfig.pollEnableMask, cfg->mdioLinkStateChangeCb,
                         cfg->mdioLinkStateChangeCbArg};
    h->portLinkStatusChangeCb = cfg->portLinkStatusChangeCb;
    h->portLinkStatusChangeCbArg = cfg->portLinkStatusChangeCbArg;

    // The host port may not receive longer frames than the most generous transmit priority allows.
    // With 2024 on all priorities, an RX MTU of 2024 passes and 2025 is refused, before any module
    // has been opened.
    if (h->maxPerPrioMtu < cfg->hostPortConfig.rxMtu) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Host Port RX MTU (%d) exceeds max of TX Priority 0-7 MTU(%d)\n ",
                   "Anvl_openInternal", static_cast<int>(cfg->hostPortConfig.rxMtu),
                   static_cast<int>(h->maxPerPrioMtu));
        return ANVL_EINVALIDPARAMS;
    }
    // Each stage runs only if the previous one succeeded, because the later ones use the handles
    // the earlier ones stored. On failure Anvl_open calls the teardown a second time, which finds
    // null handles and does nothing.
    int32_t status = openModules(h, anvlType, cfg);
    if (status == ANVL_SOK)
        status = openDmaAndRm(h, anvlType, cfg);
    if (status == ANVL_SOK)
        status = openReservedFlow(h, cfg);
    if (status != ANVL_SOK)
        (void)Anvl_closeInternal(h);
    return status;
}

// Closes whatever is open and carries on past failures, returning the first one. Each handle is
// nulled once closed, so the function works on a partly opened instance and can be called
// repeatedly.
int32_t Anvl_closeInternal(Anvl_Handle h)
{
    static const char* const kFn = "Anvl_closeInternal";
    int32_t result = ANVL_SOK;
    if (h->hostPort != nullptr) {
        AnvlHostPort_close(h->hostPort);
        h->hostPort = nullptr;
    }
    if (h->tarn != nullptr) {
        result = firstFailure(result, AnvlTarn_close(h->tarn));
        h->tarn = nullptr;
    }
    if (h->orlo != nullptr) {
        AnvlOrlo_close(h->orlo);
        h->orlo = nullptr;
    }
    if (h->mdio != nullptr) {
        AnvlMdio_close(h->mdio);
        h->mdio = nullptr;
    }
    if (h->stats != nullptr) {
        AnvlStats_close(h->stats);
        h->stats = nullptr;
    }
    // The order from here on matters: the flow is closed before its index goes back, the index
    // goes back while the resource manager is still open, and the DMA layer, which owns the
    // channel, closes last.
    if (h->hRxRsvdFlow != nullptr) {
        result = firstFailure(result, AnvlDma_closeRxRsvdFlow(h->hRxRsvdFlow));
        h->hRxRsvdFlow = nullptr;
        const AnvlRm_FreeInternalRxFlowInArgs back = {h->selfCoreId, h->rsvdFlowId};
        if (h->hRm != nullptr)
            result = firstFailure(result, rmPriv(h, ANVL_RM_IOCTL_INTERNAL_FREE_RX_FLOW, &back, sizeof back, nullptr,
                                                 0));
    }
    // The DMA layer can be open without a channel if opening the channel failed, hence the flag.
    if (h->dma != nullptr && h->dma->rxChObj.initFlag)
        result = firstFailure(result, AnvlDma_closeRxCh(h->dma));
    if (h->hRm != nullptr) {
        AnvlRm_close(h->hRm);
        h->hRm = nullptr;
    }
    if (h->dma != nullptr) {
        result = firstFailure(result, AnvlDma_close(h->dma));
        h->dma = nullptr;
    }
    if (result != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to close submodules: %d\n", kFn, static_cast<int>(result));
    return result;
}

// Returns null for every failure, including an instance that is already open; the reason is found
// in the trace. The mutex is held from the check of the magic word to the end, so two callers
// cannot both open the instance.
Anvl_Handle Anvl_open(Anvl_Type anvlType, const Anvl_Config* cfg)
{
    static const char* const kFn = "Anvl_open";
    Anvl_assert(cfg != nullptr);
    validateAnvlType(anvlType);
    Anvl_Handle h = Anvl_getObject(anvlType);
    AnvlOsal_mutexLock(h->lock);
    int32_t status = ANVL_SOK;
    if (h->magic == ANVL_DRV_MAGIC) {
        ANVL_TRACE(ANVL_TRACE_WARN, "%s: ANVL is already open\n", kFn);
        // This status skips both registration and unwinding further down, so the running instance
        // keeps its modules and handlers.
        status = ANVL_EALREADYOPEN;
    } else {
        // The instance's own core first: the close hands the reserved flow back in its name.
        h->selfCoreId = cfg->resourceConfig.selfCoreId;
        setupRegisters(h, anvlType, cfg);
        status = Anvl_openInternal(h, anvlType, cfg);
        if (status != ANVL_SOK) {
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to open submodules: %d\n", kFn, static_cast<int>(status));
        } else {
            // The host port is told where the receive channel's flow range starts, which is known
            // only once both modules are open.
            const uint32_t offset = AnvlDma_getRxChFlowStartIdx(h->dma);
            const Anvl_IoctlPrms prms = {&offset, sizeof offset, nullptr, 0};
            status = AnvlHostPort_ioctl(h->hostPort, ANVL_HOSTPORT_SET_FLOW_ID_OFFSET, &prms);
            if (status != ANVL_SOK)
                ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set flow ID: %d\n", kFn, static_cast<int>(status));
        }
    }
    // Interrupts stay off from registration until the magic word is set, so no handler runs on an
    // instance that is only half marked as open.
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    if (status == ANVL_SOK) {
        status = Anvl_registerIntrs(h, cfg);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to register interrupts: %d\n", kFn, static_cast<int>(status));
    }
    if (status == ANVL_SOK && h->orlo != nullptr) {
        // Enabled only after the handler is registered, so the module does not raise an interrupt
        // that has nowhere to go.
        status = AnvlOrlo_ioctl(h->orlo, ANVL_ORLO_IOCTL_ENABLE_INTR, nullptr);
        if (status != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to enable ORLO Interrupt: %d\n", kFn, static_cast<int>(status));
    }
    bool unwind = false;
    if (status == ANVL_SOK) {
        h->magic = ANVL_DRV_MAGIC;
        h->anvlType = anvlType;
    } else if (status == ANVL_EALREADYOPEN) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: unexpected status: %d\n", kFn, static_cast<int>(status));
    } else {
        // Also reached when the modules failed to open and no handler was registered in this call.
        Anvl_unregisterIntrs(h);
        unwind = true;
    }
    AnvlOsal_restoreAllIntr(cookie);
    // The handlers are gone and the magic word was never set: nothing else can reach the
    // modules, so they are closed with interrupts on.
    if (unwind) {
        (void)Anvl_closeInternal(h);
        // Cleared after the teardown, so the register pointers remain available while the modules
        // close.
        h->anvlSsRegs = nullptr;
        h->anvlRegs = nullptr;
    }
    AnvlOsal_mutexUnlock(h->lock);
    return status == ANVL_SOK ? h : nullptr;
}

// Closing a null handle succeeds. On an instance that is not open, the magic check skips the
// module teardown, so a second close does no harm to the modules.
int32_t Anvl_close(Anvl_Handle h)
{
    static const char* const kFn = "Anvl_close";
    if (h == nullptr)
        return ANVL_SOK;
    AnvlOsal_mutexLock(h->lock);
    int32_t result = ANVL_SOK;
    if (h->orlo != nullptr) {
        // The source is silenced before its handler is removed. A failure is remembered for the
        // return value but does not stop the close.
        result = AnvlOrlo_ioctl(h->orlo, ANVL_ORLO_IOCTL_DISABLE_INTR, nullptr);
        if (result != ANVL_SOK)
            ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to disable ORLO Interrupt: %d\n", kFn, static_cast<int>(result));
    }
    const uint32_t cookie = AnvlOsal_disableAllIntr();
    Anvl_unregisterIntrs(h);
    // Sampled before the magic word is wiped, with interrupts off, because the teardown below
    // depends on the earlier state.
    const bool wasOpen = h->magic == ANVL_DRV_MAGIC;
    h->magic = ANVL_NO_MAGIC;
    AnvlOsal_restoreAllIntr(cookie);
    // No handler can run now and every command finds the instance closed: the teardown runs
    // with interrupts on, under the mutex.
    if (wasOpen) {
        // A port link is open until CLOSE_PORT_LINK or this close: the links still open are
        // closed first, while the lookup engine and the MDIO controller they use are there.
        for (uint32_t p = 0; p < Anvl_getMacPortMax(h->anvlType); ++p) {
            // Any one of the three signs is enough, so a port that still holds a MAC or PHY handle
            // without being marked open is closed too.
            if (h->portLinkState[p].isOpen || h->macPort[p] != nullptr || h->phy[p] != nullptr)
                Anvl_closePortLink(h, p);
        }
        (void)Anvl_setDefaultThreadCfg(h, h->rsvdFlowId);
        // An earlier failure to disable the ORLO interrupt takes precedence over a teardown error
        // in the returned status.
        result = firstFailure(result, Anvl_closeInternal(h));
        h->anvlSsRegs = nullptr;
        h->anvlRegs = nullptr;
    }
    AnvlOsal_mutexUnlock(h->lock);
    return result;
}

// A module that is gone is left alone here: its refusal would trace, which interrupt context
// must not.
void Anvl_statsIsr(uintptr_t arg)
{
    // The argument is the statistics handle given at registration, not the switch instance.
    AnvlStats_Handle stats = reinterpret_cast<AnvlStats_Handle>(arg);
    // The null test comes first so that the magic word is read only through a real pointer. The
    // status is dropped because an interrupt handler has no caller to report it to.
    if (stats != nullptr && stats->magic == ANVL_STATS_MAGIC)
        (void)AnvlStats_ioctl(stats, ANVL_STATS_IOCTL_SYNC, nullptr);
}
