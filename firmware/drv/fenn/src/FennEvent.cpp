// DMA events: registration ties an event source of the DMA hardware (a channel's completion,
// teardown or transfer-request output, a ring, a ring monitor, the engine's fixed event) to a
// callback on this core. The source's global event sets one status bit of a virtual interrupt
// of the interrupt aggregator; the controller routes the event to that bit and the virtual
// interrupt to a core interrupt line, whose handler this module registers through the OS hooks.
//
// Events may share a virtual interrupt and its line: a shared event that names a master is
// chained behind it, and the master's handler walks the chain. The handler takes no lock, so
// every change of the chain links is made with all of this core's interrupts off. Numbers come
// from the resource manager; every failure releases what was taken, in reverse.
#include "drv/fenn/src/FennEvent.h"

#include <string.h>

#include "drv/fenn/src/FennCh.h"
#include "drv/fenn/src/FennRing.h"
#include "drv/pavclient/src/PavclientRm.h"
#include "oku/src/ip/vek/OkuVek.h"

namespace {

constexpr char kFile[] = "src/fenn_event";
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr uint8_t kNoSecondaryHost = 0xFF;
// Source indices of the engine's and the ring accelerator's event outputs.
constexpr uint32_t kRxChEventBase = 0x400;
constexpr uint32_t kRingMonEventBase = 0x400;
constexpr uint32_t kEngineEventIndex = 0x600;
// Direct-return units are the one kind of external controller whose channels take an event.
constexpr uint32_t kKebTypeVek = 0;

bool registered(Fenn_EventHandle ev)
{
    return ev != nullptr && ev->eventInitDone == FENN_INIT_DONE && ev->drvHandle != nullptr;
}

// A registered event of this instance that has no master and so owns a virtual interrupt.
bool isRegisteredMaster(Fenn_DrvHandle drv, Fenn_EventHandle m)
{
    return m->eventInitDone == FENN_INIT_DONE && m->drvHandle == drv && m->eventPrms.masterEventHandle == nullptr;
}

Fenn_EventHandle masterOf(Fenn_EventHandle ev) { return ev->eventPrms.masterEventHandle; }

// The virtual interrupt that holds the event's status bit: the master's, or its own.
uint32_t vintrOf(Fenn_EventHandle ev) { return masterOf(ev) != nullptr ? masterOf(ev)->vintrNum : ev->vintrNum; }

uint32_t statusBitNumOf(Fenn_EventHandle ev) { return vintrOf(ev) * FENN_MAX_EVENTS_PER_VINTR + ev->vintrBitNum; }

// ---- Event types: the source handle each needs and where its route starts.

struct RouteSource {
    uint16_t id;
    uint32_t index;
};

uint32_t checkedRingNum(Fenn_DrvHandle drv, Fenn_RingHandle ring)
{
    const uint32_t ringNum = ring != nullptr ? ring->ringNum : uint16_t{FENN_RING_INVALID};
    FENN_CHECK(drv, kFile, ringNum != FENN_RING_INVALID);
    return ringNum;
}

RouteSource completionRingSource(Fenn_DrvHandle drv, const Fenn_EventPrms& p)
{
    return {drv->devIdRing, checkedRingNum(drv, p.chHandle->cqRing)};
}

RouteSource teardownRingSource(Fenn_DrvHandle drv, const Fenn_EventPrms& p)
{
    return {drv->devIdRing, checkedRingNum(drv, p.chHandle->tdCqRing)};
}

RouteSource transferRequestSource(Fenn_DrvHandle drv, const Fenn_EventPrms& p)
{
    const Fenn_ChHandle chHandle = p.chHandle;
    if ((chHandle->chType & (FENN_CH_FLAG_RX | FENN_CH_FLAG_BLK_COPY)) != 0) {
        FENN_CHECK(drv, kFile, chHandle->rxChNum != FENN_DMA_CH_INVALID);
        return {drv->devIdFenn, kRxChEventBase + chHandle->rxChNum};
    }
    if ((chHandle->chType & FENN_CH_FLAG_TX) != 0) {
        FENN_CHECK(drv, kFile, chHandle->txChNum != FENN_DMA_CH_INVALID);
        return {drv->devIdFenn, chHandle->txChNum};
    }
    return {drv->devIdIa, 0};
}

RouteSource ringSource(Fenn_DrvHandle drv, const Fenn_EventPrms& p) { return {drv->devIdRing, checkedRingNum(drv, p.ringHandle)}; }

RouteSource noSource(Fenn_DrvHandle, const Fenn_EventPrms&) { return {0, 0}; }

RouteSource engineSource(Fenn_DrvHandle drv, const Fenn_EventPrms&) { return {drv->devIdFenn, kEngineEventIndex}; }

RouteSource ringMonSource(Fenn_DrvHandle drv, const Fenn_EventPrms& p)
{
    const Fenn_RingMonHandle monHandle = p.monHandle;
    FENN_CHECK(drv, kFile, monHandle->ringMonNum != FENN_RING_MON_INVALID);
    return {drv->devIdRing, kRingMonEventBase + monHandle->ringMonNum};
}

bool hasCh(const Fenn_EventPrms& p) { return p.chHandle != nullptr; }
bool hasRing(const Fenn_EventPrms& p) { return p.ringHandle != nullptr; }
bool hasMon(const Fenn_EventPrms& p) { return p.monHandle != nullptr; }
bool needsNothing(const Fenn_EventPrms&) { return true; }

// Whether the side whose transfer-request output a type-3 event routes has a channel number
// (transmit and receive flags without block copy open the transmit side only); an external
// channel routes from the aggregator and needs none.
bool hasTrChNum(const Fenn_ChObj& ch)
{
    if ((ch.chType & (FENN_CH_FLAG_RX | FENN_CH_FLAG_BLK_COPY)) != 0) return ch.rxChNum != FENN_DMA_CH_INVALID;
    if ((ch.chType & FENN_CH_FLAG_TX) != 0) return ch.txChNum != FENN_DMA_CH_INVALID;
    return true;
}

constexpr char kNoChMsg[] = "[Error] Channel handle should be provided for ring/ch OES programming!!!\n";

struct EventTypeInfo {
    bool (*hasHandle)(const Fenn_EventPrms& p);
    const char* missingHandle;   // printed when hasHandle fails
    RouteSource (*source)(Fenn_DrvHandle drv, const Fenn_EventPrms& p);
};

// Indexed by event type - 1.
constexpr EventTypeInfo kEventTypes[] = {
    {hasCh, kNoChMsg, completionRingSource},
    {hasCh, kNoChMsg, teardownRingSource},
    {hasCh, kNoChMsg, transferRequestSource},
    {hasRing, "[Error] Ring handle should be provided for ring OES programming!!!\n", ringSource},
    {needsNothing, nullptr, noSource},
    {needsNothing, nullptr, engineSource},
    {hasMon, "[Error] Monitor handle should be provided for ring monitor OES programming!!!\n", ringMonSource},
};
static_assert(sizeof kEventTypes / sizeof kEventTypes[0] == FENN_EVENT_TYPE_RING_MON);

bool validType(uint32_t eventType) { return eventType >= FENN_EVENT_TYPE_DMA_COMPLETION && eventType <= FENN_EVENT_TYPE_RING_MON; }

const EventTypeInfo& typeInfo(uint32_t eventType) { return kEventTypes[eventType - 1]; }

// ---- Registration steps.

// Every check is made and each failing one printed; any failure refuses the registration.
int32_t checkPrms(Fenn_DrvHandle drv, const Fenn_EventPrms& p)
{
    bool ok = true;
    auto refuse = [&](const char* text) {
        Fenn_printf(drv, "%s", text);
        ok = false;
    };
    const bool typeOk = validType(p.eventType);
    if (!typeOk) refuse("[Error] Invalid event type!!!\n");
    if (p.eventMode != FENN_EVENT_MODE_EXCLUSIVE && p.eventMode != FENN_EVENT_MODE_SHARED) refuse("[Error] Invalid event mode!!!\n");
    const Fenn_EventHandle master = p.masterEventHandle;
    if (p.eventMode == FENN_EVENT_MODE_EXCLUSIVE && master != nullptr)
        refuse("[Error] Master event handle should be NULL_PTR for exclusive event!!!\n");
    if (p.eventMode == FENN_EVENT_MODE_SHARED && master != nullptr) {
        // Any other handle has no virtual interrupt to chain on, and its fields mean nothing.
        if (!isRegisteredMaster(drv, master)) {
            refuse("[Error] Master event handle is not a registered master event!!!\n");
        } else if (p.osalRegisterDisable == 0) {
            const bool masterCb = master->eventPrms.eventCb != nullptr;
            if (masterCb && p.eventCb == nullptr) refuse("[Error] No callback set for slave shared events!!!\n");
            if (!masterCb && p.eventCb != nullptr && master->eventPrms.eventType != FENN_EVENT_TYPE_GLOBAL_MASTER)
                refuse("[Error] Callback set for slave shared events when master event didnot set a callback!!!\n");
        }
    }
    if (typeOk && !typeInfo(p.eventType).hasHandle(p)) refuse(typeInfo(p.eventType).missingHandle);
    if (p.eventType == FENN_EVENT_TYPE_TR && hasCh(p) && !hasTrChNum(*p.chHandle))
        refuse("[Error] Channel has no channel number for its TR event!!!\n");
    if (p.eventType == FENN_EVENT_TYPE_GLOBAL_MASTER) {
        if (p.eventMode != FENN_EVENT_MODE_SHARED) refuse("[Error] Event should be shareable for global master event type!!!\n");
        if (master != nullptr) refuse("[Error] Master handle should be NULL_PTR for master event type!!!\n");
    }
    return ok ? FENN_SOK : FENN_EINVALID_PARAMS;
}

void setUpObject(Fenn_DrvHandle drv, Fenn_EventHandle ev, const Fenn_EventPrms& p)
{
    ev->drvHandle = drv;
    ev->eventPrms = p;
    ev->globalEvent = FENN_EVENT_INVALID;
    ev->vintrNum = FENN_EVENT_INVALID;
    ev->vintrBitNum = FENN_EVENT_INVALID;
    ev->coreIntrNum = FENN_INTR_INVALID;
    ev->nextEvent = nullptr;
    ev->prevEvent = nullptr;
    ev->hwiHandle = nullptr;
    ev->vintrBitAllocFlag = 0;
    ev->pIaGeviRegs = 0;
    ev->pIaVintrRegs = 0;
}

// Runs `edit` with all of this core's interrupts off; false, without running it, when a hook
// is missing (one without the other would leave interrupts off).
template <class Edit>
bool withAllInterruptsOff(Fenn_DrvHandle drv, Edit edit)
{
    const Fenn_OsalPrms& osal = drv->initPrms.osalPrms;
    if (!Fenn_allIntrHooksSet(drv, kFile)) return false;
    const uintptr_t cookie = osal.disableAllIntr();
    edit();
    osal.restoreAllIntr(cookie);
    return true;
}

bool appendToChain(Fenn_DrvHandle drv, Fenn_EventHandle ev)
{
    return withAllInterruptsOff(drv, [ev] {
        ev->nextEvent = nullptr;
        ev->prevEvent = nullptr;
        if (masterOf(ev) == nullptr) return;
        Fenn_EventHandle last = masterOf(ev);
        while (last->nextEvent != nullptr) last = last->nextEvent;
        ev->prevEvent = last;
        last->nextEvent = ev;
    });
}

// Points the channel's transfer-request output at `eventId` (FENN_EVENT_INVALID: at none).
int32_t steerChannel(Fenn_DrvHandle drv, Fenn_ChHandle chHandle, uint32_t eventId)
{
    // The controller steers these through the route.
    if ((chHandle->chType & (FENN_CH_FLAG_TX | FENN_CH_FLAG_RX | FENN_CH_FLAG_BLK_COPY)) != 0) return FENN_SOK;
    const Fenn_KebInstInfo* kebInfo = chHandle->kebInfo;
    if (!FENN_CHECK(drv, kFile, chHandle->kebInfo != NULL_PTR)) return FENN_EFAIL;
    if (kebInfo->kebType != kKebTypeVek) {
        Fenn_printf(drv, "[Error] TR events not possible in other external channels!!\n");
        return FENN_EFAIL;
    }
    FENN_CHECK(drv, kFile, chHandle->extChNum >= kebInfo->startCh);
    const int32_t status = OKU_vekChSetEvent(kebInfo->vekRegs, chHandle->extChNum - kebInfo->startCh, eventId);
    if (status != 0) Fenn_printf(drv, "[Error] VEK channel set event failed!!\n");
    return status;
}

// Gives back what the event holds. The channel's transfer-request steering is undone only when
// this event set it: a refused second transfer-request event must leave the registered one's.
void releaseResources(Fenn_DrvHandle drv, Fenn_EventHandle ev, bool ownsSteering)
{
    (void)withAllInterruptsOff(drv, [ev] {
        if (ev->prevEvent != nullptr) ev->prevEvent->nextEvent = ev->nextEvent;
        if (ev->nextEvent != nullptr) ev->nextEvent->prevEvent = ev->prevEvent;
    });
    if (ev->hwiHandle != nullptr) {
        if (FENN_CHECK(drv, kFile, drv->initPrms.osalPrms.unRegisterIntr != (Fenn_OsalUnRegisterIntrFxn) NULL_PTR))
            drv->initPrms.osalPrms.unRegisterIntr(ev->hwiHandle);
        ev->hwiHandle = nullptr;
    }
    if (ev->coreIntrNum != FENN_INTR_INVALID) {
        Fenn_rmFreeCoreIntr(ev->coreIntrNum, drv);
        ev->coreIntrNum = FENN_INTR_INVALID;
    }
    if (ev->globalEvent != FENN_EVENT_INVALID) {
        if (ownsSteering && ev->eventPrms.eventType == FENN_EVENT_TYPE_TR) {
            if (steerChannel(drv, ev->eventPrms.chHandle, FENN_EVENT_INVALID) == FENN_SOK) ev->eventPrms.chHandle->chOesAllocDone = 0;
        }
        Fenn_rmFreeEvent(ev->globalEvent, drv);
        ev->globalEvent = FENN_EVENT_INVALID;
    }
    if (ev->vintrBitNum != FENN_EVENT_INVALID) {
        Fenn_rmFreeVintrBit(ev->vintrBitNum, drv, ev);
        ev->vintrBitNum = FENN_EVENT_INVALID;
    }
    if (ev->vintrNum != FENN_EVENT_INVALID) {
        Fenn_rmFreeVintr(ev->vintrNum, drv);
        ev->vintrNum = FENN_EVENT_INVALID;
    }
}

int32_t refuseAllocation(Fenn_DrvHandle drv, Fenn_EventHandle ev, const char* text)
{
    if (text != nullptr) Fenn_printf(drv, "%s", text);
    releaseResources(drv, ev, false);
    return FENN_EALLOC;
}

int32_t allocResources(Fenn_DrvHandle drv, Fenn_EventHandle ev)
{
    const Fenn_EventPrms& p = ev->eventPrms;
    const bool globalMaster = p.eventType == FENN_EVENT_TYPE_GLOBAL_MASTER;
    const bool chained = p.masterEventHandle != nullptr;
    if (!globalMaster) {
        ev->globalEvent = Fenn_rmAllocEvent(drv);
        if (ev->globalEvent == FENN_EVENT_INVALID) return refuseAllocation(drv, ev, "[Error] Global event alloc failed!!!\n");
        ev->pIaGeviRegs = drv->iaRegs.pImapRegs + ev->globalEvent * OKU_INTAGGR_IMAP_STRIDE;
    }
    if (!chained) {
        ev->vintrNum = Fenn_rmAllocVintr(drv);
        if (ev->vintrNum == FENN_EVENT_INVALID) return refuseAllocation(drv, ev, "[Error] VINTR alloc failed!!!\n");
    }
    if (!globalMaster) {
        ev->vintrBitNum = Fenn_rmAllocVintrBit(ev);
        if (ev->vintrBitNum == FENN_EVENT_INVALID) return refuseAllocation(drv, ev, "[Error] VINTR bit alloc failed!!!\n");
    }
    if (globalMaster || (!chained && (p.eventCb != nullptr || p.osalRegisterDisable != 0))) {
        ev->coreIntrNum = Fenn_rmAllocCoreIntr(p.preferredCoreIntrNum, drv);
        if (ev->coreIntrNum == FENN_INTR_INVALID) return refuseAllocation(drv, ev, "[Error] Core intr alloc failed!!!\n");
    }
    if (!appendToChain(drv, ev)) return refuseAllocation(drv, ev, nullptr);
    if (p.eventType == FENN_EVENT_TYPE_TR && p.chHandle->chOesAllocDone == 1)
        return refuseAllocation(drv, ev, "[Error] Channel OES not de-allocated!!!\n");
    ev->pIaVintrRegs = drv->iaRegs.pIntrRegs + vintrOf(ev) * OKU_INTAGGR_VINT_STRIDE;
    return FENN_SOK;
}

// The route request of the event's current numbers; the same record sets and releases it.
zelpav_msg_rm_irq_set_req routeRequest(Fenn_DrvHandle drv, Fenn_EventHandle ev)
{
    zelpav_msg_rm_irq_set_req req = {};
    req.secondary_host = kNoSecondaryHost;
    uint32_t valid = 0;
    if (ev->eventPrms.eventType != FENN_EVENT_TYPE_GLOBAL_MASTER) {
        valid |= ZELPAV_RM_IRQ_VALID_GLOBAL_EVENT;
        req.global_event = static_cast<uint16_t>(Fenn_eventGetId(ev));
    }
    if (ev->coreIntrNum != FENN_INTR_INVALID) {
        valid |= ZELPAV_RM_IRQ_VALID_DST_ID | ZELPAV_RM_IRQ_VALID_DST_HOST_IRQ;
        req.dst_id = drv->devIdCore;
        req.dst_host_irq = static_cast<uint16_t>(ev->coreIntrNum);
    }
    const uint32_t vintrNum = vintrOf(ev);
    FENN_CHECK(drv, kFile, vintrNum != FENN_EVENT_INVALID);
    valid |= ZELPAV_RM_IRQ_VALID_IA_ID | ZELPAV_RM_IRQ_VALID_VINT;
    req.ia_id = drv->devIdIa;
    req.vint = static_cast<uint16_t>(vintrNum);
    if (ev->vintrBitNum != FENN_EVENT_INVALID) {
        FENN_CHECK(drv, kFile, ev->vintrBitNum < FENN_MAX_EVENTS_PER_VINTR);
        valid |= ZELPAV_RM_IRQ_VALID_VINT_STATUS_BIT_INDEX;
        req.vint_status_bit_index = static_cast<uint8_t>(ev->vintrBitNum);
    }
    const RouteSource src = typeInfo(ev->eventPrms.eventType).source(drv, ev->eventPrms);
    req.src_id = src.id;
    req.src_index = static_cast<uint16_t>(src.index);
    req.valid_params = valid;
    return req;
}

int32_t setEnable(Fenn_EventHandle ev, bool enable)
{
    if (!registered(ev) || ev->vintrBitNum == FENN_EVENT_INVALID) return FENN_EFAIL;
    return OKU_intaggrSetIntrEnable(&ev->drvHandle->iaRegs, statusBitNumOf(ev), enable);
}

}  // namespace

