// Configuration that cannot be read as intended: a property file that is
// malformed or unreadable, and a dump folder that cannot be written. The
// property reader falls back to each default without failing; the MFNR node
// then runs with its defaults, and a dump that cannot be written leaves the
// request as it would have been.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cutils/properties.h"
#include "mfnr_request_host.h"

namespace {

constexpr char kSwitch[] = "persist.vendor.camera.enablemfnr";
constexpr char kDump[] = "persist.vendor.camera.ferol.llls.dump";

struct PropertyCase {
  const char* name;
  std::string content;  // written as the file, byte for byte
  const char* expected; // value of kSwitch, whose default is "1"
};

void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

class MalformedPropertyFile : public ::testing::TestWithParam<PropertyCase> {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("vek_bad_props_" + std::to_string(::getpid()) + ".prop");
    setenv("VEK_PROPERTY_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(path_);
    unsetenv("VEK_PROPERTY_FILE");
  }
  std::filesystem::path path_;
};

TEST_P(MalformedPropertyFile, ReadsWhatIsWellFormedAndDefaultsTheRest) {
  std::ofstream(path_, std::ios::binary) << GetParam().content;
  char value[PROPERTY_VALUE_MAX];
  std::memset(value, 'x', sizeof(value));
  property_get(kSwitch, value, "1");
  EXPECT_STREQ(value, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, MalformedPropertyFile,
    ::testing::Values(
        PropertyCase{"Binary", std::string("\x7f" "ELF\x02\x01\x00\xff\xfe=\x00\x00", 12), "1"},
        PropertyCase{"NoEqualsSign", "persist.vendor.camera.enablemfnr 0\n", "1"},
        PropertyCase{"NulInsideTheValue",
                     std::string("persist.vendor.camera.enablemfnr=0\x00" "5\n", 37), "0"},
        PropertyCase{"LineOfAMegabyte", std::string(1 << 20, 'a') + "\n", "1"},
        PropertyCase{"GoodLineAfterGarbage",
                     std::string("\x01\x02=\x03\n=\n==\npersist.vendor.camera.enablemfnr=0\r\n"),
                     "0"},
        PropertyCase{"UnterminatedLastLine", "persist.vendor.camera.enablemfnr=0", "0"}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST(UnreadablePropertyFile, EveryPropertyHasItsDefault) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("vek_props_folder_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  for (const std::filesystem::path& path : {folder, folder / "missing" / "build.prop"}) {
    setenv("VEK_PROPERTY_FILE", path.c_str(), 1);
    char value[PROPERTY_VALUE_MAX] = {};
    EXPECT_EQ(property_get(kSwitch, value, "1"), 1) << path;
    EXPECT_STREQ(value, "1") << path;
  }
  unsetenv("VEK_PROPERTY_FILE");
  std::filesystem::remove_all(folder);
}

// The MFNR node on top of such configuration.
class NodeConfigurationFaults : public vek::mfnr_test::MfnrRequestHost {
 protected:
  // One two-frame request; true when it succeeded through the library.
  bool MergedRequest(uint64_t frameNumber) {
    void* const node = ConfiguredNode();
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return false;
    std::vector<vek::host::ImageBuffer> burst;
    for (uint8_t k = 0; k < 2; ++k) {
      burst.push_back(vek::mfnr_test::Frame());
      burst.back().FillPattern(5);
    }
    vek::host::ImageBuffer output = vek::mfnr_test::Frame();
    SetCrop(frameNumber, {0, 0, vek::mfnr_test::kWidth, vek::mfnr_test::kHeight},
            {vek::mfnr_test::kWidth, vek::mfnr_test::kHeight});
    const int32_t before = vek::mfnr_test::ReplacementCounts().processCalls;
    const VekResult result =
        Process(node, frameNumber, vek::mfnr_test::Lists(burst), output.list());
    const bool merged = result == VekResultSuccess &&
                        vek::mfnr_test::ReplacementCounts().processCalls == before + 1 &&
                        vek::mfnr_test::SamePixels(output, burst[0]);
    EXPECT_EQ(Destroy(node), VekResultSuccess);
    return merged;
  }
};

TEST_F(NodeConfigurationFaults, UnreadablePropertyFileGivesTheDefaults) {
  // The property file is a folder: MFNR on, no dump.
  const std::filesystem::path folder = DumpFolder(true) / "build.prop";
  std::filesystem::create_directories(folder);
  setenv("VEK_PROPERTY_FILE", folder.c_str(), 1);
  EXPECT_TRUE(MergedRequest(1));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DumpFolder(false)),
                          std::filesystem::directory_iterator()),
            1);  // only the folder standing in for the property file
}

TEST_F(NodeConfigurationFaults, MalformedValuesCountAsZeroOrDefault) {
  // "yes" is not a number: no dump. A line without '=' is no line: MFNR on.
  SetProperty(kDump, "yes");
  std::ofstream(std::getenv("VEK_PROPERTY_FILE"), std::ios::app) << kSwitch << "\n\x01\x02\n";
  EXPECT_TRUE(MergedRequest(1));
  EXPECT_FALSE(std::filesystem::exists(DumpFolder(false)));
}

TEST_F(NodeConfigurationFaults, UnwritableDumpFolderLeavesTheRequestAsItWas) {
  SetProperty(kDump, "1");
  // Where the dump folder should be there is a file.
  const std::filesystem::path dumps = DumpFolder(false);
  std::filesystem::create_directories(dumps.parent_path());
  std::ofstream(dumps) << "not a folder";
  EXPECT_TRUE(MergedRequest(1));
  EXPECT_TRUE(std::filesystem::is_regular_file(dumps));
  // A dump that cannot be opened is skipped without a message.
  EXPECT_EQ(log_.CountAndroid(6, "VEKMFNR", ""), 0u) << log_.Dump();
}

}  // namespace
