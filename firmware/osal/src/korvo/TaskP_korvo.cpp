// OS layer, tasks: kernel tasks from the layer's parameters. Stacks taken from the heap are
// enlarged by the build's stack factor, as the static tasks' are, so a driver's configured
// size holds in builds with larger frames.
#include "korvo/cfg/KorvoConfig.h"
#include "korvo/knl/Task.h"
#include "osal/TaskP.h"

void TaskP_Params_init(TaskP_Params* params)
{
    zel_korvo_knl_Task_Params defaults;
    zel_korvo_knl_Task_Params__init__S(&defaults);
    params->name = reinterpret_cast<uint8_t*>(const_cast<char*>(defaults.instance->name));
    params->pErrBlk = nullptr;
    params->priority = static_cast<int8_t>(defaults.priority);
    params->stacksize = defaults.stackSize;
    params->arg0 = reinterpret_cast<void*>(defaults.arg0);
    params->arg1 = reinterpret_cast<void*>(defaults.arg1);
    params->stack = nullptr;
}

TaskP_Handle TaskP_create(TaskP_Fxn taskfxn, const TaskP_Params* params)
{
    zel_korvo_knl_Task_Params prms;
    zel_korvo_knl_Task_Params__init__S(&prms);
    qel_runtime_Error_Block* eb = nullptr;   // no block: a failed creation is fatal
    if (params) {
        prms.stackSize = params->stacksize;
        prms.priority = params->priority;
        prms.arg0 = reinterpret_cast<qel_UArg>(params->arg0);
        prms.arg1 = reinterpret_cast<qel_UArg>(params->arg1);
        prms.instance->name = reinterpret_cast<const char*>(params->name);
        if (params->stack) prms.stack = params->stack;
        eb = static_cast<qel_runtime_Error_Block*>(params->pErrBlk);
        if (eb) qel_runtime_Error_init__E(eb);
    }
    if (!prms.stack) {
        qel_UInt size = prms.stackSize ? prms.stackSize : zel_korvo_knl_Task_defaultStackSize__C;
        prms.stackSize = KORVO_STACK_BYTES(size);
    }
    // Pointers and words have one size and one calling convention on this core.
    auto fxn = reinterpret_cast<zel_korvo_knl_Task_FuncPtr>(reinterpret_cast<void (*)(void)>(taskfxn));
    return zel_korvo_knl_Task_create(fxn, &prms, eb);
}

void TaskP_sleep(uint32_t ticks)
{
    zel_korvo_knl_Task_sleep__E(ticks);
}