void FennEventPrms_init(Fenn_EventPrms* eventPrms)
{
    if (eventPrms == nullptr) return;
    memset(eventPrms, 0, sizeof *eventPrms);
    eventPrms->eventType = FENN_EVENT_TYPE_DMA_COMPLETION;
    eventPrms->eventMode = FENN_EVENT_MODE_SHARED;
    eventPrms->intrPriority = 1;
    eventPrms->preferredCoreIntrNum = FENN_CORE_INTR_ANY;
    eventPrms->coreIntrNum = FENN_INTR_INVALID;
}

int32_t Fenn_eventRegister(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle, Fenn_EventPrms* eventPrms)
{
    if (drvHandle == nullptr || eventHandle == nullptr || eventPrms == nullptr) return FENN_EBADARGS;
    if (!Fenn_drvReady(drvHandle)) return FENN_EFAIL;
    // Registering anew would relink an event that may still sit on a chain (behind itself, a
    // loop the handler would walk for ever) and forget the numbers it holds.
    if (eventHandle->eventInitDone == FENN_INIT_DONE) {
        Fenn_printf(drvHandle, "[Error] Event is already registered!!!\n");
        return FENN_EFAIL;
    }
    int32_t status = checkPrms(drvHandle, *eventPrms);
    if (status != FENN_SOK) return status;

    setUpObject(drvHandle, eventHandle, *eventPrms);
    status = allocResources(drvHandle, eventHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] Event resource allocation failed!!\n");
        return status;
    }
    eventHandle->eventInitDone = FENN_INIT_DONE;
    status = Fenn_eventConfig(drvHandle, eventHandle);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] Event config failed!!\n");
        Fenn_eventFreeResource(drvHandle, eventHandle);
        eventHandle->eventInitDone = 0;
        return status;
    }

    const Fenn_EventHandle master = masterOf(eventHandle);
    eventPrms->intrStatusReg = eventHandle->pIaVintrRegs + OKU_INTAGGR_VINT_STATUSM;
    eventPrms->intrClearReg = eventHandle->pIaVintrRegs + OKU_INTAGGR_VINT_STATUS_CLEAR;
    eventPrms->intrMask = eventHandle->vintrBitNum != FENN_EVENT_INVALID ? uint64_t{1} << eventHandle->vintrBitNum : 0;
    eventPrms->coreIntrNum = master != nullptr ? master->coreIntrNum : eventHandle->coreIntrNum;
    return FENN_SOK;
}

