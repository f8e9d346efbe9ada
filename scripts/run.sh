#!/bin/sh
# The demo: installs what is missing, builds, and runs the five libraries
# through the host programs on data nobody here made: a noisy handheld burst
# synthesised from a photograph of Debian's scikit-image package through the
# MFNR node and the replacement low-light library; a zoom sweep through the
# dummy RTB node; EEPROM and OTP images made, decoded and checked (one with
# a broken CRC); an exposure table. Pictures land in build/demo/.
set -eu
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/bin
lib=build/lib
demo=build/demo
mkdir -p "$demo"
# The libraries' log lines go to files here; errors still show on the
# terminal.
logs="$demo/logs"
mkdir -p "$logs"
scene=/usr/lib/python3/dist-packages/skimage/data/astronaut.png
# The node finds the low-light library by the loader's normal search.
lowlight="$lib/lowlight/real"

echo
echo "== MFNR node: 6 frames of a still scene, noise 12 at ISO 400"
LD_LIBRARY_PATH="$lowlight" "$bin/vek_camera_host" mfnr --scene "$scene" --frames 6 \
  --noise 12 --gain 8 --seed 1 --output "$demo/mfnr_still" --log "$logs/mfnr_still.log"

echo
echo "== MFNR node: 8 handheld frames (shifts up to 6 px), signal-dependent noise, a moving object"
LD_LIBRARY_PATH="$lowlight" "$bin/vek_camera_host" mfnr --scene "$scene" --frames 8 \
  --noise 16 --noise-model signal --shift 6 --moving-object --gain 16 --seed 7 \
  --output "$demo/mfnr_handheld" --log "$logs/mfnr_handheld.log"

echo
echo "== Dummy RTB node: zoom sweep 1x to 10x on wide 2.2 / main 4.7 / tele 6.9 mm"
"$bin/vek_camera_host" rtb --log "$logs/rtb.log"

eeprom_library="$lib/com.vey.eeprom.vey_gt24p64e_ov16a1q_eeprom.so"
otp_library="$lib/com.vey.eeprom.vey_kestrel_gc02m1_otp.so"
echo
echo "== OV16A1Q EEPROM: make an image from values, decode and check it"
"$bin/vek_calibration_host" make eeprom --output "$demo/ov16a1q_eeprom.bin"
"$bin/vek_calibration_host" decode --library "$eeprom_library" \
  --image "$demo/ov16a1q_eeprom.bin" --log "$logs/eeprom.log"

echo
echo "== GC02M1 OTP: make an image from values, decode and check it"
"$bin/vek_calibration_host" make otp --output "$demo/gc02m1_otp.bin"
"$bin/vek_calibration_host" decode --library "$otp_library" \
  --image "$demo/gc02m1_otp.bin" --log "$logs/otp.log"

echo
echo "== OV16A1Q EEPROM with a broken white-balance CRC: must be reported (exit status 2)"
"$bin/vek_calibration_host" make eeprom --corrupt wb --output "$demo/ov16a1q_eeprom_bad_wb.bin"
status=0
"$bin/vek_calibration_host" decode --library "$eeprom_library" \
  --image "$demo/ov16a1q_eeprom_bad_wb.bin" --log "$logs/eeprom_bad.log" || status=$?
if [ "$status" -ne 2 ]; then
  echo "the broken image was not reported as such (exit status $status)" >&2
  exit 1
fi
echo "reported as broken, exit status 2"

echo
echo "== GC02M1 exposure: gains 1x to 12x at 1000 lines, frame length 1240"
"$bin/vek_sensor_host" --library "$lib/com.oph.sensor.vey_gc02m1.so" --sweep 1 12 1 \
  --lines 1000 --frame-length 1240 --frame-length-address 0x0340 \
  --line-count-address 0x0202 --gain-address 0x00b0 --log "$logs/sensor.log"

echo
echo "Pictures (one noisy frame | merged | clean):"
echo "  $demo/mfnr_still_side_by_side.png"
echo "  $demo/mfnr_handheld_side_by_side.png"
echo "Merged frames, calibration images and library logs are in $demo/."
