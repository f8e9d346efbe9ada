/*
 * Turns paths into capture requests in two steps: FindFrameDumps expands folders and passes each
 * name through ParseFrameDumpName, then GroupFrameDumps sorts the parsed dumps and splits them
 * into requests. Only names are examined; file contents are not read. The first problem stops the
 * work with a message in *error, which must not be null.
 */
#include "host/frame_dumps.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

namespace vek::host {
namespace {

constexpr char kExtension[] = ".nv12";
constexpr char kInputPart[] = "LLS_input";
constexpr char kOutputPart[] = "LLS_output";

// Reads decimal digits at text[*at] up to the first non-digit; false when
// there are none or the value overflows.
bool ReadNumber(const std::string& text, size_t* at, uint64_t* value) {
  const size_t start = *at;
  uint64_t result = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    const uint64_t digit = static_cast<uint64_t>(text[*at] - '0');
    // Tests before multiplying, so result * 10 + digit cannot wrap. After 1844674407370955161 a
    // digit 5 still fits and gives UINT64_MAX, while a 6 is refused.
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
    ++*at;
  }
  *value = result;
  return *at > start;
}

// Advances *at only on a match, so a caller can try another part at the same position. *at must
// not exceed the text's length, or compare throws; the parser keeps to this by moving only past
// characters it has matched.
bool Expect(const std::string& text, size_t* at, const std::string& part) {
  if (text.compare(*at, part.size(), part) != 0) return false;
  *at += part.size();
  return true;
}

bool Fits32(uint64_t value) { return value <= UINT32_MAX; }

std::string Describe(const FrameDump& dump) {
  return std::filesystem::path(dump.path).filename().string();
}

}  // namespace

// Reads the name strictly left to right with one shared position. For example,
// 1700_LLS_input_42_4096x3072_2.nv12 gives time 1700, frame 42, stride 4096, scanline 3072 and
// index 2. *dump is written only after every check has passed.
bool ParseFrameDumpName(const std::string& path, FrameDump* dump, std::string* error) {
  const std::string name = std::filesystem::path(path).filename().string();
  const auto fail = [&](const std::string& what) {
    *error = path + ": not a frame dump name (<ms>_LLS_input|LLS_output_<frame>_<stride>x" +
             "<scanline>_<index>.nv12): " + what;
    return false;
  };
  FrameDump parsed;
  parsed.path = path;
  size_t at = 0;
  uint64_t frameNumber = 0;
  uint64_t stride = 0;
  uint64_t scanline = 0;
  uint64_t index = 0;
  if (!ReadNumber(name, &at, &parsed.milliseconds) || !Expect(name, &at, "_")) {
    return fail("no time in milliseconds at the start");
  }
  if (Expect(name, &at, kOutputPart)) {
    parsed.output = true;
  } else if (!Expect(name, &at, kInputPart)) {
    return fail("neither LLS_input nor LLS_output after the time");
  }
  if (!Expect(name, &at, "_") || !ReadNumber(name, &at, &frameNumber) || !Expect(name, &at, "_")) {
    return fail("no frame number");
  }
  // The range checks come before the narrowing casts below, so an oversized number is rejected
  // instead of being truncated.
  if (!ReadNumber(name, &at, &stride) || !Expect(name, &at, "x") ||
      !ReadNumber(name, &at, &scanline) || !Fits32(stride) || !Fits32(scanline) || stride == 0 ||
      scanline == 0) {
    return fail("no stride x scanline");
  }
  if (!Expect(name, &at, "_") || !ReadNumber(name, &at, &index) || !Fits32(index)) {
    return fail("no frame index");
  }
  // Compares the whole remainder, so extra text before or after the extension fails too.
  if (name.substr(at) != kExtension) return fail("does not end in the index and .nv12");
  if (parsed.output && index != 0) return fail("an output's index is always 0");
  parsed.frameNumber = frameNumber;
  parsed.stride = static_cast<uint32_t>(stride);
  parsed.scanline = static_cast<uint32_t>(scanline);
  parsed.index = static_cast<uint32_t>(index);
  *dump = parsed;
  return true;
}

