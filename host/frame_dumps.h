// The MFNR node's frame dumps read back: the file names it writes,
// <ms>_LLS_input_<frame>_<stride>x<scanline>_<index>.nv12 for every input of
// a request and <ms>_LLS_output_<frame>_<stride>x<scanline>_0.nv12 for the
// merged output, grouped into the requests they came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::host {

struct FrameDump {
  std::string path;
  uint64_t milliseconds = 0;  // wall-clock time of the dump
  bool output = false;        // LLS_output, else LLS_input
  uint64_t frameNumber = 0;
  uint32_t stride = 0;
  uint32_t scanline = 0;
  uint32_t index = 0;
};

// Parses the file name of path (folders ignored). False with *error set,
// naming the file and the part that does not fit, when it is not a dump
// name.
bool ParseFrameDumpName(const std::string& path, FrameDump* dump, std::string* error);

struct DumpedRequest {
  uint64_t frameNumber = 0;
  std::vector<FrameDump> inputs;  // by index, 0 to count - 1
  std::optional<FrameDump> output;
};

// Groups dumps into requests: by frame number; a frame number seen again
// with an input index it already has (the same frame number in a later
// capture) starts a new request, in the order the dumps were written, and
// each output belongs to the last request of its frame number dumped
// before it. Requests come out by frame number, then in dump order. False
// with *error set when a request's inputs do not run 0 to count - 1, its
// inputs differ in stride or scanline from each other or from the output,
// or an output has no inputs.
bool GroupFrameDumps(std::vector<FrameDump> dumps, std::vector<DumpedRequest>* requests,
                     std::string* error);

// The dumps named by paths: files as they are, folders by every ".nv12"
// file in them (not their subfolders). False with *error set when a path
// does not exist, a name is not a dump name, or nothing was found.
bool FindFrameDumps(const std::vector<std::string>& paths, std::vector<FrameDump>* dumps,
                    std::string* error);

}  // namespace vek::host