int32_t Fenn_eventConfig(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle)
{
    const Fenn_EventPrms& p = eventHandle->eventPrms;
    zelpav_msg_rm_irq_set_req req = routeRequest(drvHandle, eventHandle);
    if (p.eventType == FENN_EVENT_TYPE_TR) {
        const int32_t status = steerChannel(drvHandle, p.chHandle, Fenn_eventGetId(eventHandle));
        if (status != FENN_SOK) {
            Fenn_printf(drvHandle, "[Error] OES program failed!!!\n");
            return status;
        }
        p.chHandle->chOesAllocDone = 1;
    }
    zelpav_msg_rm_irq_set_resp resp = {};
    const int32_t status = Pavclient_rmIrqSet(&req, &resp, kWaitForever);
    if (status != FENN_SOK) {
        Fenn_printf(drvHandle, "[Error] Pavclient event config failed!!!\n");
        return status;
    }
    if (eventHandle->coreIntrNum == FENN_INTR_INVALID || p.osalRegisterDisable != 0) return FENN_SOK;

    const Fenn_OsalRegisterIntrFxn registerIntr = drvHandle->initPrms.osalPrms.registerIntr;
    if (FENN_CHECK(drvHandle, kFile, drvHandle->initPrms.osalPrms.registerIntr != (Fenn_OsalRegisterIntrFxn) NULL_PTR))
        eventHandle->hwiHandle = registerIntr(Fenn_eventIsrFxn, eventHandle->coreIntrNum, p.intrPriority, eventHandle);
    if (eventHandle->hwiHandle == nullptr) {
        Fenn_printf(drvHandle, "[Error] OSAL intr registration failed!!!\n");
        // The controller holds the route already: release it, or the next owner of these
        // numbers would inherit a live route.
        (void)Fenn_eventReset(drvHandle, eventHandle);
        return FENN_EFAIL;
    }
    return FENN_SOK;
}

