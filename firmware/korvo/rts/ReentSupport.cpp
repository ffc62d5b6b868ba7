// Per-task errno. The word belongs to exactly one task, so it needs no lock; a task switch
// changes which word the next call returns.
#include "korvo/rts/ReentSupport.h"

#include "korvo/Korvo.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"

zel_korvo_rts_zel_ReentSupport_Module_State zel_korvo_rts_zel_ReentSupport_Module__state__V = {-1};

static qel_Int mainErrno = 0;

void zel_korvo_rts_zel_ReentSupport_taskRegHook__I(qel_Int id)
{
    zel_korvo_rts_zel_ReentSupport_Module__state__V.taskHId = id;
}

qel_Ptr zel_korvo_rts_zel_ReentSupport_getTlsAddr__I(void)
{
    return &zel_korvo_knl_Task_self__E()->hookEnv[zel_korvo_rts_zel_ReentSupport_Module__state__V.taskHId];
}

qel_Int* zel_korvo_rts_zel_ReentSupport_getReent__F(void)
{
    const zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_rts_zel_ReentSupport_Module__id,
               type != zel_korvo_Korvo_ThreadType_Hwi && type != zel_korvo_Korvo_ThreadType_Swi,
               zel_korvo_rts_zel_ReentSupport_A_badThreadType);
    if (type == zel_korvo_Korvo_ThreadType_Main) return &mainErrno;
    // The slot is pointer-sized; errno is its first 32 bits (the same word on this core).
    return static_cast<qel_Int*>(zel_korvo_rts_zel_ReentSupport_getTlsAddr__I());
}

qel_Int* zel_korvo_rts_zel_ReentSupport_getReent__E(void)
{
    return zel_korvo_rts_zel_ReentSupport_getReent__F();
}

qel_Int* __aeabi_errno_addr(void)
{
    return zel_korvo_rts_zel_ReentSupport_getReent__F();
}
