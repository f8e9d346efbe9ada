// Runs a host program as a user does and keeps what it printed and its exit
// status; a scratch folder per test for its files.
#pragma once

#include <CLI/Error.hpp>
#include <string>
#include <vector>

namespace vek::test {

// Exit statuses of command-line errors, as the programs' parser reports them.
constexpr int kInvalidValue = static_cast<int>(CLI::ExitCodes::ValidationError);
constexpr int kMissingRequired = static_cast<int>(CLI::ExitCodes::RequiredError);
constexpr int kExcludedOption = static_cast<int>(CLI::ExitCodes::ExcludesError);
constexpr int kWrongValueCount = static_cast<int>(CLI::ExitCodes::ArgumentMismatch);
constexpr int kConversionError = static_cast<int>(CLI::ExitCodes::ConversionError);

struct ProgramRun {
  int exitStatus;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// args[0] is the program's path. environment entries ("NAME=value") are
// added to this process's environment.
ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {});

// A fresh folder under $TMPDIR or /tmp, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Writes text to the named file and returns its path.
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);

}  // namespace vek::test
