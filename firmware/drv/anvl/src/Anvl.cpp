// The driver instance and the public command entry.
#include "drv/anvl/src/Anvl.h"

#include <stddef.h>
#include <string.h>

#include "drv/anvl/src/AnvlMdio.h"
#include "drv/anvl/src/AnvlHostPort.h"
#include "drv/anvl/src/AnvlLink.h"
#include "drv/anvl/src/AnvlMacPort.h"
#include "drv/anvl/src/AnvlOsal.h"
#include "drv/anvl/src/AnvlPhy.h"
#include "drv/anvl/src/AnvlRm.h"
#include "drv/anvl/src/AnvlServices.h"
#include "drv/anvl/src/AnvlStats.h"
#include "drv/anvl/src/AnvlTarnIoctl.h"
#include "drv/anvl/src/AnvlTimeSync.h"
#include "drv/anvl/src/AnvlTopIoctl.h"
#include "drv/anvl/src/AnvlTrace.h"
#include "drv/anvl/src/AnvlUtils.h"

namespace {

Anvl_Obj gAnvlObj[ANVL_NUM_TYPES];

constexpr uint32_t kMacPortMax[ANVL_NUM_TYPES] = {1, 8};

// Commands whose records carry an address the driver writes through, keeps or calls, and the
// one that drops such a registration: only the firmware's own core may issue them, whatever
// the permission table says. An address from another core is nothing this core may follow.
constexpr uint32_t kSelfCoreOnlyCommands[] = {
    ANVL_TARN_IOCTL_GET_PORT_MACADDR,   // writes the address list through the record's pointer
    ANVL_ORLO_IOCTL_REGISTER_STACK,     // keeps a callback and its argument for the event interrupt
    ANVL_ORLO_IOCTL_UNREGISTER_STACK,   // drops the firmware's own registration
};

bool permittedToCore(const Anvl_Obj* h, uint32_t coreId, uint32_t cmd)
{
    if (coreId == h->selfCoreId)
        return true;
    for (uint32_t selfOnly : kSelfCoreOnlyCommands) {
        if (selfOnly == cmd)
            return false;
    }
    return true;
}

// The lookup engine's commands that steer received frames to a thread (a receive flow), or take
// steering away from one (moved, removed, overtaken or blocked): the threads such a command
// would touch, at most two (the one it steers to, and the one whose steering it takes).
constexpr uint32_t kMaxSteeredThreads = 2;
using Anvl_SteeredThreadsFxn = uint32_t (*)(Anvl_Obj* h, const Anvl_IoctlPrms* prms, uint32_t* threads);

// The thread the policer matching `match` steers to, if one does.
uint32_t policerThread(Anvl_Obj* h, const AnvlTarn_PolicerMatchParams& match, uint32_t* thread)
{
    AnvlTarn_GetPolicerEntryOutArgs found;
    if (Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_POLICER, &match, sizeof match, &found, sizeof found) != ANVL_SOK ||
        !found.threadIdEnable)
        return 0;
    *thread = found.threadId;
    return 1;
}

// A policer set for a match steers to the record's thread, and takes the frames of the policer
// that already serves the match: a new one that the engine finds first, or the same one
// changed.
template <typename InArgs>
uint32_t setPolicerThreads(Anvl_Obj* h, const Anvl_IoctlPrms* prms, uint32_t* threads)
{
    const InArgs& args = Anvl_inArgs<InArgs>(prms);
    uint32_t n = policerThread(h, args.policerMatch, threads);
    if (args.threadIdEnable)
        threads[n++] = args.threadId;
    return n;
}

uint32_t delPolicerThreads(Anvl_Obj* h, const Anvl_IoctlPrms* prms, uint32_t* threads)
{
    return policerThread(h, Anvl_inArgs<AnvlTarn_DelPolicerEntryInArgs>(prms).policerMatch, threads);
}

// Blocking a match towards the host port drops the frames of the policer that serves it.
uint32_t blockClassifierThreads(Anvl_Obj* h, const Anvl_IoctlPrms* prms, uint32_t* threads)
{
    return policerThread(h, Anvl_inArgs<AnvlTarn_PolicerMatchParams>(prms), threads);
}

uint32_t delAllPolicerThreadIdThreads(Anvl_Obj*, const Anvl_IoctlPrms* prms, uint32_t* threads)
{
    threads[0] = Anvl_inArgs<uint32_t>(prms);
    return 1;
}

uint32_t setDefaultThreadCfgThreads(Anvl_Obj* h, const Anvl_IoctlPrms* prms, uint32_t* threads)
{
    const auto& args = Anvl_inArgs<AnvlTarn_SetDefaultThreadConfigInArgs>(prms);
    uint32_t n = 0;
    AnvlTarn_GetDefaultThreadConfigOutArgs current;
    if (Anvl_tarnCommand(h, ANVL_TARN_IOCTL_GET_DEFAULT_THREADCFG, nullptr, 0, &current, sizeof current) == ANVL_SOK &&
        current.defaultThreadEnable)
        threads[n++] = current.threadId;
    if (args.defaultThreadEnable)
        threads[n++] = args.threadId;
    return n;
}

