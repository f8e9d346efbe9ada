/*
 * Turns the JSON reports of the capture, replay and RTB runs into aligned text, and picks one line
 * that explains a failed run. The printers format values through the same small helpers, so
 * numbers look alike everywhere. Many fields are optional: a missing one drops its line or shows a
 * placeholder, which lets a report cut short by a failure still be printed in part.
 */
#include "summary.h"

#include <iomanip>
#include <sstream>

namespace vek::camera_host {

// Strings skip dump(), which would put quotes around them. The float 4.7 becomes "4.70", the
// integer 3 stays "3", and null becomes "null".
std::string ReportText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << value.get<double>();
    return text.str();
  }
  return value.dump();
}

namespace {

std::string Text(const nlohmann::json& value) { return ReportText(value); }

// The separator goes in once text has content, so [640, 480] with "x" gives "640x480" and an empty
// array gives an empty string.
std::string Joined(const nlohmann::json& values, const char* separator) {
  std::string text;
  for (const nlohmann::json& value : values) {
    text += (text.empty() ? "" : separator) + Text(value);
  }
  return text;
}

// The width applies to the label alone, but std::left stays set on the stream afterwards. The
// tables therefore set std::right themselves before their headings. A label longer than 18
// characters is not cut.
void Line(std::ostream& out, const char* label, const std::string& value) {
  out << "  " << std::left << std::setw(18) << label << value << "\n";
}

}  // namespace

// Each block is guarded by its own key. Inside a block, fields are read with [] on a const value,
// which never inserts and requires the key to exist, so whoever writes the report must fill a
// block completely.
void PrintMfnrSummary(const nlohmann::json& report, std::ostream& out) {
  const nlohmann::json& input = report.value("input", nlohmann::json::object());
  out << "MFNR capture: " << report.value("frames", 0) << " frames of "
      << Joined(report.value("size", nlohmann::json::array()), "x") << ", ISO "
      << report.value("iso", 0) << "\n";
  // Synthesised input is described by its scene and noise settings, any other by its file names.
  // An input with neither prints no line.
  if (input.value("source", "") == "synthesised") {
    Line(out, "scene", Text(input["scene"]));
    Line(out, "noise",
         Text(input["noiseSigma"]) + " levels, " + Text(input["noiseModel"]) + ", shifts up to " +
             Text(input["maxShift"]) + " px" +
             (input.value("movingObject", false) ? ", moving object" : "") + ", seed " +
             Text(input["seed"]));
  } else if (input.contains("files")) {
    Line(out, "frames", Joined(input["files"], " "));
  }
  if (report.contains("result")) Line(out, "result", Text(report["result"]));
  if (report.contains("requestMs")) Line(out, "request time", Text(report["requestMs"]) + " ms");
  if (report.contains("residualCrop")) {
    Line(out, "residual crop", Joined(report["residualCrop"], " "));
  }
  if (report.contains("psnrDb")) {
    Line(out, "PSNR (luma)",
         "noisy frame " + Text(report["psnrDb"]["inputFrame"]) + " dB, merged " +
             Text(report["psnrDb"]["merged"]) + " dB");
  }
  if (report.contains("outputs")) {
    for (const auto& [kind, path] : report["outputs"].items()) {
      Line(out, ("output " + kind).c_str(), Text(path));
    }
  }
  // A merged result names the library used, a copied one lists the reasons. If neither flag is
  // true, nothing is printed about the merge.
  const nlohmann::json merge = report.value("merge", nlohmann::json::object());
  if (merge.value("merged", false)) {
    const nlohmann::json& library = merge["library"];
    Line(out, "merged by", Text(library["path"]));
    Line(out, "library version", Joined(library["version"], ", "));
  } else if (merge.value("copied", false)) {
    Line(out, "merged", "NO: the last input frame was copied");
    for (const nlohmann::json& reason : merge["reasons"]) Line(out, "because", Text(reason));
  }
  Line(out, "library log", Text(report.value("log", "")));
}

