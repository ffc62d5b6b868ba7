// Errors and assertions: the error block, the default policy and the assertion path.
//
// Every raise goes through the configured policy function. The raise hook (which prints) runs
// before the decision to stop, so the message reaches the trace ring even when the firmware
// then stops. The raise counter is changed only under the system gate; the hook is skipped
// once 16 raises are in progress, so printing cannot recurse without bound.
#include "qel/runtime/Error.h"

#include "qel/runtime/System.h"
#include "qel/runtime/Text.h"

qel_runtime_Error_Block qel_runtime_Error_IgnoreBlock = {0xFFFF, {{0, 0}}, 0, nullptr, {0, nullptr, 0}};
qel_runtime_Error_Module_State qel_runtime_Error_Module__state__V = {0};

#define ERROR_STATE qel_runtime_Error_Module__state__V

static constexpr qel_CString kTerminating = "qel.runtime.Error.raise: terminating execution\n";

// The ignore block, or a copy of it (its marker is 0xFFFF).
static bool is_ignore_block(const qel_runtime_Error_Block* eb)
{
    return eb == &qel_runtime_Error_IgnoreBlock || eb->unused == 0xFFFF;
}

void qel_runtime_Error_init__E(qel_runtime_Error_Block* eb)
{
    // Only the ignore block itself is left alone: a block fresh on the stack may hold anything.
    if (eb && eb != &qel_runtime_Error_IgnoreBlock) *eb = qel_runtime_Error_Block{};
}

qel_Bool qel_runtime_Error_check__E(const qel_runtime_Error_Block* eb)
{
    return (qel_runtime_Error_policy__C == qel_runtime_Error_UNWIND && eb && eb->id != 0) ? qel_TRUE : qel_FALSE;
}

qel_runtime_Types_Site* qel_runtime_Error_getSite__E(qel_runtime_Error_Block* eb)
{
    return &eb->site;
}

void qel_runtime_Error_raiseX__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod, qel_CString file,
                                 qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1, qel_UArg arg2)
{
    qel_runtime_Error_policyFxn__C(eb, mod, file, line, id, arg1, arg2);
}

void qel_runtime_Error_setX__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod, qel_CString file,
                               qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1, qel_UArg arg2)
{
    qel_runtime_Error_init__E(eb);
    eb->data.arg[0] = arg1;
    eb->data.arg[1] = arg2;
    eb->id = id;
    qel_CString msg = qel_runtime_Text_isLoaded__C ? qel_runtime_Text_ropeText__E(id >> 16) : nullptr;
    eb->msg = msg ? msg : "";
    eb->site = {mod, file, line};
}

void qel_runtime_Error_policyDefault__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod,
                                        qel_CString file, qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1,
                                        qel_UArg arg2)
{
    qel_runtime_Error_Block local;
    const bool fatal = eb == nullptr || qel_runtime_Error_policy__C == qel_runtime_Error_TERMINATE;
    if (eb == nullptr || is_ignore_block(eb)) {
        local.unused = 0;
        eb = &local;
    }
    qel_runtime_Error_setX__E(eb, mod, file, line, id, arg1, arg2);

    qel_UArg key = qel_runtime_System_Module_GateProxy_enter__E();
    const uint16_t depth = ERROR_STATE.count++;
    qel_runtime_System_Module_GateProxy_leave__E(key);

    if (qel_runtime_Error_raiseHook__C && depth < qel_runtime_Error_maxDepth__C) qel_runtime_Error_raiseHook__C(eb);
    if (fatal) qel_runtime_System_abort__E(kTerminating);

    key = qel_runtime_System_Module_GateProxy_enter__E();
    --ERROR_STATE.count;
    qel_runtime_System_Module_GateProxy_leave__E(key);
}

void qel_runtime_Error_print__E(qel_runtime_Error_Block* eb)
{
    if (!eb || is_ignore_block(eb) || !eb->msg) return;
    (void)qel_runtime_Text_putSite__E(&eb->site, nullptr, -1);
    if (qel_runtime_Text_isLoaded__C) {
        (void)qel_runtime_System_aprintf__E(eb->msg, eb->data.arg[0], eb->data.arg[1]);
    } else {
        (void)qel_runtime_System_aprintf__E("error {id:0x%x, args:[0x%x, 0x%x]}", eb->id, eb->data.arg[0],
                                            eb->data.arg[1]);
    }
    (void)qel_runtime_System_printf__E("\n");
}

void qel_runtime_Assert_raise__I(qel_runtime_Types_ModuleId mod, qel_CString file, qel_Int line,
                                 qel_runtime_Assert_Id id)
{
    qel_CString sep = id != 0 ? ": " : "";
    qel_CString msg = nullptr;
    if (id != 0 && qel_runtime_Text_isLoaded__C) msg = qel_runtime_Text_ropeText__E(id >> 16);
    qel_runtime_Error_raiseX__E(nullptr, mod, file, line, qel_runtime_Assert_E_assertFailed,
                                reinterpret_cast<qel_UArg>(sep), reinterpret_cast<qel_UArg>(msg ? msg : ""));
    __builtin_unreachable();
}
