#!/usr/bin/env python3
"""Runs the host programs of the native build (build/) and, under
qemu-aarch64, of the arm64 build (build-arm64/), and checks that both give
the same reports and write the same files. Both builds must exist.

Each row of COMPARISONS is one run: a name, the frame tolerance, the
environment and the command, with {build} standing for the build folder of
the run. The program runs in an empty folder of its own
(build-arm64/compare/<arch>/<name>/) with its report going to report.json,
so files it writes to relative paths are compared too.

Reports: the same structure and values once each build's folder is written
as {build} (reports name the libraries they loaded), except keys that carry
timings, which differ from run to run; integers and texts equal,
floating-point numbers (statistics the host computes) equal to 1e-9
relative, since the compilers may fuse multiplies and adds differently on
each architecture.
Other files (output frames, saved images) byte-identical where the work is
integer (nodes, calibration, exposure, the averaging merge): tolerance 0; a
floating-point merge engine may differ by at most its tolerance in any byte.
The engine's row has tolerance 0 too: the build keeps multiplies and adds
unfused (-ffp-contract=off), so both architectures round alike.
"""
import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ENGINE = {"LD_LIBRARY_PATH": "{build}/lib/lowlight/real"}
AVERAGE = {"LD_LIBRARY_PATH": "{build}/lib/lowlight/average"}
# The report on standard output as JSON; the libraries' log lines, which
# name addresses, to nowhere.
QUIET = ["--json", "--log", "/dev/null"]
SENSOR_ADDRESSES = ["--frame-length-address", "0x20", "--line-count-address", "0x30",
                    "--gain-address", "0x50"]

COMPARISONS = [
    # name, frame tolerance, environment, command
    ("camera_host_mfnr_average", 0, AVERAGE,
     ["{build}/bin/vek_camera_host", "mfnr", "--width", "496", "--height", "480",
      "--frames", "6", "--noise", "12", "--seed", "1", "--output", "output"] + QUIET),
    ("camera_host_mfnr_engine_handheld_high_gain", 0, ENGINE,
     ["{build}/bin/vek_camera_host", "mfnr", "--width", "496", "--height", "480",
      "--frames", "4", "--gain", "60", "--noise", "20", "--noise-model", "signal",
      "--shift", "6", "--moving-object", "--seed", "3", "--output", "output"] + QUIET),
    ("camera_host_rtb_zoom_sweep", 0, {},
     ["{build}/bin/vek_camera_host", "rtb"] + QUIET),
    ("calibration_host_eeprom", 0, {},
     ["{build}/bin/vek_calibration_host", "decode",
      "--library", "{build}/lib/com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so",
      "--example", "eeprom", "--save-image", "image.bin"] + QUIET),
    ("calibration_host_otp", 0, {},
     ["{build}/bin/vek_calibration_host", "decode",
      "--library", "{build}/lib/com.vey.eeprom.vey_kestrel_gc02m1_otp.so",
      "--example", "otp", "--save-image", "image.bin"] + QUIET),
    ("sensor_host_gain_4", 0, {},
     ["{build}/bin/vek_sensor_host", "--library", "{build}/lib/com.oph.sensor.vey_gc02m1.so",
      "--gain", "4.0", "--lines", "2", "--frame-length", "1240"] + SENSOR_ADDRESSES + QUIET),
    ("sensor_host_gain_sweep", 0, {},
     ["{build}/bin/vek_sensor_host", "--library", "{build}/lib/com.oph.sensor.vey_gc02m1.so",
      "--sweep", "1", "16", "0.25", "--lines", "1300", "--frame-length", "1240"]
     + SENSOR_ADDRESSES + QUIET),
]

TIMING_KEY = re.compile(r"^(elapsed|duration|timings?)$|(Ms|Us|Ns|Seconds)$")
FLOAT_RELATIVE_TOLERANCE = 1e-9


