/*
 * Registers the shared output options on a command, which writes the parsed values straight into
 * the caller's struct.
 */
#include "output_options.h"

#include "host/log_routing.h"

namespace vek::tools {

// The command keeps references to the fields of options, so options must outlive parsing.
void AddOutputOptions(CLI::App& command, OutputOptions& options, const std::string& program,
                      const std::string& logOwner) {
  // Set before capture_default_str() so the help shows it; a path already chosen by the caller is
  // kept.
  if (options.logFile.empty()) options.logFile = vek::host::DefaultLogFile(program);
  command.add_flag("--json", options.json, "print the report as JSON");
  command.add_flag("-v,--verbose", options.verbose, "show the " + logOwner + " log lines here too");
  command.add_option("--log", options.logFile, "file for the " + logOwner + " log lines")
      ->capture_default_str();
}

}  // namespace vek::tools
