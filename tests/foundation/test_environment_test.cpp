#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Tests that pick a library situation or a property file rely on every
// variable given to vek_add_test reaching the test process.
TEST(TestEnvironment, EveryVariableReachesTheTestProcess) {
  const char* first = std::getenv("VEK_FIRST_VARIABLE");
  const char* second = std::getenv("VEK_SECOND_VARIABLE");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(first), "one");
  EXPECT_EQ(std::string(second), "two");
}

}  // namespace
