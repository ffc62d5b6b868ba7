#include <gtest/gtest.h>
TEST(AnvlCfgServerTest, Placeholder) {}