int32_t Fenn_eventReset(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle)
{
    zelpav_msg_rm_irq_release_req req = routeRequest(drvHandle, eventHandle);
    const int32_t status = Pavclient_rmIrqRelease(&req, kWaitForever);
    if (status != FENN_SOK) Fenn_printf(drvHandle, "[Error] Pavclient event reset failed!!!\n");
    return status;
}

// Follows a configuration: a transfer-request event's steering is its own.
void Fenn_eventFreeResource(Fenn_DrvHandle drvHandle, Fenn_EventHandle eventHandle)
{
    releaseResources(drvHandle, eventHandle, true);
}

int32_t Fenn_eventUnRegister(Fenn_EventHandle eventHandle)
{
    if (eventHandle == nullptr) return FENN_EBADARGS;
    if (!registered(eventHandle) || !Fenn_drvReady(eventHandle->drvHandle)) return FENN_EFAIL;
    const Fenn_DrvHandle drv = eventHandle->drvHandle;
    if (masterOf(eventHandle) == nullptr && eventHandle->nextEvent != nullptr) {
        Fenn_printf(drv, "[Error] Can't free master event when shared events are still registered!!!\n");
        return FENN_EFAIL;
    }
    // The line is masked first, so the handler does not run while the route and the handler go.
    if (eventHandle->hwiHandle != nullptr &&
        FENN_CHECK(drv, kFile, drv->initPrms.osalPrms.disableIntr != (Fenn_OsalDisableIntrFxn) NULL_PTR))
        drv->initPrms.osalPrms.disableIntr(eventHandle->coreIntrNum);
    const int32_t status = Fenn_eventReset(drv, eventHandle);
    if (status != FENN_SOK) Fenn_printf(drv, "[Error] Free Event resource failed!!!\n");
    Fenn_eventFreeResource(drv, eventHandle);
    eventHandle->eventInitDone = 0;
    eventHandle->pIaGeviRegs = 0;
    eventHandle->pIaVintrRegs = 0;
    eventHandle->drvHandle = nullptr;
    return status;
}

