#!/bin/sh
# Installs what is missing, builds, and runs the host programs against the
# five libraries, as the phone's hosts would drive them. Each prints a JSON
# report; the script stops at the first that fails.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default
cmake --build --preset default

bin=build/bin
lib=build/lib
# The node finds the low-light library by the loader's normal search.
lowlight="$lib/lowlight/real"

echo "== MFNR node: a 6-frame low-light burst at gain 8 (ISO 400)"
LD_LIBRARY_PATH="$lowlight" "$bin/vek_camera_host" mfnr --frames 6 --gain 8 \
  --output build/mfnr_output.nv12

echo "== Dummy RTB node: three cameras, zoom 2.5"
"$bin/vek_camera_host" rtb --zoom 2.5 --master 1

echo "== OV16A1Q EEPROM calibration: a valid example image"
"$bin/vek_calibration_host" --library "$lib/com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so" \
  --example eeprom --save-image build/ov16a1q_eeprom_example.bin

echo "== GC02M1 OTP calibration: a valid example image"
"$bin/vek_calibration_host" --library "$lib/com.vey.eeprom.vey_kestrel_gc02m1_otp.so" \
  --example otp --save-image build/gc02m1_otp_example.bin

echo "== GC02M1 exposure: gain 4.0, 2 lines, frame length 1240"
"$bin/vek_sensor_host" --library "$lib/com.oph.sensor.vey_gc02m1.so" --gain 4.0 --lines 2 \
  --frame-length 1240 --frame-length-address 0x0340 --line-count-address 0x0202 \
  --gain-address 0x00b0