def json_differences(native, arm64, path="$"):
    if isinstance(native, dict) and isinstance(arm64, dict):
        keys = sorted(k for k in set(native) | set(arm64) if not TIMING_KEY.search(k))
        for key in keys:
            if key not in native or key not in arm64:
                yield f"{path}.{key}: only on {'native' if key in native else 'arm64'}"
            else:
                yield from json_differences(native[key], arm64[key], f"{path}.{key}")
    elif isinstance(native, list) and isinstance(arm64, list):
        if len(native) != len(arm64):
            yield f"{path}: {len(native)} items natively, {len(arm64)} on arm64"
        for index, (a, b) in enumerate(zip(native, arm64)):
            yield from json_differences(a, b, f"{path}[{index}]")
    elif isinstance(native, float) or isinstance(arm64, float):
        if not (isinstance(native, (int, float)) and isinstance(arm64, (int, float))
                and math.isclose(native, arm64, rel_tol=FLOAT_RELATIVE_TOLERANCE)):
            yield f"{path}: {native!r} natively, {arm64!r} on arm64"
    elif type(native) is not type(arm64) or native != arm64:
        yield f"{path}: {native!r} natively, {arm64!r} on arm64"


def byte_differences(native, arm64, tolerance):
    if len(native) != len(arm64):
        yield f"{len(native)} bytes natively, {len(arm64)} on arm64"
        return
    if native == arm64:
        return
    differences = [abs(a - b) for a, b in zip(native, arm64) if a != b]
    largest = max(differences)
    if largest > tolerance:
        first = next(i for i, (a, b) in enumerate(zip(native, arm64)) if abs(a - b) > tolerance)
        yield (f"{len(differences)} bytes differ, by up to {largest} (allowed {tolerance}); "
               f"first beyond at offset {first}: {native[first]} natively, {arm64[first]} on arm64")


def run(name, environment, command, build, emulator, out):
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    fill = lambda text: text.replace("{build}", str(build))
    env = dict(os.environ, **{key: fill(value) for key, value in environment.items()})
    with open(out / "report.json", "wb") as report:
        result = subprocess.run(emulator + [fill(a) for a in command], cwd=out, env=env,
                                stdout=report, stderr=subprocess.PIPE, timeout=600)
    if result.returncode != 0:
        return [f"{name}: exit status {result.returncode} in {out}\n"
                f"{result.stderr.decode(errors='replace')}"]
    return []


def compare_folders(name, native_folder, arm64_folder, native_build, arm64_build,
                    frame_tolerance):
    problems = []
    files = sorted({p.name for p in native_folder.iterdir()} |
                   {p.name for p in arm64_folder.iterdir()})
    for file in files:
        native_file, arm64_file = native_folder / file, arm64_folder / file
        where = f"{name}/{file}"
        if not native_file.exists() or not arm64_file.exists():
            problems.append(f"{where}: written on one architecture only")
        elif file.endswith(".json"):
            try:
                native, arm64 = (json.loads(f.read_text().replace(str(build), "{build}"))
                                 for f, build in ((native_file, native_build),
                                                  (arm64_file, arm64_build)))
            except ValueError as error:
                problems.append(f"{where}: not JSON: {error}")
                continue
            problems += [f"{where} {d}" for d in json_differences(native, arm64)]
        else:
            problems += [f"{where}: {d}" for d in byte_differences(
                native_file.read_bytes(), arm64_file.read_bytes(), frame_tolerance)]
    return problems


def emulator_of(arm64_build):
    cache = (arm64_build / "CMakeCache.txt").read_text()
    qemu = re.search(r"^VEK_QEMU_AARCH64:FILEPATH=(.*)$", cache, re.MULTILINE).group(1)
    # The multiarch loader and libraries under "/", as the arm64 tests use them.
    return [qemu, "-L", "/"]


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description="Compare host-program results on both architectures.")
    parser.add_argument("--native-build", type=Path, default=root / "build")
    parser.add_argument("--arm64-build", type=Path, default=root / "build-arm64")
    arguments = parser.parse_args()
    native_build, arm64_build = arguments.native_build.resolve(), arguments.arm64_build.resolve()
    emulator = emulator_of(arm64_build)
    work = arm64_build / "compare"

    problems = []
    for name, frame_tolerance, environment, command in COMPARISONS:
        native_out, arm64_out = work / "native" / name, work / "arm64" / name
        failures = (run(name, environment, command, native_build, [], native_out) +
                    run(name, environment, command, arm64_build, emulator, arm64_out))
        found = failures or compare_folders(name, native_out, arm64_out, native_build,
                                                 arm64_build, frame_tolerance)
        print(f"{'differs' if found else 'same   '} {name}")
        problems += found
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
