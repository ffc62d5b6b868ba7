// Shared pieces of the descriptor, pipe and socket tests: the stack's hook set sits in the
// kernel's table, memory and the task environment are up, and the runner task has a session.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "korvo/knl/Clock.h"
#include "ossa/stack/fdt/fdt.h"
#include "ossa/test/StackFixture.h"

namespace ossa_testing {

inline uint32_t now_ticks() { return zel_korvo_knl_Clock_Module__state__V.ticks; }

// Every test starts with fresh memory and a runner session, and ends with both gone.
class SockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace ossa_testing