struct Anvl_SteeringCommand {
    uint32_t cmd;
    uint32_t inSize;
    Anvl_SteeredThreadsFxn threads;
};

constexpr Anvl_SteeringCommand kSteeringCommands[] = {
    {ANVL_TARN_IOCTL_SET_POLICER, sizeof(AnvlTarn_SetPolicerEntryInArgs),
     setPolicerThreads<AnvlTarn_SetPolicerEntryInArgs>},
    {ANVL_TARN_IOCTL_SET_POLICER_THREADCFG, sizeof(AnvlTarn_SetPolicerThreadConfigInArgs),
     setPolicerThreads<AnvlTarn_SetPolicerThreadConfigInArgs>},
    {ANVL_TARN_IOCTL_DEL_POLICER, sizeof(AnvlTarn_DelPolicerEntryInArgs), delPolicerThreads},
    {ANVL_TARN_IOCTL_DEL_ALL_POLICER_THREADID, sizeof(uint32_t), delAllPolicerThreadIdThreads},
    {ANVL_TARN_IOCTL_SET_DEFAULT_THREADCFG, sizeof(AnvlTarn_SetDefaultThreadConfigInArgs), setDefaultThreadCfgThreads},
    {ANVL_TARN_IOCTL_BLOCK_CLASSIFIER_HOSTPORT, sizeof(AnvlTarn_PolicerMatchParams), blockClassifierThreads},
};

bool ownsFlow(Anvl_Obj* h, uint32_t coreId, uint32_t flow)
{
    AnvlRm_RxFlowIdxObj& rx = h->hRm->rxObj;
    return flow != ANVL_RM_ANY_ID && AnvlRm_findResource(rx.rxResource, rx.resourceCount, coreId, flow) != nullptr;
}

// A core other than the firmware's own steers frames only to receive flows of its partition and
// takes steering away only from them. A record of the wrong size is the module's to refuse.
bool steersOwnFlowsOnly(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (coreId == h->selfCoreId)
        return true;
    for (const Anvl_SteeringCommand& c : kSteeringCommands) {
        if (c.cmd != cmd)
            continue;
        if (!Anvl_ioctlArgsMatch(prms, c.inSize, 0))
            return true;
        uint32_t threads[kMaxSteeredThreads];
        const uint32_t n = c.threads(h, prms, threads);
        for (uint32_t i = 0; i < n; ++i) {
            if (!ownsFlow(h, coreId, threads[i]))
                return false;
        }
        return true;
    }
    return true;
}

int32_t tarnCommand(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (h->tarn == nullptr)
        return ANVL_EINVALIDPARAMS;
    if (!steersOwnFlowsOnly(h, coreId, cmd, prms))
        return ANVL_ENOTPERMITTED;
    return AnvlTarn_ioctl(h->tarn, cmd, prms);
}

int32_t rmCommand(Anvl_Obj* h, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    if (h->hRm == nullptr)
        return ANVL_EINVALIDPARAMS;
    const uint32_t caller = coreId == h->selfCoreId ? ANVL_RM_ANY_CORE : coreId;
    return AnvlRm_ioctl(h->hRm, caller, cmd, prms);
}

int32_t mdioCommand(Anvl_Obj* h, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    return h->mdio == nullptr ? ANVL_EINVALIDPARAMS : AnvlMdio_ioctl(h->mdio, cmd, prms);
}

// The port the record names must have been opened with a PHY.
int32_t phyCommand(Anvl_Obj* h, uint32_t, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    uint32_t port = 0;
    if (Anvl_getCommandPort(h, prms, &port) != ANVL_SOK || h->phy[port] == nullptr)
        return ANVL_EINVALIDPARAMS;
    return Anvl_phyPortCommand(h, port, cmd, prms);
}

// One row per module whose public commands this entry dispatches.
constexpr Anvl_IoctlModule kAnvlModules[] = {
    {ANVL_IOCTL_ANVL_MAJOR, Anvl_ioctlInternal},
    {ANVL_IOCTL_TARN_MAJOR, tarnCommand},
    {ANVL_IOCTL_MDIO_MAJOR, mdioCommand},
    {ANVL_IOCTL_PHY_MAJOR, phyCommand},
    {ANVL_IOCTL_ORLO_MAJOR, AnvlOrlo_anvlIoctl},
    {ANVL_IOCTL_RM_MAJOR, rmCommand},
    {ANVL_IOCTL_HOSTPORT_MAJOR, AnvlHostPort_anvlIoctl},
    {ANVL_IOCTL_MACPORT_MAJOR, AnvlMacPort_anvlIoctl},
    {ANVL_IOCTL_STATS_MAJOR, AnvlStats_anvlIoctl},
};

