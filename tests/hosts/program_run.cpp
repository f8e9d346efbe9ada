/*
 * Runs a program as a child process with its output captured in temporary files, and returns both
 * texts with the exit status. RunProgram opens a ScratchFolder for those files, waits for the
 * child, then loads them through ReadFile. The folder is deleted when that object leaves scope, so
 * the texts must be read before then.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace vek::test {

ProgramRun RunProgram(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment) {
  ScratchFolder capture;
  const std::string outPath = capture.Path("out");
  const std::string errPath = capture.Path("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Files, unlike pipes, take whatever the child writes while the parent just sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A cross-built test starts the programs through the emulator it runs under.
  std::vector<std::string> command;
  std::istringstream emulator(VEK_PROGRAM_EMULATOR);
  for (std::string word; emulator >> word;) command.push_back(word);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into command's strings, so command must not change before the spawn.
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.push_back(*variable);
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  ProgramRun run{-1, "", ""};
  pid_t child = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path. A failed start or a death by
  // signal leaves exitStatus at -1.
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

ScratchFolder::ScratchFolder() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && temporary[0] != '\0' ? temporary : "/tmp") +
      "/vek_host_test_XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
  path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

ScratchFolder::~ScratchFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& text) const {
  // The temporary stream closes at the end of this statement, before the path is returned.
  std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << text;
  return Path(name);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace vek::test
