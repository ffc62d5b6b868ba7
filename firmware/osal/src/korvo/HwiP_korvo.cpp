// OS layer, interrupts over the kernel: interrupt objects from the pool of 40, the CPU-wide
// interrupt lock, per-line operations, and interrupt registration for drivers.
#include "korvo/family/arm/v7r/vardo3/Hwi.h"
#include "osal/osal.h"
#include "osal/src/korvo/OsalPool.h"
#include "vsoc/Cpu.h"

// Interrupt objects live in fixed pool entries: HwiP_create takes an entry, builds the kernel
// object inside it and returns the entry's address as the handle, and HwiP_delete undoes the two
// steps in reverse. Osal_RegisterInterrupt checks its parameters and then goes through
// HwiP_create, so both share one pool and its counters. The enable, disable and clear calls take
// the interrupt number instead and don't look at the pool.
typedef zel_korvo_family_arm_v7r_vardo3_Hwi_Params KernelHwiParams;

struct HwiP_zelRtos_s {
    // Must stay the first member: the pool code reads the first 16 bits of an entry as its used
    // flag.
    uint16_t used;
    zel_korvo_family_arm_v7r_vardo3_Hwi_Struct hwi;
};

static HwiP_zelRtos_s gOsalHwiPZelRtosPool[OSAL_KORVO_CONFIGNUM_HWI];
uint32_t gOsalHwiAllocCnt = 0;
uint32_t gOsalHwiPeak = 0;

// Holds the address of the external block's description, so a block set later through
// Osal_setHwAttrs is seen by the next take.
static const OsalPool kHwiPool = {
    reinterpret_cast<uint8_t*>(gOsalHwiPZelRtosPool), OSAL_KORVO_CONFIGNUM_HWI, sizeof(HwiP_zelRtos_s),
    &gOsal_HwAttrs.extHwiPBlock, &gOsalHwiAllocCnt, &gOsalHwiPeak,
};

static bool level_triggered(uint32_t triggerSensitivity)
{
    return triggerSensitivity == OSAL_ARM_GIC_TRIG_TYPE_LEVEL || triggerSensitivity == OSAL_ARM_GIC_TRIG_TYPE_HIGH_LEVEL ||
           triggerSensitivity == OSAL_ARM_GIC_TRIG_TYPE_LOW_LEVEL;
}

// The kernel's defaults with the layer's parameters over them; priority 0 and 0xFFFFFFFF (-1)
// both leave the kernel's default.
static void kernel_params(const HwiP_Params* params, KernelHwiParams* kp)
{
    // Goes first, since it fills the structure that the lines below change in part; with null
    // params the kernel's defaults stand.
    zel_korvo_family_arm_v7r_vardo3_Hwi_Params__init__S(kp);
    if (!params) return;
    kp->arg = params->arg;
    kp->priority = params->priority == 0 ? -1 : static_cast<qel_Int>(params->priority);
    kp->eventId = static_cast<qel_Int>(params->evtId);
    // Exactly 1 enables the line at creation; 0 or 2 leaves it disabled until
    // HwiP_enableInterrupt.
    kp->enableInt = params->enableIntr == 1 ? qel_TRUE : qel_FALSE;
    kp->triggerType = level_triggered(params->triggerSensitivity) ? zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_LEVEL
                                                                  : zel_korvo_family_arm_v7r_vardo3_Hwi_TriggerType_PULSE;
    kp->maskSetting = zel_korvo_interfaces_IHwi_MaskingOption_SELF;
}

HwiP_Handle HwiP_create(int32_t interruptNum, HwiP_Fxn hwiFxn, const HwiP_Params* params)
{
    auto* entry = static_cast<HwiP_zelRtos_s*>(osal_pool_take(kHwiPool));
    if (!entry) return nullptr;
    KernelHwiParams kp;
    kernel_params(params, &kp);
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    // A line that is taken or out of range fails here, and the entry goes back so that the in-use
    // count is what it was.
    if (!zel_korvo_family_arm_v7r_vardo3_Hwi_construct(&entry->hwi, interruptNum, hwiFxn, &kp, &eb)) {
        osal_pool_give(kHwiPool, entry);
        return nullptr;
    }
    // The pointer is stored, not the text, so the string has to outlive the interrupt.
    entry->hwi.name = params ? params->name : nullptr;
    return entry;
}

