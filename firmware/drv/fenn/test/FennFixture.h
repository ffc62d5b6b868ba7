// The tests' fixture: a fresh driver instance per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "drv/fenn/test/FennInstance.h"

namespace fenn_test {

class DriverInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(buildInstance(drv)); }

    std::unique_ptr<Fenn_DrvObj> storage = std::make_unique<Fenn_DrvObj>();
    Fenn_DrvHandle drv = storage.get();
};

}  // namespace fenn_test
