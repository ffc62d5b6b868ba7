// Driver instance services.
#include "drv/anvl/src/AnvlServices.h"

#include <string.h>

#include "drv/anvl/soc/V1/AnvlSoc.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "oku/src/OkuSocMap.h"

namespace {

// Marks dst_id and dst_host_irq as the filled-in fields, the two destination values that fillRoute
// writes.
constexpr uint32_t kIrqValidDst = ZELPAV_RM_IRQ_VALID_DST_ID | ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ;
constexpr uint8_t kNoSecondaryHost = 0xFF;

// Builds a set or a release request from the same four values. It is a template because the two
// message types differ while sharing these field names, so a release describes exactly the route
// that the set made.
template <class Req>
void fillRoute(Req* req, uint32_t devId, uint32_t srcIdx, uint32_t coreIntNum)
{
    // Zeroes the whole message first, so fields not assigned below go out as 0 and not as stack
    // contents.
    memset(req, 0, sizeof *req);
    req->valid_params = kIrqValidDst;
    // The message fields are 16 bits wide, so ids and indexes above 65535 would lose their upper
    // bits here.
    req->src_id = static_cast<uint16_t>(devId);
    req->src_index = static_cast<uint16_t>(srcIdx);
    req->dst_id = static_cast<uint16_t>(AnvlSoc_getCoreDevId());
    req->dst_host_irq = static_cast<uint16_t>(coreIntNum);
    req->secondary_host = kNoSecondaryHost;
}

// Undoes one interrupt registration. A null handle means nothing is registered, so calling this
// again after a completed release does nothing.
void releaseIntr(Anvl_Handle h, void** handle, const AnvlSoc_IntrInfo& intr)
{
    if (*handle == nullptr)
        return;
    // An event marked as having no route has nothing to give back to the controller. The status is
    // dropped on purpose of the teardown: the handler is unregistered below even when the release
    // fails.
    if (intr.srcIdx != OKU_SOC_IRQ_NO_ROUTE)
        (void)Anvl_rmIrqRelease(AnvlSoc_getConfig(h->anvlType)->wolqDevIdAnvl, intr.srcIdx, intr.coreIntNum);
    AnvlOsal_unRegisterIntr(*handle);
    *handle = nullptr;
}

// Tests bit n of a mask; n must stay below 32, the width of the shifted value.
bool bit(uint32_t mask, uint32_t n)
{
    return ((mask >> n) & 1u) != 0;
}

}  // namespace

Anvl_Handle Anvl_getObject(Anvl_Type anvlType)
{
    Anvl_Handle h = Anvl_getObj(anvlType);
    if (h == nullptr)
        Anvl_assertFalse("false");
    return h;
}

// The magic check is what separates an open instance from one that merely exists; Anvl_getObject
// skips it.
Anvl_Handle Anvl_getHandle(Anvl_Type anvlType)
{
    Anvl_Handle h = Anvl_getObj(anvlType);
    return h != nullptr && h->magic == ANVL_DRV_MAGIC ? h : nullptr;
}

int32_t Anvl_rmIrqSet(uint32_t wolqDevIdAnvl, uint32_t srcIdx, uint32_t coreIntNum)
{
    zelpav_msg_rm_irq_set_req req;
    zelpav_msg_rm_irq_set_resp resp;
    // Only the request is prepared; resp is there for the call to write to and is not read
    // afterwards.
    fillRoute(&req, wolqDevIdAnvl, srcIdx, coreIntNum);
    const int32_t status = Pavclient_rmIrqSet(&req, &resp, PAVCLIENT_WAIT_FOREVER);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: Error in PavClient Interrupt Params Configuration: %d\n", "Anvl_rmIrqSet",
                   static_cast<int>(status));
    return status;
}

int32_t Anvl_rmIrqRelease(uint32_t wolqDevIdAnvl, uint32_t srcIdx, uint32_t coreIntNum)
{
    zelpav_msg_rm_irq_release_req req;
    fillRoute(&req, wolqDevIdAnvl, srcIdx, coreIntNum);
    const int32_t status = Pavclient_rmIrqRelease(&req, PAVCLIENT_WAIT_FOREVER);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: PavClient Interrupt Release failed: %d\n", "Anvl_rmIrqRelease",
                   static_cast<int>(status));
    return status;
}

