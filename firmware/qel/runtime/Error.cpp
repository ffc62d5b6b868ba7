// Errors and assertions: every raise is printed; a raise without a block, and every failed
// assertion, ends in the runtime abort.
#include "qel/runtime/Error.h"

#include <cstdio>

#include "qel/runtime/System.h"
#include "vsoc/Cpu.h"

qel_runtime_Error_Block qel_runtime_Error_IgnoreBlock = {0xFFFF, {{0, 0}}, 0, nullptr, {0, nullptr, 0}};

static constexpr qel_CString kTerminating = "qel.runtime.Error.raise: terminating execution\n";

void qel_runtime_Error_init__E(qel_runtime_Error_Block* eb)
{
    if (eb && eb->unused != 0xFFFF) *eb = qel_runtime_Error_Block{};
}

qel_Bool qel_runtime_Error_check__E(const qel_runtime_Error_Block* eb)
{
    return (eb && eb->unused != 0xFFFF && eb->id != 0) ? qel_TRUE : qel_FALSE;
}

static void print_site(qel_runtime_Types_ModuleId mod, qel_Int line, uint32_t id, qel_UArg a1, qel_UArg a2)
{
    char text[160];
    int n = std::snprintf(text, sizeof text, "{module#%u}: line %d: error {id:0x%x, args:[0x%x, 0x%x]}\n",
                          unsigned(mod), int(line), unsigned(id), unsigned(a1), unsigned(a2));
    if (n > 0) vsoc_host_write(text, static_cast<uint32_t>(n < int(sizeof text) ? n : int(sizeof text) - 1));
}

void qel_runtime_Error_raiseX__E(qel_runtime_Error_Block* eb, qel_runtime_Types_ModuleId mod, qel_CString file,
                                 qel_Int line, qel_runtime_Error_Id id, qel_UArg arg1, qel_UArg arg2)
{
    print_site(mod, line, id, arg1, arg2);
    if (!eb) qel_runtime_System_abort__E(kTerminating);
    if (eb->unused == 0xFFFF) return;
    eb->data.arg[0] = arg1;
    eb->data.arg[1] = arg2;
    eb->id = id;
    eb->msg = nullptr;
    eb->site = {mod, file, line};
}

void qel_runtime_Assert_raise__I(qel_runtime_Types_ModuleId mod, qel_CString, qel_Int line, qel_runtime_Assert_Id id)
{
    print_site(mod, line, id, 0, 0);
    qel_runtime_System_abort__E(kTerminating);
}
