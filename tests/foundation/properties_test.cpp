/*
 * Checks property_get against a file named by the environment variable VEK_PROPERTY_FILE. The
 * fixture sets the variable to a path but creates no file, so a test that doesn't call Write
 * exercises the missing file. Write fills the file and Get looks a name up in it, returning the
 * text and, on request, the length. TearDown removes file and variable, so neither reaches the
 * next test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cutils/properties.h"

namespace {

class PropertyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side off each other's file.
    path_ = std::filesystem::temp_directory_path() /
            ("vek_props_" + std::to_string(::getpid()) + ".prop");
    setenv("VEK_PROPERTY_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove(path_);
    unsetenv("VEK_PROPERTY_FILE");
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next lookup.
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  std::string Get(const char* key, const char* fallback, int* length = nullptr) {
    char value[PROPERTY_VALUE_MAX];
    // Filled with x so that text left without a terminator would show up in the comparison.
    std::memset(value, 'x', sizeof(value));
    const int copied = property_get(key, value, fallback);
    if (length != nullptr) *length = copied;
    return value;
  }
  std::filesystem::path path_;
};

TEST_F(PropertyFile, MissingFileOrVariableGivesTheDefault) {
  int length = -1;
  EXPECT_EQ(Get("persist.vendor.camera.enablemfnr", "1", &length), "1");
  EXPECT_EQ(length, 1);
  unsetenv("VEK_PROPERTY_FILE");
  EXPECT_EQ(Get("persist.vendor.camera.enablemfnr", "1"), "1");
  EXPECT_EQ(Get("persist.vendor.camera.enablemfnr", nullptr, &length), "");
  EXPECT_EQ(length, 0);
}

TEST_F(PropertyFile, ReadsBuildPropSyntax) {
  Write("# camera switches\n"
        "persist.vendor.camera.enablemfnr=0\n"
        "   persist.vendor.camera.cal.debug  =  true  \n"
        "#persist.vendor.camera.ferol.llls.dump=1\n"
        "\n"
        "not a property line\n"
        "persist.vendor.camera.enablemfnr=2\n"
        "empty.value=\n");
  struct Case {
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"persist.vendor.camera.enablemfnr", "2"},       // the last line wins
      {"persist.vendor.camera.cal.debug", "true"},     // blanks around name and value
      {"persist.vendor.camera.ferol.llls.dump", "d"},  // commented out: default
      {"empty.value", "d"},                            // empty: default
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.key, "d"), c.expected) << c.key;
  }
}

TEST_F(PropertyFile, NameThatIsAPrefixOfAnotherIsADifferentProperty) {
  // The longer name stands first, so a lookup matching only the beginning of a line would return
  // 7.
  Write("persist.vendor.camera.enablemfnr.extra=7\npersist.vendor.camera=5\n");
  EXPECT_EQ(Get("persist.vendor.camera.enablemfnr", "1"), "1");
  EXPECT_EQ(Get("persist.vendor.camera.enablemfnr.extra", "1"), "7");
  EXPECT_EQ(Get("persist.vendor.camera", "1"), "5");
}

TEST_F(PropertyFile, LongValuesAreCutAt91Characters) {
  const std::string longValue(120, 'v');
  Write("long.value=" + longValue + "\n");
  int length = 0;
  EXPECT_EQ(Get("long.value", "0", &length), std::string(91, 'v'));
  EXPECT_EQ(length, 91);
  // The default is cut to the same length as a value from the file.
  EXPECT_EQ(Get("missing", longValue.c_str(), &length), std::string(91, 'v'));
  EXPECT_EQ(length, 91);
}

}  // namespace
