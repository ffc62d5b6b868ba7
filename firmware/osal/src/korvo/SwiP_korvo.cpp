// OS layer, software interrupts: kernel software interrupts at the kernel's default (highest)
// priority.
#include "korvo/knl/Swi.h"
#include "osal/SwiP.h"

// Creates, posts and deletes kernel software interrupts; the handle is the kernel's own, with no
// pool in between. SwiP_create reads params unconditionally, so fill it with SwiP_Params_init
// first.
void SwiP_Params_init(SwiP_Params* params)
{
    params->arg0 = 0;
    params->arg1 = 0;
}

SwiP_Handle SwiP_create(SwiP_Fxn swiFxn, const SwiP_Params* params)
{
    zel_korvo_knl_Swi_Params kp;
    zel_korvo_knl_Swi_Params__init__S(&kp);
    kp.arg0 = params->arg0;
    kp.arg1 = params->arg1;
    qel_runtime_Error_Block eb;
    qel_runtime_Error_init__E(&eb);
    return zel_korvo_knl_Swi_create(swiFxn, &kp, &eb);
}

SwiP_Status SwiP_delete(SwiP_Handle* handle)
{
    if (!handle) return SwiP_FAILURE;
    // handle is the address of the caller's variable, which the kernel's delete sets to null.
    auto* swi = reinterpret_cast<zel_korvo_knl_Swi_Handle*>(handle);
    zel_korvo_knl_Swi_delete(swi);
    return SwiP_OK;
}

SwiP_Status SwiP_post(SwiP_Handle handle)
{
    if (!handle) return SwiP_FAILURE;
    zel_korvo_knl_Swi_post__E(static_cast<zel_korvo_knl_Swi_Handle>(handle));
    return SwiP_OK;
}