HwiP_Status HwiP_delete(HwiP_Handle handle)
{
    Osal_DebugP_assert(handle == nullptr, "src/korvo/HwiP_korvo", __LINE__);
    auto* entry = static_cast<HwiP_zelRtos_s*>(handle);
    if (!osal_pool_in_use(kHwiPool, entry)) return HwiP_FAILURE;   // deleted already, or not ours
    // The kernel object goes before the entry is freed; in the other order another create could
    // take the entry while its old object was still live.
    zel_korvo_family_arm_v7r_vardo3_Hwi_destruct(&entry->hwi);
    osal_pool_give(kHwiPool, entry);
    return HwiP_OK;
}

void HwiP_enableInterrupt(int32_t interruptNum)
{
    zel_korvo_family_arm_v7r_vardo3_Hwi_enableInterrupt__E(static_cast<qel_UInt>(interruptNum));
}

void HwiP_disableInterrupt(int32_t interruptNum)
{
    zel_korvo_family_arm_v7r_vardo3_Hwi_disableInterrupt__E(static_cast<qel_UInt>(interruptNum));
}

void HwiP_clearInterrupt(int32_t interruptNum)
{
    zel_korvo_family_arm_v7r_vardo3_Hwi_clearInterrupt__E(static_cast<qel_UInt>(interruptNum));
}

// Invalid parameters create nothing: an interrupt made for a caller that is told it failed
// would stay live with no one to delete it.
OsalInterruptRetCode_e Osal_RegisterInterrupt(const OsalRegisterIntrParams_t* params, HwiP_Handle* hwiPHandlePtr)
{
    if (!hwiPHandlePtr) return OSAL_INT_ERR_INVALID_PARAMS;
    *hwiPHandlePtr = nullptr;
    // Osal_RegisterInterrupt_initParams sets the event number to -1, so a caller that did not
    // choose one is refused here. The interrupt number is left to the kernel: 600 gets past this
    // check and comes back as OSAL_INT_ERR_HWICREATE.
    if (!params || !params->corepacConfig.isrRoutine || params->corepacConfig.corepacEventNum < 0)
        return OSAL_INT_ERR_INVALID_PARAMS;
    const OsalCorepacIntrParams_t& c = params->corepacConfig;
    HwiP_Params hp;
    // Also sets enableIntr to 1, which nothing below changes, so a registered interrupt starts
    // enabled.
    HwiP_Params_init(&hp);
    hp.name = c.name;
    hp.arg = c.arg;
    hp.evtId = static_cast<uint32_t>(c.corepacEventNum);
    hp.triggerSensitivity = c.triggerSensitivity;
    hp.priority = c.priority;
    *hwiPHandlePtr = HwiP_create(c.intVecNum, c.isrRoutine, &hp);
    return *hwiPHandlePtr ? OSAL_INT_SUCCESS : OSAL_INT_ERR_HWICREATE;
}

OsalInterruptRetCode_e Osal_DeleteInterrupt(HwiP_Handle handle, int32_t)
{
    (void)HwiP_delete(handle);
    return OSAL_INT_SUCCESS;
}

void Osal_EnableInterrupt(int32_t, int32_t interruptNum)
{
    HwiP_enableInterrupt(interruptNum);
}

void Osal_DisableInterrupt(int32_t, int32_t interruptNum)
{
    HwiP_disableInterrupt(interruptNum);
}

void Osal_ClearInterrupt(int32_t, int32_t interruptNum)
{
    HwiP_clearInterrupt(interruptNum);
}

void HwiP_Params_init(HwiP_Params* params)
{
    params->name = nullptr;
    params->arg = 0;
    params->priority = HwiP_PRIORITY_DEFAULT;
    params->enableIntr = 1;
    params->evtId = 0;
    params->triggerSensitivity = OSAL_ARM_GIC_TRIG_TYPE_LEVEL;
}

// The lock's out-of-line copies, kept for callers that reach it through a pointer or without
// the header's bodies.
[[gnu::used]] static uintptr_t (*const kHwiPDisableEntry)(void) = HwiP_disable;
[[gnu::used]] static void (*const kHwiPRestoreEntry)(uintptr_t) = HwiP_restore;