int32_t Fenn_eventEnable(Fenn_EventHandle eventHandle) { return setEnable(eventHandle, true); }

int32_t Fenn_eventDisable(Fenn_EventHandle eventHandle) { return setEnable(eventHandle, false); }

uint32_t Fenn_eventGetId(Fenn_EventHandle eventHandle)
{
    if (!registered(eventHandle)) return FENN_EVENT_INVALID;
    return eventHandle->drvHandle->iaGemOffset + eventHandle->globalEvent;
}

// One pass over the chain: every event whose bit is pending in the masked status is cleared,
// then called. Masked events are left pending; the global master has no bit.
void Fenn_eventIsrFxn(uintptr_t arg)
{
    const Fenn_EventHandle owner = reinterpret_cast<Fenn_EventHandle>(arg);
    if (owner == nullptr) return;
    const OKU_IntaggrCfg* iaRegs = &owner->drvHandle->iaRegs;
    const uint32_t vintrNum = owner->vintrNum;
    for (Fenn_EventHandle ev = owner; ev != nullptr; ev = ev->nextEvent) {
        const Fenn_EventPrms& p = ev->eventPrms;
        if (p.eventType == FENN_EVENT_TYPE_GLOBAL_MASTER) continue;
        const uint32_t statusBitNum = vintrNum * FENN_MAX_EVENTS_PER_VINTR + ev->vintrBitNum;
        if (!OKU_intaggrTakeIntr(iaRegs, statusBitNum)) continue;   // pending in the masked status: cleared
        if (p.eventCb != nullptr) p.eventCb(ev, p.eventType, p.appData);
    }
}