const Anvl_IoctlModule* findModule(uint32_t major)
{
    for (const Anvl_IoctlModule& m : kAnvlModules) {
        if (m.major == major)
            return &m;
    }
    return nullptr;
}

bool isOpen(const Anvl_Obj* h)
{
    return h->magic == ANVL_DRV_MAGIC;
}

}  // namespace

Anvl_Handle Anvl_getObj(Anvl_Type anvlType)
{
    return static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES ? &gAnvlObj[anvlType] : nullptr;
}

uint32_t Anvl_getMacPortMax(Anvl_Type anvlType)
{
    return static_cast<uint32_t>(anvlType) < ANVL_NUM_TYPES ? kMacPortMax[anvlType] : 0;
}

void Anvl_init(Anvl_Type anvlType, const AnvlOsal_Prms* osalPrms, const AnvlUtils_Prms* utilsPrms)
{
    Anvl_Obj* h = Anvl_getObj(anvlType);
    Anvl_assert(h != nullptr);
    memset(h, 0, sizeof *h);
    AnvlOsal_Prms defaults;
    if (osalPrms == nullptr) {
        Anvl_initOsalPrms(&defaults);
        osalPrms = &defaults;
    }
    AnvlOsal_open(osalPrms);
    const AnvlUtils_Prms none = {nullptr, nullptr, nullptr, nullptr};
    AnvlUtils_init(utilsPrms != nullptr ? utilsPrms : &none);
    h->lock = AnvlOsal_mutexCreate();
    Anvl_assert(h->lock != nullptr);
}

void Anvl_deinit(Anvl_Type anvlType)
{
    Anvl_Obj* h = Anvl_getObj(anvlType);
    Anvl_assert(h != nullptr);
    AnvlOsal_mutexDelete(h->lock);
    h->lock = nullptr;
    AnvlUtils_deInit();
    AnvlOsal_close();
}

bool Anvl_ioctlArgsMatch(const Anvl_IoctlPrms* prms, uint32_t inSize, uint32_t outSize)
{
    if (prms == nullptr)
        return false;
    if (inSize != 0 && (prms->inArgs == nullptr || prms->inArgsSize != inSize))
        return false;
    return outSize == 0 || (prms->outArgs != nullptr && prms->outArgsSize == outSize);
}

int32_t Anvl_getCommandPort(const Anvl_Obj* hAnvl, const Anvl_IoctlPrms* prms, uint32_t* port)
{
    if (prms == nullptr || prms->inArgs == nullptr || prms->inArgsSize == 0)
        return ANVL_EINVALIDPARAMS;
    const uint32_t p = *static_cast<const uint8_t*>(prms->inArgs);
    if (p >= Anvl_getMacPortMax(hAnvl->anvlType))
        return ANVL_EINVALIDPARAMS;
    *port = p;
    return ANVL_SOK;
}

// A closed instance, or one a close overtook while the command waited for the mutex, answers
// -3: a caller must not take an untouched output record for a result.
int32_t Anvl_ioctl(Anvl_Handle hAnvl, uint32_t coreId, uint32_t cmd, const Anvl_IoctlPrms* prms)
{
    Anvl_assert(hAnvl != nullptr);
    if ((cmd & ANVL_IOCTL_NONPUBLIC_MASK) != 0) {
        ANVL_TRACE(ANVL_TRACE_ERROR, "%s: IOCTL cmd %u is not public\n", __func__, static_cast<unsigned>(cmd));
        return ANVL_EINVALIDPARAMS;
    }
    if (!isOpen(hAnvl) || hAnvl->hRm == nullptr)
        return ANVL_EINVALIDPARAMS;
    const AnvlRm_ValidatePermissionInArgs check = {cmd, coreId};
    const Anvl_IoctlPrms checkPrms = {&check, sizeof check, nullptr, 0};
    const int32_t permitted = AnvlRm_ioctlPriv(hAnvl->hRm, ANVL_RM_IOCTL_VALIDATE_PERMISSION, &checkPrms);
    if (permitted != ANVL_SOK)
        return permitted;
    if (!permittedToCore(hAnvl, coreId, cmd))
        return ANVL_ENOTPERMITTED;

    AnvlOsal_mutexLock(hAnvl->lock);
    int32_t status = ANVL_EINVALIDPARAMS;
    const Anvl_IoctlModule* module = findModule(ANVL_IOCTL_MAJOR(cmd));
    if (isOpen(hAnvl) && module != nullptr)
        status = module->ioctl(hAnvl, coreId, cmd, prms);
    AnvlOsal_mutexUnlock(hAnvl->lock);
    return status;
}
