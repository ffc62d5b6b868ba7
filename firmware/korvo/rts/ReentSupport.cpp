// Per-thread errno.
#include "korvo/rts/ReentSupport.h"

#include "korvo/Korvo.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Error.h"

zel_korvo_rts_zel_ReentSupport_Module_State zel_korvo_rts_zel_ReentSupport_Module__state__V = {-1};

static int32_t mainErrno = 0;

void zel_korvo_rts_zel_ReentSupport_taskRegHook__I(qel_Int id)
{
    zel_korvo_rts_zel_ReentSupport_Module__state__V.taskHId = id;
}

qel_Ptr zel_korvo_rts_zel_ReentSupport_getTlsAddr__I(void)
{
    return &zel_korvo_knl_Task_self__E()->hookEnv[zel_korvo_rts_zel_ReentSupport_Module__state__V.taskHId];
}

int32_t* zel_korvo_rts_zel_ReentSupport_getReent__F(void)
{
    zel_korvo_Korvo_ThreadType type = zel_korvo_Korvo_getThreadType__E();
    QEL_ASSERT(zel_korvo_rts_zel_ReentSupport_Module__id,
               type != zel_korvo_Korvo_ThreadType_Hwi && type != zel_korvo_Korvo_ThreadType_Swi,
               zel_korvo_rts_zel_ReentSupport_A_badThreadType);
    if (type == zel_korvo_Korvo_ThreadType_Main) return &mainErrno;
    return static_cast<int32_t*>(zel_korvo_rts_zel_ReentSupport_getTlsAddr__I());
}
