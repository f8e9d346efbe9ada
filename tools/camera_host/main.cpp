// vek_camera_host: plays the camera pipeline host for the node libraries.
//
//   vek_camera_host mfnr [--library PATH] [--width W] [--height H]
//                        [--frames N] [--gain G] [--noise SIGMA] [--output FILE]
//   vek_camera_host rtb  [--library PATH] [--width W] [--height H]
//                        [--zoom Z] [--master CAMERA_ID]
//
// Prints a JSON report and exits non-zero when a callback failed.
#include <iostream>

#include <CLI/CLI.hpp>

#include "mfnr_capture.h"
#include "rtb_capture.h"
#include "host/shared_library.h"

int main(int argc, char** argv) {
  CLI::App app{"Drives camera pipeline node libraries as the pipeline host does."};
  app.require_subcommand(1);

  camerahost::MfnrCaptureOptions mfnr;
  mfnr.libraryPath = vekhost::BuiltLibraryPath("com.ferol.node.mfnr.so");
  CLI::App* mfnrCommand = app.add_subcommand("mfnr", "a low-light burst through the MFNR node");
  mfnrCommand->add_option("--library", mfnr.libraryPath, "node library to load");
  mfnrCommand->add_option("--width", mfnr.width, "frame width")->check(CLI::Range(2u, 8192u));
  mfnrCommand->add_option("--height", mfnr.height, "frame height")->check(CLI::Range(2u, 8192u));
  mfnrCommand->add_option("--frames", mfnr.frames, "frames in the burst")->check(CLI::Range(1u, 12u));
  mfnrCommand->add_option("--gain", mfnr.gain, "AEC gain (ISO = 50 x gain)");
  mfnrCommand->add_option("--noise", mfnr.noiseSigma, "noise per frame, 8-bit levels")
      ->check(CLI::Range(0.0, 100.0));
  mfnrCommand->add_option("--output", mfnr.outputPath, "file for the output frame");

  camerahost::RtbCaptureOptions rtb;
  rtb.libraryPath = vekhost::BuiltLibraryPath("com.oph.node.dummyrtb.so");
  CLI::App* rtbCommand =
      app.add_subcommand("rtb", "one request through the dummy RTB node with three cameras");
  rtbCommand->add_option("--library", rtb.libraryPath, "node library to load");
  rtbCommand->add_option("--width", rtb.width, "frame width")->check(CLI::Range(2u, 8192u));
  rtbCommand->add_option("--height", rtb.height, "frame height")->check(CLI::Range(2u, 8192u));
  rtbCommand->add_option("--zoom", rtb.zoom, "user zoom on the primary camera");
  rtbCommand->add_option("--master", rtb.masterCameraId, "current master camera id (0 to 2)")
      ->check(CLI::Range(0u, 2u));

  CLI11_PARSE(app, argc, argv);

  nlohmann::json report;
  if (mfnrCommand->parsed()) {
    report = camerahost::RunMfnrCapture(mfnr);
  } else if (rtbCommand->parsed()) {
    report = camerahost::RunRtbCapture(rtb);
  }
  std::cout << report.dump(2) << std::endl;
  return report.value("ok", false) ? 0 : 1;
}
