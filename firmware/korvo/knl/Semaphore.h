// Semaphores: a 16-bit count and a queue of waiting tasks, counting or binary, with waiters
// served first-in-first-out or by priority, and timeouts in clock ticks.
//
// Post from any context; pend waits only in a task (timeout 0 from anywhere). Whichever of a
// post and a pend's timeout runs first under the IRQ mask decides that waiter's outcome; the
// other leaves it alone. The wait record and its timeout element live on the waiter's stack.
#pragma once

#include "korvo/knl/Clock.h"
#include "korvo/knl/Queue.h"
#include "korvo/knl/Task.h"
#include "qel/runtime/Types.h"

enum zel_korvo_knl_Semaphore_Mode : uint8_t {
    zel_korvo_knl_Semaphore_Mode_COUNTING = 0,
    zel_korvo_knl_Semaphore_Mode_BINARY = 1,
    zel_korvo_knl_Semaphore_Mode_COUNTING_PRIORITY = 2,
    zel_korvo_knl_Semaphore_Mode_BINARY_PRIORITY = 3,
};

enum zel_korvo_knl_Semaphore_PendState : uint8_t {
    zel_korvo_knl_Semaphore_PendState_TIMEOUT = 0,
    zel_korvo_knl_Semaphore_PendState_POSTED = 1,
    zel_korvo_knl_Semaphore_PendState_CLOCK_WAIT = 2,
    zel_korvo_knl_Semaphore_PendState_WAIT_FOREVER = 3,
};

struct zel_korvo_knl_Semaphore_Object {
    zel_korvo_knl_Semaphore_Mode mode;
    uint16_t count;
    zel_korvo_knl_Queue_Object pendQ;
};
typedef zel_korvo_knl_Semaphore_Object* zel_korvo_knl_Semaphore_Handle;

struct zel_korvo_knl_Semaphore_Struct {
    zel_korvo_knl_Semaphore_Object obj;
    qel_CString name;
};

struct zel_korvo_knl_Semaphore_PendElem {
    zel_korvo_knl_Task_PendElem tpElem;
    zel_korvo_knl_Semaphore_PendState pendState;
};
static_assert(offsetof(zel_korvo_knl_Semaphore_PendElem, tpElem) == 0);

// Creation parameters. Fill with zel_korvo_knl_Semaphore_Params__init__S first.
struct zel_korvo_knl_Semaphore_Params {
    size_t __size;
    const void* __self;
    const void* __fxns;
    qel_runtime_IInstance_Params* instance;
    zel_korvo_knl_Semaphore_Mode mode;
    qel_Ptr event;
    qel_UInt eventId;
    qel_runtime_IInstance_Params __iprms;
};

enum : qel_runtime_Types_ModuleId { zel_korvo_knl_Semaphore_Module__id = 0x8020 };
enum : uint32_t {
    zel_korvo_knl_Semaphore_A_badContext = 0x037F0010,
    zel_korvo_knl_Semaphore_A_noEvents = 0x04520010,
    zel_korvo_knl_Semaphore_A_overflow = 0x04CA0010,
    zel_korvo_knl_Semaphore_A_pendTaskDisabled = 0x05000010,
};

constexpr uint32_t zel_korvo_knl_Semaphore_WAIT_FOREVER = 0xFFFFFFFFu;

extern "C" {
void zel_korvo_knl_Semaphore_Params__init__S(zel_korvo_knl_Semaphore_Params* params, const void* src = nullptr,
                                             size_t size = sizeof(zel_korvo_knl_Semaphore_Params),
                                             size_t instSize = sizeof(qel_runtime_IInstance_Params));
void zel_korvo_knl_Semaphore_Instance_init__E(zel_korvo_knl_Semaphore_Object* sem, qel_Int count,
                                              const zel_korvo_knl_Semaphore_Params* params);
void zel_korvo_knl_Semaphore_Instance_finalize__E(zel_korvo_knl_Semaphore_Object* sem);
zel_korvo_knl_Semaphore_Handle zel_korvo_knl_Semaphore_construct(zel_korvo_knl_Semaphore_Struct* storage,
                                                                 qel_Int count,
                                                                 const zel_korvo_knl_Semaphore_Params* params);
void zel_korvo_knl_Semaphore_destruct(zel_korvo_knl_Semaphore_Struct* storage);
// NULL only when there is no memory (the error is in eb). Delete and destruct only a semaphore
// no task waits on.
zel_korvo_knl_Semaphore_Handle zel_korvo_knl_Semaphore_create(qel_Int count, const zel_korvo_knl_Semaphore_Params* params,
                                                              qel_runtime_Error_Block* eb);
void zel_korvo_knl_Semaphore_delete(zel_korvo_knl_Semaphore_Handle* handle);

qel_Bool zel_korvo_knl_Semaphore_pend__E(zel_korvo_knl_Semaphore_Handle sem, uint32_t timeout);
void zel_korvo_knl_Semaphore_post__E(zel_korvo_knl_Semaphore_Handle sem);
void zel_korvo_knl_Semaphore_reset__E(zel_korvo_knl_Semaphore_Handle sem, qel_Int count);
void zel_korvo_knl_Semaphore_pendTimeout__I(qel_UArg pendElem);
}