// Goes over the requests three times: for the table, for the library and for the output paths.
// Long paths thus stay below the table and do not break its columns. The "requests" key must be
// present.
void PrintReplaySummary(const nlohmann::json& report, std::ostream& out) {
  const size_t count = report["requests"].size();
  out << "MFNR replay: " << count << (count == 1 ? " request" : " requests") << " of "
      << Joined(report.value("size", nlohmann::json::array()), "x") << ", ISO "
      << report.value("iso", 0) << "\n";
  // These widths must match those of the rows below: 7, 8, 8, 8, then 12, 10, 13, 10 for the
  // comparison.
  out << std::right << std::setw(7) << "frame" << std::setw(8) << "inputs" << std::setw(8)
      << "result" << std::setw(8) << "merged" << std::setw(12) << "luma PSNR" << std::setw(10)
      << "largest" << std::setw(13) << "chroma PSNR" << std::setw(10) << "largest"
      << "\n";
  for (const nlohmann::json& request : report["requests"]) {
    const nlohmann::json merge = request.value("merge", nlohmann::json::object());
    const std::string merged = merge.value("merged", false)   ? "yes"
                               : merge.value("copied", false) ? "COPIED"
                                                              : "-";
    out << std::setw(7) << Text(request.value("frameNumber", nlohmann::json())) << std::setw(8)
        << request.value("inputs", nlohmann::json::array()).size() << std::setw(8)
        << Text(request.value("result", nlohmann::json("-"))) << std::setw(8) << merged;
    // Without a comparison the last four columns, 45 characters in all, are replaced by a note.
    if (request.contains("comparison")) {
      const nlohmann::json& comparison = request["comparison"];
      out << std::setw(12) << Text(comparison["luma"]["psnrDb"]) << std::setw(10)
          << Text(comparison["luma"]["largestDifference"]) << std::setw(13)
          << Text(comparison["chroma"]["psnrDb"]) << std::setw(10)
          << Text(comparison["chroma"]["largestDifference"]);
    } else {
      out << "  no output dump: merged only";
    }
    out << "\n";
  }
  // Stops at the first merged request, so the library is named once for the run; if no request
  // merged, the line is left out.
  for (const nlohmann::json& request : report["requests"]) {
    const nlohmann::json merge = request.value("merge", nlohmann::json::object());
    if (merge.value("merged", false)) {
      const nlohmann::json& library = merge["library"];
      Line(out, "merged by",
           Text(library["path"]) + " (" + Joined(library["version"], ", ") + ")");
      break;
    }
  }
  for (const nlohmann::json& request : report["requests"]) {
    if (!request.contains("outputs")) continue;
    for (const auto& [kind, path] : request["outputs"].items()) {
      Line(out, ("output " + kind).c_str(), Text(path));
    }
  }
  Line(out, "library log", Text(report.value("log", "")));
}

void PrintRtbSummary(const nlohmann::json& report, std::ostream& out) {
  out << "Dummy RTB requests, cameras (id focal port):";
  for (const nlohmann::json& camera : report.value("cameras", nlohmann::json::array())) {
    out << "  " << Text(camera["id"]) << " " << Text(camera["focalLength"]) << " "
        << Text(camera["port"]);
  }
  out << ", primary " << Text(report.value("primary", nlohmann::json())) << "\n";
  // The column widths here are repeated in the row loop, so a change to one needs the same change
  // in the other.
  out << std::right << std::setw(4) << "req" << std::setw(7) << "zoom" << std::setw(7) << "master"
      << std::setw(7) << "wait" << std::setw(7) << "result" << std::setw(8) << "current"
      << std::setw(12) << "recommended" << std::setw(7) << "active" << std::setw(10) << "processed"
      << std::setw(8) << "copied"
      << "\n";
  for (const nlohmann::json& row : report.value("rows", nlohmann::json::array())) {
    // Formatted in a stream of its own because fixed and setprecision would otherwise stay set on
    // the caller's stream.
    std::ostringstream zoom;
    zoom << std::fixed << std::setprecision(2) << row.value("zoom", 0.0);
    // Null both when the key is absent and when no camera's frame matched; either way the column
    // shows "-". The other optional columns print "null".
    const nlohmann::json copied = row.value("copiedFromCameraId", nlohmann::json());
    out << std::setw(4) << Text(row["request"]) << std::setw(7) << zoom.str() << std::setw(7)
        << Text(row["masterSent"]) << std::setw(7)
        << (row.value("waitedForTimestamp", false) ? "yes" : "no") << std::setw(7)
        << Text(row["result"]) << std::setw(8)
        << Text(row.value("currentMasterId", nlohmann::json())) << std::setw(12)
        << Text(row.value("recommendedMasterId", nlohmann::json())) << std::setw(7)
        << Text(row.value("activeCameraMask", nlohmann::json())) << std::setw(10)
        << Text(row.value("processedFrameNumber", nlohmann::json())) << std::setw(8)
        << (copied.is_null() ? "-" : Text(copied)) << "\n";
  }
  out << "  library log: " << Text(report.value("log", "")) << "\n";
}

// Goes from the most specific source to the least: a stated error, a stated failure, the first
// call with a non-zero result, then the first such row. A row with request 3 and result 2 gives
// "request 3 returned 2", but only if no call failed.
std::string FailureReason(const nlohmann::json& report) {
  if (report.contains("error")) return Text(report["error"]);
  if (report.contains("failure")) return Text(report["failure"]);
  for (const nlohmann::json& call : report.value("calls", nlohmann::json::array())) {
    if (call.value("result", 0) != 0) {
      return call.value("callback", "") + " returned " + Text(call["result"]);
    }
  }
  for (const nlohmann::json& row : report.value("rows", nlohmann::json::array())) {
    if (row.value("result", 0) != 0) {
      return "request " + Text(row["request"]) + " returned " + Text(row["result"]);
    }
  }
  // Reached when nothing in the report carries a reason or a non-zero result, so the caller still
  // gets a line to print.
  return "a callback failed";
}

}  // namespace vek::camera_host