void Anvl_unregisterIntrs(Anvl_Handle hAnvl)
{
    const AnvlSoc_Intrs& intrs = AnvlSoc_getConfig(hAnvl->anvlType)->intrs;
    releaseIntr(hAnvl, &hAnvl->hMdioIntr, intrs.mdioIntr);
    releaseIntr(hAnvl, &hAnvl->hStatsIntr, intrs.statPend0);
    releaseIntr(hAnvl, &hAnvl->hOrloIntr, intrs.evntPend);
}

// Recovers the instance from the integer argument and has the MDIO module handle the interrupt,
// passing Anvl_handleMdioLinkStateChange as the callback with the instance as its appData. The
// callback record and the parameter block live on this stack frame, so they are valid only until
// the handler returns.
void Anvl_mdioIsr(uintptr_t arg)
{
    Anvl_Handle h = reinterpret_cast<Anvl_Handle>(arg);
    if (h == nullptr || h->mdio == nullptr)
        return;
    const AnvlMdio_Callbacks cbs = {Anvl_handleMdioLinkStateChange, nullptr, h};
    const Anvl_IoctlPrms prms = {&cbs, sizeof cbs, nullptr, 0};
    (void)AnvlMdio_ioctl(h->mdio, ANVL_MDIO_IOCTL_HANDLE_INTR, &prms);
}

void Anvl_handleMdioLinkStateChange(AnvlMdio_UserChannel, const AnvlMdio_PhyStatus* phyStatus, void* appData)
{
    Anvl_Handle h = static_cast<Anvl_Handle>(appData);
    Anvl_MdioLinkIntCtx& ctx = h->mdioLinkIntCtx;
    // XOR leaves a 1 at each address whose state differs from the saved one. With a saved
    // linkedMask of 0x5 and a new one of 0x6, linkChanged is 0x3: address 0 went down, address 1
    // came up, and address 2 is unchanged and skipped.
    const uint32_t aliveChanged = phyStatus->aliveMask ^ ctx.aliveMask;
    const uint32_t linkChanged = phyStatus->linkedMask ^ ctx.linkedMask;
    const uint32_t ports = Anvl_getMacPortMax(h->anvlType);
    for (uint32_t addr = 0; addr < OKU_MDIO_NUM_PHYS; ++addr) {
        if (!bit(aliveChanged | linkChanged, addr))
            continue;
        const Anvl_MdioLinkStateChangeInfo info = {addr, bit(aliveChanged, addr), bit(phyStatus->aliveMask, addr),
                                                   bit(linkChanged, addr), bit(phyStatus->linkedMask, addr)};
        // Only a link going down turns a tick on; a link coming up is just reported. The search
        // stops at the first open port that uses this PHY address.
        if (info.linkChanged && !info.isLinked) {
            for (uint32_t p = 0; p < ports; ++p) {
                Anvl_PortLinkState& port = h->portLinkState[p];
                if (port.isOpen && port.phyAddr == addr) {
                    port.isTickEnabled = true;
                    break;
                }
            }
        }
        if (ctx.linkStateChangeCb != nullptr)
            ctx.linkStateChangeCb(&info, ctx.linkStateChangeCbArg);
    }
    // Saved after the loop, so a callback that looks at the context still finds the previous
    // masks. Without this update the same changes would be reported again on the next interrupt.
    ctx.aliveMask = phyStatus->aliveMask;
    ctx.linkedMask = phyStatus->linkedMask;
}

int32_t Anvl_tarnCommand(Anvl_Handle hAnvl, uint32_t cmd, const void* in, uint32_t inSize, void* out,
                         uint32_t outSize)
{
    return Anvl_moduleCommand(AnvlTarn_ioctl, hAnvl->tarn, cmd, in, inSize, out, outSize);
}

// Reads the current configuration, changes two fields and writes the record back, which is how the
// remaining settings survive.
int32_t Anvl_setDefaultThreadCfg(Anvl_Handle hAnvl, uint32_t flowId)
{
    AnvlTarn_SetDefaultThreadConfigInArgs cfg;
    int32_t status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &cfg, sizeof cfg);
    // Stops here because cfg has no initial value; after a failed read, writing it back could load
    // stack contents into the engine.
    if (status != ANVL_SOK) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG failed: %d\n",
                   "Anvl_setDefaultThreadCfg", static_cast<int>(status));
        return status;
    }
    cfg.defaultThreadEnable = true;
    cfg.threadId = flowId;
    status = Anvl_tarnCommand(hAnvl, ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG, &cfg, sizeof cfg, nullptr, 0);
    if (status != ANVL_SOK)
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: failed to set default thread in TARN: %d\n", "Anvl_setDefaultThreadCfg",
                   static_cast<int>(status));
    return status;
}
