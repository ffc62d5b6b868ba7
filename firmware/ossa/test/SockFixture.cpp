#include "ossa/test/SockFixture.h"

#include "korvo/cfg/KorvoConfig.h"
#include "korvo/testing/KernelTest.h"
#include "ossa/os/mem.h"
#include "ossa/os/osif.h"
#include "ossa/stack/pbm/pbm.h"
#include "ossa/test/StackFixture.h"

namespace ossa_testing {
namespace {
// The stack's hook set in its slot of the kernel's table. The kernel's start-up pass has already
// run the (then empty) slot's register function, so the tests register it themselves.
korvo_testing::BeforeKernelStart installHooks([] {
    zel_korvo_knl_Task_hooks__A[kStackHookSet] = OSSA_taskHookSet;
    OSSA_hookInit(kStackHookSet);
});
}  // namespace

void SockTest::SetUp()
{
    _mmInit();
    PBM_open();
    _TaskInit();
    ASSERT_EQ(fdOpenSession(TaskSelf()), 1);
}

void SockTest::TearDown()
{
    fdCloseSession(TaskSelf());
    PBM_close();   // the environment stays usable: the runner's exit hook still closes a session
}

}  // namespace ossa_testing
