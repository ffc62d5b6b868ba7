// The remote services as their tests find them, started by a global environment
// (ServicesFixture.cpp) in the start-up monitor's order: the framework on endpoint 21, then the
// CPU-load service, then the tests' own service "zel.test.echo".
#pragma once

#include <cstdint>

namespace remote_srv_testing {

// The echo service's calls, and the prm_size of the last; it answers with the command as its
// status and as the first parameter word.
extern uint32_t gEchoCalls;
extern uint32_t gEchoPrmSize;
int32_t echoHandler(char* service, uint32_t cmd, void* prm, uint32_t prm_size, uint32_t flags);

}  // namespace remote_srv_testing
