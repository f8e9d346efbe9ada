// The options every host program shares: the report as JSON, and where the
// libraries' log lines go.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vek::tools {

struct OutputOptions {
  bool json = false;
  bool verbose = false;
  std::string logFile;
};

// Adds --json, -v/--verbose and --log to command; the log file defaults to
// <program>.log in the temporary folder. logOwner names whose lines they
// are in the help ("library's", "libraries'").
void AddOutputOptions(CLI::App& command, OutputOptions& options, const std::string& program,
                      const std::string& logOwner);

}  // namespace vek::tools
