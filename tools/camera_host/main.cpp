// vek_camera_host: plays the camera pipeline host for the node libraries.
//
//   vek_camera_host mfnr [--library PATH] [--width W] [--height H]
//                        [--frames N] [--gain G] [--noise SIGMA] [--output FILE]
//
// Prints a JSON report and exits non-zero when a callback failed.
#include <iostream>

#include <CLI/CLI.hpp>

#include "mfnr_capture.h"
#include "shared_library.h"

int main(int argc, char** argv) {
  CLI::App app{"Drives camera pipeline node libraries as the pipeline host does."};
  app.require_subcommand(1);

  camerahost::MfnrCaptureOptions mfnr;
  mfnr.libraryPath = vektest::BuiltLibraryPath("com.ferol.node.mfnr.so");
  CLI::App* mfnrCommand = app.add_subcommand("mfnr", "a low-light burst through the MFNR node");
  mfnrCommand->add_option("--library", mfnr.libraryPath, "node library to load");
  mfnrCommand->add_option("--width", mfnr.width, "frame width")->check(CLI::Range(2u, 8192u));
  mfnrCommand->add_option("--height", mfnr.height, "frame height")->check(CLI::Range(2u, 8192u));
  mfnrCommand->add_option("--frames", mfnr.frames, "frames in the burst")->check(CLI::Range(1u, 12u));
  mfnrCommand->add_option("--gain", mfnr.gain, "AEC gain (ISO = 50 x gain)");
  mfnrCommand->add_option("--noise", mfnr.noiseSigma, "noise per frame, 8-bit levels")
      ->check(CLI::Range(0.0, 100.0));
  mfnrCommand->add_option("--output", mfnr.outputPath, "file for the output frame");

  CLI11_PARSE(app, argc, argv);

  nlohmann::json report;
  if (mfnrCommand->parsed()) {
    report = camerahost::RunMfnrCapture(mfnr);
  }
  std::cout << report.dump(2) << std::endl;
  return report.value("ok", false) ? 0 : 1;
}