bool GroupFrameDumps(std::vector<FrameDump> dumps, std::vector<DumpedRequest>* requests,
                     std::string* error) {
  // Dump order within a frame number: time, inputs before the output of the
  // same millisecond, then index.
  std::stable_sort(dumps.begin(), dumps.end(), [](const FrameDump& a, const FrameDump& b) {
    return std::make_tuple(a.frameNumber, a.milliseconds, a.output, a.index) <
           std::make_tuple(b.frameNumber, b.milliseconds, b.output, b.index);
  });
  // Earlier contents are dropped, and after a false return the vector may hold partly checked
  // groups.
  requests->clear();
  const auto hasIndex = [](const DumpedRequest& request, uint32_t index) {
    return std::any_of(request.inputs.begin(), request.inputs.end(),
                       [index](const FrameDump& input) { return input.index == index; });
  };
  for (const FrameDump& dump : dumps) {
    // Looking at the last request is enough, because the sort has put dumps of one frame number
    // next to each other.
    const bool sameFrame =
        !requests->empty() && requests->back().frameNumber == dump.frameNumber;
    if (dump.output) {
      // Also catches a second output for a request that already has one.
      if (!sameFrame || requests->back().output) {
        *error = Describe(dump) + ": an output without the inputs of its request";
        return false;
      }
      requests->back().output = dump;
      continue;
    }
    // A finished request takes no more inputs. For frame 7, inputs 0, 1, 2 followed by another 0
    // make two requests, even when the first has no output.
    if (!sameFrame || requests->back().output || hasIndex(requests->back(), dump.index)) {
      requests->push_back({dump.frameNumber, {}, std::nullopt});
    }
    requests->back().inputs.push_back(dump);
  }
  for (DumpedRequest& request : *requests) {
    std::sort(request.inputs.begin(), request.inputs.end(),
              [](const FrameDump& a, const FrameDump& b) { return a.index < b.index; });
    // There is a first input in every request, since a request is created only just before an
    // input is added to it.
    const FrameDump& first = request.inputs.front();
    for (size_t index = 0; index < request.inputs.size(); ++index) {
      const FrameDump& input = request.inputs[index];
      // Indices within a request are unique and now sorted, so position and index differ only
      // where one is missing. With 0, 1, 3, position 2 finds 3 and input 2 is reported.
      if (input.index != index) {
        *error = "frame " + std::to_string(request.frameNumber) + ": input " +
                 std::to_string(index) + " is missing (next is " + Describe(input) + ")";
        return false;
      }
      if (input.stride != first.stride || input.scanline != first.scanline) {
        *error = Describe(input) + ": stride x scanline differs from " + Describe(first);
        return false;
      }
    }
    // A request without an output is accepted.
    if (request.output &&
        (request.output->stride != first.stride || request.output->scanline != first.scanline)) {
      *error = Describe(*request.output) + ": stride x scanline differs from " + Describe(first);
      return false;
    }
  }
  return true;
}

bool FindFrameDumps(const std::vector<std::string>& paths, std::vector<FrameDump>* dumps,
                    std::string* error) {
  dumps->clear();
  const auto add = [&](const std::string& path) {
    FrameDump dump;
    if (!ParseFrameDumpName(path, &dump, error)) return false;
    dumps->push_back(dump);
    return true;
  };
  for (const std::string& path : paths) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, code)) {
        if (entry.is_regular_file() && entry.path().extension() == kExtension) {
          files.push_back(entry.path().string());
        }
      }
      // A folder that cannot be opened sets code and yields no entries, so it is reported here and
      // not taken for an empty one.
      if (code) {
        *error = path + ": " + code.message();
        return false;
      }
      // Directory iteration order is unspecified; sorting makes the result and the first reported
      // error repeatable.
      std::sort(files.begin(), files.end());
      for (const std::string& file : files) {
        if (!add(file)) return false;
      }
    } else if (std::filesystem::exists(path, code)) {
      // A file named directly skips the extension filter used for folders, so a wrong extension is
      // an error here and not passed over.
      if (!add(path)) return false;
    } else {
      *error = path + ": no such file or folder";
      return false;
    }
  }
  if (dumps->empty()) {
    *error = "no frame dumps (*.nv12) in " + (paths.empty() ? std::string("no path") : paths[0]);
    return false;
  }
  return true;
}

}  // namespace vek::host
